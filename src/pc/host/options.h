// Host options: the "--" options of the command line, which the PC layer
// removes before the program sees its parameters.  Both programs (the door
// and the terminal) take the same host options; each adds options of its own
// and says what its parameters are through a hostprogram.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc::host {

struct hostopts {
  std::string line;          // --line=ENDPOINT (empty: no line)
  bool telnet = false;       // --telnet
  std::string console = "auto";  // --console=auto|tty|window|none
  std::string view = "auto";     // --view=auto|text|graphics
  std::string consolelog;    // --console-log=FILE
  std::string keys;          // --keys=FILE
  size_t heap = 600000;      // --heap=BYTES
  bool nomouse = false;      // --no-mouse
  bool seeded = false;       // --seed=N: randomize takes seed instead of the clock
  uint64_t seed = 0;
  bool help = false;         // --help
  bool version = false;      // --version
};

// An option of one program's own.
struct programoption {
  std::string name;       // "--maze-cache"
  std::string valuename;  // empty: a flag; else it takes "=VALUE" (shown as name=VALUENAME)
  std::string help;       // its line in --help
  // Takes the value (empty for a flag).  Returns an empty string or what is wrong.
  std::function<std::string(const std::string& value)> set;
  // Shown in the usage line (else only in the list of the program's options).
  bool inusage = true;
  // The value may be left out (name or name=VALUE; set gets "" without one).
  bool optionalvalue = false;
};

// What a program adds to the host options.
struct hostprogram {
  std::string name;          // in messages and --help: "qbx93"
  std::string params;        // its parameters in the usage line ("" for none)
  std::string paramshelp;    // what --help says about them after the options
  bool takesparams = true;   // false: a parameter that is not an option is an error
  std::vector<programoption> options;
};

// The door's sysop tools asked for on its command line.
struct doortaskrec {
  std::string tool;  // "--scores", "--status", "--reset" or empty (a visit)
  bool json = false, yes = false, wait = false, force = false;
  std::string dropfile;  // --dropfile=PATH: the drop file of a visit
  bool trydoor = false;  // --try[=PORT]: let callers of this machine try the door
  uint16_t tryport = 2323;
};
extern doortaskrec doortask;
// What is wrong with the door's sysop tool options as given (empty: nothing).
std::string DoorTaskCheck(const doortaskrec& t, const std::vector<std::string>& doorparams);

// The door's: door parameters, --setup=DIR (into gamesetup) and the sysop
// tools (into doortask).
const hostprogram& DoorProgram();

// Splits argv into host options, the program's own options and its
// parameters.  Returns an empty string, or a message saying what is wrong.
std::string ParseHostOptions(const std::vector<std::string>& args, hostopts& opts,
                             std::vector<std::string>& doorparams, const hostprogram& prog = DoorProgram());

// A number of bytes given to an option: decimal digits, from lo to hi.
// Returns an empty string (out set) or what is wrong.
std::string ByteCountValue(const std::string& name, const std::string& value, uint64_t lo, uint64_t hi,
                           uint64_t& out);

// The text of --help.
std::string HostUsage(const hostprogram& prog = DoorProgram());

}  // namespace pc::host

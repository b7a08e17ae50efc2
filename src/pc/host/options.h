// Host options: the "--" options of the command line, which the PC layer
// removes before the door sees its parameters.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace pc::host {

struct hostopts {
  std::string line;          // --line=ENDPOINT (empty: no line)
  bool telnet = false;       // --telnet
  std::string console = "auto";  // --console=auto|tty|window|none
  std::string consolelog;    // --console-log=FILE
  std::string keys;          // --keys=FILE
  size_t heap = 600000;      // --heap=BYTES
  bool nomouse = false;      // --no-mouse
  bool help = false;         // --help
  bool version = false;      // --version
};

// Splits argv into host options and door parameters.  Returns an empty string,
// or a message saying what is wrong with an option.
std::string ParseHostOptions(const std::vector<std::string>& args, hostopts& opts,
                             std::vector<std::string>& doorparams);

// The text of --help.
std::string HostUsage();

}  // namespace pc::host

// The door's configuration: the configuration file (QBX93.CTL, one keyword a
// line) and the command-line switches, read once at start-up into the door
// state; the start-up error display; the number rule every text number uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Called for a configuration line whose keyword the door does not know; the
// line's pieces are in cfg.extkeyword, cfg.extargument and cfg.extrest.
using cfgextensiontype = void (*)();

struct cfgrec {
  // The BBS-mode switch of the command line: 3 none, 0 /S, 1 /L, 2 /M.
  uint8_t cfgmode = 3;
  // The command line gave /N (a drop file's node line then does not count).
  bool nodeswitch = false;
  // The pieces of the last line handed to the extension handler (each at most 80).
  std::string extkeyword, extargument, extrest;
  cfgextensiontype extension = nullptr;
  // What is being read now, for the message of a bad value: the line of the
  // configuration file or the command-line switch.
  std::string where;
};
extern cfgrec cfg;

// Resets the configuration reader's state (for tests).
void CfgReset();

// The number rule: leading blanks skipped, an optional "+" or "-", then decimal
// digits or "$" and hexadecimal digits (either case).  Anything else, or a
// value that does not fit in 32 bits, gives 0.
int32_t CfgNumber(const std::string& text);

// Upper-cases the letters a..z only.
std::string CfgUpper(std::string s);

// Word n (1 keyword, 2 argument, 3 the word after it) of a line, upper-cased,
// cut to 80 characters.  Words are separated by blanks only.
std::string CfgWord(const std::string& line, int n);

// The line without its first word and without leading and trailing blanks, in
// its own case, cut to 80 characters.
std::string CfgRest(const std::string& line);
// The same, not cut.
std::string CfgRestWhole(const std::string& line);
// The console line of a SCOREDIR longer than 80 characters.
inline const char* const SCOREDIR_TOO_LONG =
    "SCOREDIR in QBX93.CTL is longer than 80 characters, so the score bulletins are off for this run: name a "
    "directory of at most 80 characters there (a shorter link to it will do)";

// Splits the bytes of a text file into lines: a line ends at CR LF (also a
// lone CR or LF), each is cut to 255 characters, a Ctrl-Z ends the text.
std::vector<std::string> CfgTextLines(const std::string& bytes);

// The start-up error display on the console: two BELs, "ERROR: " and the
// text on a line, two more BELs, then a 2-second pause.  Does not stop.  On
// a headless console (--console=none, as BBSes start the door) the error is
// also one line on the host's standard error, hosttext when given (what is
// wrong in full and what to do), so that the BBS's log shows it.
void ShowError(const std::string& text, const std::string& hosttext = std::string());

// Reads the configuration file and then the command line into the door state.
// A missing file stops the program with exit code 104; a bad value with
// "Invalid parameter" and exit code 0.
void ReadConfig(const std::string& name);

// Applies the command-line switches /L /M /S /N /P /B /F.
void ReadCmdLine();

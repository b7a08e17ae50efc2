// The terminal's hot keys as the caller reads them: one table for the help
// screen (Alt-Z), the status line's share and --help's list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct hotkeyhelp {
  uint8_t scan;       // the scan code of the Alt-letter
  const char* key;    // "Alt-A"
  const char* label;  // on the status line ("" for a key the status line leaves to the help)
  const char* does;   // on the help screen
};

// Every hot key, in the order the help lists them.
const std::vector<hotkeyhelp>& TermHotKeys();

// Shows the help over the BBS's rows 1..rows (an overlay: see term/overlay.h);
// any key returns.
void TermHelpOpen(int rows);
// The help screen's rows as shown (for tests and --help).
std::vector<std::string> TermHelpLines();
// The status line while the help is up.
std::string TermHelpStatus();

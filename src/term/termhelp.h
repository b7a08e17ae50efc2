// The help screen (Alt-Z): every hot key of the terminal's table (see
// term/hotkeys.h), one line each, over the BBS's screen.
#pragma once
#include <string>
#include <vector>

// Shows the help over the BBS's rows 1..rows (an overlay: see term/overlay.h);
// any key returns.
void TermHelpOpen(int rows);
// The help screen's rows as shown.
std::vector<std::string> TermHelpLines();
// The status line while the help is up.
std::string TermHelpStatus();

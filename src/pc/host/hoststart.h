// Wiring the PC to the Linux host for one run: the console front-end, the
// key script, the console log, the mouse and the caller's line.
#pragma once
#include <string>

#include "pc/host/options.h"

namespace pc::host {

// Sets up everything the options ask for.  Returns an empty string, or what is wrong.
std::string StartHost(const hostopts& opts);
// The host for a sysop tool run from the shell (no caller, no line, no
// screen): the heap, the seed and the console log only.  What the program
// writes to its console goes to the console log, or without one to standard
// error.  StopHost undoes it.
std::string StartToolHost(const hostopts& opts);
// Writes text to standard output.
void ToolOut(const std::string& text);
// Asks question on the terminal of standard input and reads a line: 1 for an
// answer beginning with y or Y, 0 for any other, -1 when standard input is
// not a terminal (or ends before an answer).
int ToolAsk(const std::string& question);

// Undoes StartHost (terminal modes restored, line closed).  Safe to call twice.
void StopHost();

}  // namespace pc::host

// The console front-ends: which one shows the PC's console on this host, and
// the hooks through which the display code adds graphics to them.
//
//   none    the model only (headless); keys come from the key script
//   tty     text mode in the controlling terminal: CP437 as UTF-8, PC
//           attributes as ANSI colours, terminal keys decoded to PC keys
//   window  a window of the display code's (set makewindow)
//
// While the BIOS mode byte names a graphics mode (BiosGraphicsMode) the tty
// front-end draws nothing itself and calls ttygraphics instead; on the way
// back to text it repaints the whole screen.
#pragma once
#include <string>

#include "pc/crt.h"

namespace pc::host {

struct consolerec {
  std::string kind = "none";           // the front-end in use: "none", "tty" or "window"
  crtfrontend* frontend = nullptr;     // owned here; also crt.frontend
  int ttyfd = -1;                      // the tty front-end's terminal (read and write)
  // Set by the display code (before StartHost runs).
  // --console=window: makes the window front-end, or returns nullptr with why in err.
  crtfrontend* (*makewindow)(std::string& err) = nullptr;
  // Graphics on the tty: draw the shown page into the terminal fd, which has
  // cols x rows character cells; full asks for a complete repaint (after a
  // resize, a mode change or a child program).
  void (*ttygraphics)(int fd, int cols, int rows, bool full) = nullptr;
  // Mouse reports from the terminal (only sent after the display code writes
  // ESC [ ?1000h / ?1002h and ESC [ ?1006h to ttyfd; the front-end turns them
  // off again when it gives the terminal back).  x, y are 1-based cells;
  // button as the terminal sends it (0 left, 1 middle, 2 right, +32 motion).
  void (*ttymouse)(int x, int y, int button, bool press) = nullptr;
};
extern consolerec console;

// Picks the front-end for --console=MODE ("auto" looks at stdin/stdout and
// whether the line is stdio) and makes it crt.frontend.  Returns an empty
// string or what is wrong.
std::string ConsoleStart(const std::string& mode, const std::string& line);
// Restores the terminal and drops the front-end.  Safe to call twice.
void ConsoleStop();

// The tty front-end (ttyconsole.cpp).  Opens the controlling terminal, or
// returns nullptr and says why.
crtfrontend* MakeTtyFrontend(std::string& err);
// What --console=auto is on this host: on Linux "tty" when standard input
// and output are a terminal that the line does not use, else "none"; on
// Windows "window".
std::string ConsoleAuto(bool lineonterminal);
// Whether standard input is a terminal.
bool ConsoleOnTerminal();
// First thing at start-up: the program's standard output and error go
// where its user sees them (on Windows, a program of the window subsystem
// attaches to the console it was started from).  False when the program
// was started alone, with nowhere to write (a double click on Windows).
bool ConsoleStdioAttach();
// The same on a terminal descriptor of the caller's (a pty in tests); takes it over.
crtfrontend* MakeTtyFrontendOn(int fd);

}  // namespace pc::host

// What local play and the standings need of the console's graphics, the
// pointing device and the program they run in (minutes left, the end of a
// turn), in one place.  Each entry of `lscreen` is the routine that does the
// work; the start of local play wires the display's routines in, the program
// wires its own (the door its TimeLeft, the terminal its clock and its report
// to the BBS), and tests wire their own.  An entry left empty does nothing
// (drawing, end of turn), reads as no pointer (mouse) or as no minutes left;
// the keys and the texts left empty are the console's (local play and the
// terminal's game mode play at the console; the door's ANSI play wires the
// caller's line instead).
#pragma once
#include <cstdint>
#include <string>

struct localscreenrec {
  // Graphics: leave for the text console, and return in the start-up mode.
  void (*leavegraphics)() = nullptr;
  void (*returngraphics)() = nullptr;
  // The maze view: full redraw, one cell box, the mouse sprite, the panel update.
  void (*drawview)() = nullptr;
  void (*drawcell)(int16_t a, int16_t b, uint8_t flags, int16_t x, int16_t y) = nullptr;
  void (*drawmouse)() = nullptr;
  void (*panelupdate)() = nullptr;
  // The top line: black out x1..x2 of y 2..10, then (text not null) write text at (10, 2) in white.
  void (*topline)(int x2, const char* text) = nullptr;
  // The pointing device.
  int (*mousex)() = nullptr;
  int (*mousey)() = nullptr;
  bool (*mousebutton)() = nullptr;
  void (*mousemoveto)(int x, int y) = nullptr;
  // The program's minutes left for this call.
  int (*timeleft)() = nullptr;
  // Called at the end of every turn of local play, after the move, the hole
  // and the cheese were settled and before prevx/prevy take the new position;
  // false ends play after this turn (as a quit).
  bool (*turnend)() = nullptr;
  // Keys: the next key code (a character, or an extended key's scan code
  // x 256) without waiting, -1 when none is waiting; the next key code,
  // waiting for it; and the sleep of a wait that found nothing, at most ms
  // (the program's own watch runs there: carrier, status line, stop).
  int (*pollkey)() = nullptr;
  int (*waitkey)() = nullptr;
  void (*idle)(int ms) = nullptr;
  // Run before every look at the console's keys (the poll, a key typed
  // already, a wait for a key): the program takes out of the console's queue
  // the keys that are its own and never the game's (the terminal's Alt-X and
  // Alt-H), so play never sees them.
  void (*keyfilter)() = nullptr;
  // Texts of play and the standings: clear the text screen, write one line.
  void (*textclear)() = nullptr;
  void (*textline)(const std::string& text) = nullptr;
  // The standings screens in the program's own form (the door's ANSI play:
  // in colour, the top ten without its empty places); empty: showranks's
  // screens line by line through the texts above.
  void (*standings)() = nullptr;
};
extern localscreenrec lscreen;

void screenleave();
void screenreturn();
int minutesleft();
int playpollkey();
// A key typed already and waiting, taken without asking for more (-1: none
// waits, or the keys come through the program's own key source).
int playtypedkey();
int playwaitkey();
void playidle(int ms);
void playtextclear();
void playtextline(const std::string& text);

// Wires the display's routines in: graphics leave and return, the maze view,
// the top line; the pointing device when a mouse driver is resident.  The
// minutes left and the end of a turn are the program's to wire.
void wirelocalscreen();

// Graphics on as local play has it: the start-up mode, the mouse, page 0
// shown and page 1 drawn on, the sprites loaded, the display's routines wired.
void playscreenstart();

// Resets every entry to empty (for tests).
void LocalScreenReset();

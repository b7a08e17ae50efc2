// The tty front-end's pure parts, testable without a terminal: decoding the
// terminal's key sequences into PC keys, PC attributes as ANSI colours, and
// the incremental repaint of the cell screen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/crt.h"

namespace pc::host {

struct ttykeys {
  size_t used = 0;              // bytes taken from the input; 0: wait for more
  std::vector<uint8_t> keys;    // PC key bytes: ASCII, or 0 and a scan code (may be empty)
  // An SGR mouse report (ESC [ < b ; x ; y M/m), once the display code has
  // asked the terminal for them: 1-based cell, button code as sent
  // (0 left, 1 middle, 2 right, +32 motion, +64 wheel), press or release.
  bool mouse = false;
  int mbutton = 0, mx = 0, my = 0;
  bool mpress = false;
};

// Decodes the key at the front of buf[0..n).  With final false an incomplete
// sequence (a lone ESC, half a CSI sequence or UTF-8 character) answers used
// = 0; with final true (no more bytes came within the ESC timeout) it is
// taken as it stands: a lone ESC is the Esc key.  Sequences the PC has no key
// for are swallowed whole.
ttykeys TtyDecodeKey(const uint8_t* buf, size_t n, bool final);

// How the terminal is told colours: the 16 ANSI colours with 90-97 for the
// bright ones, the same with bold for bright (the Linux console), or the
// exact VGA colours in 24 bits (COLORTERM=truecolor).
enum class ttycolours { bright, bold, truecolor };

// The colour style for a terminal from its TERM and COLORTERM values (either may be null).
ttycolours TtyColoursFor(const char* term, const char* colorterm);

// The SGR sequence that selects a PC attribute: foreground (bit 3 bright),
// background and blink, or with blinkbright (the console's iCE colours) bit 7
// as the background's intensity.
std::string TtyAttrSgr(uint8_t attr, ttycolours style, bool blinkbright = false);

// Terminal row (1-based) that shows PC row y, or 0 when it is not shown.  A
// screen taller than the terminal shows its top rows and, on the terminal's
// last row, its own last row (the status line).
int TtyRowFor(int y, int pcrows, int termrows);

// What the terminal shows, so a repaint writes only the cells that changed.
struct ttypaintrec {
  std::vector<int> shown;       // per PC cell: ch | attr << 8 as on the terminal, -1 unknown
  int rows = 0;                 // PC rows the record is for
  int termcols = 0, termrows = 0;
  int attr = -1;                // attribute in force on the terminal, -1 unknown
  int tx = 0, ty = 0;           // terminal cursor (1-based) after our last output, 0 unknown
  int cursorvisible = -1;       // -1 unknown
  ttycolours colours = ttycolours::bright;
  bool blinkbright = false;     // the console's blinkbright the cells were painted for
};

// Output that brings the terminal from what p says it shows to the console's
// cells and cursor; full repaints everything.  Updates p.  Empty when nothing
// changed.
std::string TtyPaint(ttypaintrec& p, const crtrec& c, int termcols, int termrows, bool full);

}  // namespace pc::host

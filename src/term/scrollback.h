// The scrollback: the rows that scrolled off the top of the BBS's screen, the
// last SCROLLBACK_LINES of them in a ring of fixed size (taken once, at the
// first row: the memory stays the same whatever the BBS sends), and the
// viewer that reads them back over the BBS's screen (see term/overlay.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/crt.h"

constexpr size_t SCROLLBACK_LINES = 2000;

struct scrollbackrec {
  std::vector<pc::crtcell> ring;  // SCROLLBACK_LINES rows of CRT_COLS cells once the first came
  size_t first = 0;               // ring row of the oldest row held
  size_t count = 0;               // rows held
  uint64_t kept = 0;              // rows handed over in all (for tests)
  // The viewer: how many rows the view is moved up from the BBS's screen.
  size_t back = 0;
  int rows = 24;                  // the BBS's rows the view covers
};
extern scrollbackrec scrollback;

// Forgets every row (for tests and the start).
void ScrollbackReset();
// Keeps a row that scrolled off (CRT_COLS cells; the console's scrolledoff hook).
void ScrollbackKeep(const pc::crtcell* row);
// Row i of those held, 0 the oldest (i < scrollback.count).
const pc::crtcell* ScrollbackRow(size_t i);
// The text of row i, trailing blanks cut (for tests).
std::string ScrollbackRowText(size_t i);

// Opens the viewer over rows 1..rows, one page up from the BBS's screen.
void ScrollbackOpen(int rows);
// A key while the viewer is up: Up / Down a row, PgUp / PgDn a page, Home the
// oldest row, End the BBS's screen.  False for any other key (ESC too),
// which closes the viewer.
bool ScrollbackKey(uint8_t ascii, uint8_t scan);
// The status line while the viewer is up.
std::string ScrollbackStatus();

// The caller's keys in ANSI play: bytes from the line turned into play's key
// codes.  The arrows come as ESC [ A..D (with or without parameters, as
// terminals send them with a modifier held) or ESC O A..D; a cursor position
// report (ESC [ row ; col R) comes out as ANSI_KEY_REPORT with its row and
// column in the record; any other complete sequence (function keys, Home,
// End, ...) is dropped whole, so it costs no turn, and so is a character a
// UTF-8 terminal sends as several bytes; everything else is a key as it is.
// A sequence is cut short by a control character (which then counts on its
// own) or when the line falls quiet (AnsiKeyEnd); one with 16 bytes of
// parameters or more is dropped whole.
#pragma once
#include <cstdint>

struct ansikeysrec {
  uint8_t state = 0;  // 0 no sequence, 1 after ESC, 2 in CSI, 3 after ESC O, 4 in a UTF-8 character
  uint8_t len = 0;    // bytes of the CSI's parameters so far; continuation bytes still to come (state 4)
  // The CSI's parameters as a cursor report reads them: the numbers so far,
  // and whether anything but digits and one ";" came.
  uint16_t num[2] = {};
  uint8_t nums = 0;
  bool other = false;
  // The last cursor report: row and column.
  int row = 0, col = 0;
};

constexpr int ANSI_SEQ_MAX = 16;
// A cursor position report (outside every PC key code).
constexpr int ANSI_KEY_REPORT = 0x10000;

// Feeds one byte; puts the keys it completes (at most two) in out and
// returns how many.
int AnsiKeyFeed(ansikeysrec& k, uint8_t b, int out[2]);
// The line went quiet inside a sequence: a lone ESC is a key (returned), any
// other unfinished sequence is dropped (-1).
int AnsiKeyEnd(ansikeysrec& k);
inline bool AnsiKeyPending(const ansikeysrec& k) { return k.state != 0; }

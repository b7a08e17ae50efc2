#include "visit/ansikeys.h"

#include "game/play.h"

namespace {

constexpr uint8_t ESC = 27;
constexpr uint16_t NUM_MOST = 9999;

int Arrow(uint8_t final) {
  switch (final) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    default: return KEY_LEFT;
  }
}

// The continuation bytes a UTF-8 lead byte announces (0: not a lead byte).
int Continuations(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return 0;
}

// A parameter byte of a CSI, as a cursor report reads it.
void Parameter(ansikeysrec& k, uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (k.nums == 0) k.nums = 1;
    uint16_t& n = k.num[k.nums - 1];
    n = static_cast<uint16_t>(n > (NUM_MOST - (b - '0')) / 10 ? NUM_MOST : n * 10 + (b - '0'));
  } else if (b == ';' && k.nums < 2) {
    if (k.nums == 0) k.nums = 1;  // an empty first number
    k.nums++;
  } else {
    k.other = true;
  }
}

}  // namespace

int AnsiKeyFeed(ansikeysrec& k, uint8_t b, int out[2]) {
  switch (k.state) {
    case 1:
      if (b == '[') {
        k.state = 2;
        k.len = 0;
        k.num[0] = k.num[1] = 0;
        k.nums = 0;
        k.other = false;
        return 0;
      }
      if (b == 'O') {
        k.state = 3;
        return 0;
      }
      // ESC and something else: the ESC, then the byte on its own.
      k.state = 0;
      out[0] = ESC;
      return 1 + AnsiKeyFeed(k, b, out + 1);
    case 2:
      if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
        if (k.len < ANSI_SEQ_MAX) k.len++;
        Parameter(k, b);
        return 0;
      }
      if (b >= 0x40 && b <= 0x7E) {
        k.state = 0;
        if (k.len >= ANSI_SEQ_MAX) return 0;
        if (b >= 'A' && b <= 'D') {
          out[0] = Arrow(b);
          return 1;
        }
        if (b == 'R' && k.nums == 2 && !k.other) {
          k.row = k.num[0];
          k.col = k.num[1];
          out[0] = ANSI_KEY_REPORT;
          return 1;
        }
        return 0;
      }
      k.state = 0;  // a control character or a byte from 7Fh up ends it
      return AnsiKeyFeed(k, b, out);
    case 3:
      k.state = 0;
      if (b >= 'A' && b <= 'D') {
        out[0] = Arrow(b);
        return 1;
      }
      if (b >= 0x40 && b <= 0x7E) return 0;  // F1..F4 and the keypad's others
      return AnsiKeyFeed(k, b, out);
    case 4:
      if (b >= 0x80 && b <= 0xBF) {
        if (--k.len == 0) k.state = 0;  // the whole character: dropped
        return 0;
      }
      k.state = 0;  // not UTF-8 after all: what came of it is dropped
      return AnsiKeyFeed(k, b, out);
    default:
      if (b == ESC) {
        k.state = 1;
        return 0;
      }
      if (const int n = Continuations(b); n > 0) {
        k.state = 4;
        k.len = static_cast<uint8_t>(n);
        return 0;
      }
      out[0] = b;
      return 1;
  }
}

int AnsiKeyEnd(ansikeysrec& k) {
  const bool lone = k.state == 1;
  const int row = k.row, col = k.col;
  k = ansikeysrec{};
  k.row = row;
  k.col = col;
  return lone ? ESC : -1;
}

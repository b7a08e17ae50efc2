#include "visit/ansikeys.h"

#include "game/play.h"

namespace {

constexpr uint8_t ESC = 27;

int Arrow(uint8_t final) {
  switch (final) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    default: return KEY_LEFT;
  }
}

}  // namespace

int AnsiKeyFeed(ansikeysrec& k, uint8_t b, int out[2]) {
  switch (k.state) {
    case 1:
      if (b == '[') {
        k.state = 2;
        k.len = 0;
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
        return 0;
      }
      if (b >= 0x40 && b <= 0x7E) {
        k.state = 0;
        if (b >= 'A' && b <= 'D' && k.len < ANSI_SEQ_MAX) {
          out[0] = Arrow(b);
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
    default:
      if (b == ESC) {
        k.state = 1;
        return 0;
      }
      out[0] = b;
      return 1;
  }
}

int AnsiKeyEnd(ansikeysrec& k) {
  const bool lone = k.state == 1;
  k = ansikeysrec{};
  return lone ? ESC : -1;
}

#include "link/textframe.h"

namespace {

constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum filterstate : uint8_t {
  GROUND,
  ESCAPE,        // after ESC
  INTERMEDIATE,  // ESC and intermediate bytes (20h-2Fh), waiting for the final byte
  CSI,           // ESC [ and parameter or intermediate bytes, waiting for the final byte
};

constexpr uint8_t ESC = 27;
constexpr uint8_t CAN = 24;  // CAN and SUB end a sequence unfinished
constexpr uint8_t SUB = 26;

}  // namespace

uint8_t TextDigit(unsigned v) { return static_cast<uint8_t>(DIGITS[v & 63]); }

int TextDigitValue(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int TextEncode(textencoderec& e, uint8_t b, uint8_t out[2]) {
  e.bits = (e.bits << 8 | b) & 0xFFFF;
  e.nbits += 8;
  int n = 0;
  while (e.nbits >= 6) {
    e.nbits -= 6;
    out[n++] = TextDigit(e.bits >> e.nbits);
  }
  return n;
}

int TextEncodeEnd(textencoderec& e, uint8_t out[1]) {
  int n = 0;
  if (e.nbits > 0) out[n++] = TextDigit(e.bits << (6 - e.nbits));
  e = textencoderec{};
  return n;
}

bool TextDecode(textdecoderec& d, unsigned v, uint8_t& b) {
  d.bits = (d.bits << 6 | (v & 63)) & 0xFFFF;
  d.nbits += 6;
  if (d.nbits < 8) return false;
  d.nbits -= 8;
  b = static_cast<uint8_t>(d.bits >> d.nbits);
  return true;
}

int TextFilter(textfilterrec& f, uint8_t b) {
  if (b == ESC) {
    f.state = ESCAPE;
    return -1;
  }
  if (b == CAN || b == SUB) {
    f.state = GROUND;
    return -1;
  }
  switch (f.state) {
    case ESCAPE:
      if (b == '[')
        f.state = CSI;
      else if (b >= 0x20 && b <= 0x2F)
        f.state = INTERMEDIATE;
      else if (b >= 0x30 && b <= 0x7E)
        f.state = GROUND;
      return -1;  // other control bytes inside a sequence are passed over
    case INTERMEDIATE:
      if (b >= 0x30 && b <= 0x7E) f.state = GROUND;
      return -1;
    case CSI:
      if (b >= 0x40 && b <= 0x7E) f.state = GROUND;
      return -1;
    default:
      return TextDigitValue(b) >= 0 || b == TEXT_ACK || b == TEXT_NAK ? b : -1;
  }
}

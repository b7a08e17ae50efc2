// The text framing of the block protocol, for a line that carries only text
// (a BBS that treats the door's output as text: LF made CR LF, TAB made
// spaces, FF made a clear-screen sequence, NUL and DEL dropped, FFh doubled,
// its own CR, LF and ANSI sequences put in).  Both programs switch to it when
// the terminal greets with TERM_GREETING_TEXT and the door answers.
//
// Only printable ASCII travels, in both directions.  A block is its data
// bytes and its two checksum bytes, exactly as in the binary framing, written
// in a 4-in-3 code: every 3 bytes become 4 characters of a 64-character
// alphabet (A-Z a-z 0-9 + /, high bits first), and the last 1 or 2 bytes of
// a block become 2 or 3 characters (no padding: both ends know the block's
// size).  The answer is one character: TEXT_ACK or TEXT_NAK.
//
// The code costs a fixed third more characters on every block whatever the
// bytes are (an escape would cost three characters for every control byte,
// and the maze's cells are nearly all control bytes), and no character it
// uses is one a text channel changes, drops, doubles or puts in itself.
//
// The receiver counts only the code's characters: every other byte is
// passed over (CR, LF, blanks, bytes above 7Eh), and an ESC is passed over
// together with the sequence it starts (a CSI with its parameters and final
// byte, or ESC, intermediates and a final byte).
#pragma once
#include <cstdint>

constexpr uint8_t TEXT_ACK = '!';
constexpr uint8_t TEXT_NAK = '?';

// The characters of a block: count data bytes and 2 checksum bytes.
constexpr uint32_t TextBlockChars(uint32_t count) { return ((count + 2) * 4 + 2) / 3; }

// The character of a 6-bit value (0..63), and the value of a character
// (-1 for a byte that is not one of the code's 64).
uint8_t TextDigit(unsigned v);
int TextDigitValue(uint8_t c);

// Bytes into characters, one block (or one try of it) at a time.
struct textencoderec {
  uint32_t bits = 0;  // bits not yet written, in the low nbits
  int nbits = 0;
};
// Takes one byte; the 1 or 2 characters it completes go to out; returns how many.
int TextEncode(textencoderec& e, uint8_t b, uint8_t out[2]);
// Ends the block: the character that holds the last bits (zero-filled), if
// any bits are left; returns 0 or 1.  The encoder is then empty.
int TextEncodeEnd(textencoderec& e, uint8_t out[1]);

// Characters back into bytes; reset (a new record) at each block's start.
struct textdecoderec {
  uint32_t bits = 0;
  int nbits = 0;
};
// Takes one 6-bit value; true when that completes a byte, which goes to b.
bool TextDecode(textdecoderec& d, unsigned v, uint8_t& b);

// Passes over what a text channel puts in.  The state lasts across blocks
// (a sequence may begin at the end of one and go on before the next).
struct textfilterrec {
  uint8_t state = 0;
};
// Takes one received byte: the byte again when it counts (one of the code's
// 64 characters, TEXT_ACK or TEXT_NAK, outside any escape sequence), else -1.
int TextFilter(textfilterrec& f, uint8_t b);

// The IBM PC character set (code page 437) and Unicode: what each of the 256
// codes looks like on a Unicode terminal or in a UTF-8 file, including the
// line-drawing characters and the glyphs of the control codes 01h-1Fh.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// The Unicode code point shown for a CP437 code (00h shows as a space).
uint32_t Cp437ToUnicode(uint8_t c);
// The same as UTF-8 bytes.
std::string Cp437ToUtf8(uint8_t c);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, uint32_t cp);
// The CP437 code of a code point, or -1 when the set has none.  Printable
// ASCII maps to itself; the control-code glyphs map back to 01h-1Fh.
int UnicodeToCp437(uint32_t cp);
// Decodes one UTF-8 sequence at s[0..n): returns its length and sets cp, or 0
// when the bytes are an incomplete sequence, or -1 when they are not UTF-8.
int DecodeUtf8(const uint8_t* s, size_t n, uint32_t& cp);

}  // namespace pc

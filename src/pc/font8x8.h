// The PC's 8 x 8 character font (code page 437), used by the graphics
// library's text, by the BIOS teletype in graphics modes and by the console
// front-ends.  Each glyph is 8 row bytes, top row first, bit 7 the leftmost
// pixel.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

using glyph8 = std::array<uint8_t, 8>;

// The glyph of character c.
const glyph8& FontGlyph8x8(uint8_t c);

}  // namespace pc

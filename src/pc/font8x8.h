// The PC's character fonts (code page 437): 8 x 8, used by the graphics
// library's text, by the BIOS teletype in graphics modes and by the text
// screen in its 43- and 50-row modes; 8 x 16, used by the text screen in its
// 25-row mode.  Each glyph is its row bytes, top row first, bit 7 the leftmost
// pixel.  Both are made at build time from Linux console fonts.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

using glyph8 = std::array<uint8_t, 8>;
using glyph16 = std::array<uint8_t, 16>;

// The glyph of character c.
const glyph8& FontGlyph8x8(uint8_t c);
const glyph16& FontGlyph8x16(uint8_t c);

}  // namespace pc

/*
 * Copies two raw font tables into arrays at compile time and returns references into them; a
 * uint8_t index cannot leave the 256 entries.
 */
#include "pc/font8x8.h"

#include <cstddef>

namespace pc {
namespace {

namespace eight {
#include "pc/font8x8.inc"
}
namespace sixteen {
#include "pc/font8x16.inc"
}

// H comes from the table itself, so a table of the wrong height does not compile.
template <std::size_t H>
constexpr std::array<std::array<uint8_t, H>, 256> Glyphs(const uint8_t (&table)[256][H]) {
  std::array<std::array<uint8_t, H>, 256> f{};
  for (std::size_t c = 0; c < 256; c++)
    for (std::size_t y = 0; y < H; y++) f[c][y] = table[c][y];
  return f;
}

constexpr std::array<glyph8, 256> kFont8 = Glyphs(eight::kFontTable);
constexpr std::array<glyph16, 256> kFont16 = Glyphs(sixteen::kFontTable);

}  // namespace

const glyph8& FontGlyph8x8(uint8_t c) { return kFont8[c]; }
const glyph16& FontGlyph8x16(uint8_t c) { return kFont16[c]; }

}  // namespace pc

/*
 * Checks the 8 x 8 and 8 x 16 fonts by reading glyph rows as bytes, without drawing anything. A
 * small table wraps both lookups so that they return the same row type, which lets one loop run
 * the same checks on either height. The comparison between the two fonts calls the lookups
 * directly, since it needs both glyphs of a code at once.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pc/font8x8.h"

namespace {

// A glyph as its rows, whatever its height.
using rows = std::vector<uint8_t>;

struct fontcase {
  const char* name;
  rows (*glyph)(uint8_t);
};

rows Eight(uint8_t c) {
  const pc::glyph8& g = pc::FontGlyph8x8(c);
  return rows(g.begin(), g.end());
}
rows Sixteen(uint8_t c) {
  const pc::glyph16& g = pc::FontGlyph8x16(c);
  return rows(g.begin(), g.end());
}

const fontcase kFonts[] = {{"8 x 8", Eight}, {"8 x 16", Sixteen}};

bool Blank(const rows& g) {
  for (uint8_t r : g)
    if (r) return false;
  return true;
}

TEST(Font, EveryCodeFrom01ToFEButTheSpaceHasAGlyphOfItsOwn) {
  for (const fontcase& f : kFonts) {
    std::map<std::string, int> seen;  // a glyph's rows as bytes
    for (int c = 0x01; c <= 0xFE; c++) {
      if (c == 0x20) continue;
      rows g = f.glyph(static_cast<uint8_t>(c));
      EXPECT_FALSE(Blank(g)) << f.name << ": code " << std::hex << c << " is blank";
      // When the rows are already in the map, emplace changes nothing and returns the older entry,
      // so the message can name both codes of a look-alike pair.
      auto [it, fresh] = seen.emplace(std::string(g.begin(), g.end()), c);
      EXPECT_TRUE(fresh) << f.name << ": code " << std::hex << c << " looks like code " << it->second;
    }
    EXPECT_TRUE(Blank(f.glyph(0x00))) << f.name;
    EXPECT_TRUE(Blank(f.glyph(0x20))) << f.name;
    EXPECT_TRUE(Blank(f.glyph(0xFF))) << f.name;  // the no-break space
  }
}

TEST(Font, TheSixteenRowFontIsDrawnForItsHeightNotTheEightRowOneDoubled) {
  int doubled = 0;
  for (int c = 0x21; c < 0x7F; c++) {
    const pc::glyph8& s = pc::FontGlyph8x8(static_cast<uint8_t>(c));
    const pc::glyph16& t = pc::FontGlyph8x16(static_cast<uint8_t>(c));
    bool same = true;
    // Rows 6 and 7 of the tall glyph both compare with row 3 of the short one, as in a glyph
    // stretched by writing each row twice.
    for (size_t y = 0; y < 16; y++) same = same && t[y] == s[y / 2];
    doubled += same;
  }
  // Up to four of the 94 codes from 0x21 to 0x7E may match their doubled form.
  EXPECT_LT(doubled, 5);
  // Letters stand on a baseline with room for descenders below it.
  EXPECT_EQ(pc::FontGlyph8x16('A')[15], 0);
  EXPECT_EQ(pc::FontGlyph8x16('A')[14], 0);
  EXPECT_NE(pc::FontGlyph8x16('g')[12] | pc::FontGlyph8x16('g')[13], 0);
}

TEST(Font, LinesAndBlocksJoinTheirNeighboursInBothFonts) {
  for (const fontcase& f : kFonts) {
    rows across = f.glyph(0xC4), cross = f.glyph(0xC5), down = f.glyph(0xB3), full = f.glyph(0xDB);
    size_t bar = 0;
    while (bar < across.size() && across[bar] != 0xFF) bar++;
    // An assertion that stops the test, because bar indexes the cross next and would lie past its
    // end if no full row was found.
    ASSERT_LT(bar, across.size()) << f.name << ": the horizontal line does not reach both edges";
    EXPECT_EQ(cross[bar], 0xFF) << f.name;
    for (size_t y = 0; y < down.size(); y++) {
      // Equal only if each bit of down is also set in the cross: 0x18 passes against 0xFF but
      // fails against 0x10.
      EXPECT_EQ(down[y], cross[y] & down[y]) << f.name << " row " << y;  // the cross holds the vertical
      EXPECT_NE(down[y], 0) << f.name << " row " << y;
      EXPECT_EQ(full[y], 0xFF) << f.name;
    }
    // Upper and lower half blocks make the full block together.
    rows low = f.glyph(0xDC), high = f.glyph(0xDF);
    for (size_t y = 0; y < low.size(); y++) {
      // Each row must be split without gap or overlap: 0x00 with 0xFF gives 0xFF, while 0xFF with
      // 0xFF gives 0.
      EXPECT_EQ(low[y] ^ high[y], 0xFF) << f.name << " row " << y;
      EXPECT_EQ(low[y] & high[y], 0) << f.name << " row " << y;
    }
  }
}

}  // namespace

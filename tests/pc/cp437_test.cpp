/*
 * Checks the CP437 to Unicode tables in both directions and the UTF-8 decoder. DecodeUtf8 returns
 * the number of bytes used, 0 when the sequence needs more input and -1 when it can never become
 * valid.
 */
#include <gtest/gtest.h>

#include <set>

#include "pc/cp437.h"

namespace {

// Codes below 0x20 are expected as the glyphs a screen shows, not as control characters; 0x00
// shows as a blank.
TEST(Cp437, SpotChecksShowTheRightGlyphs) {
  struct Case {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x00, " "},  {0x01, "\u263A"}, {0x02, "\u263B"}, {0x07, "\u2022"}, {0x0D, "\u266A"},
      {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {'A', "A"}, {0x7F, "\u2302"}, {0x80, "\u00C7"},
      {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xBA, "\u2551"}, {0xBF, "\u2510"},
      {0xC0, "\u2514"}, {0xC4, "\u2500"}, {0xC5, "\u253C"}, {0xC9, "\u2554"}, {0xCD, "\u2550"},
      {0xCE, "\u256C"}, {0xD9, "\u2518"}, {0xDA, "\u250C"}, {0xDB, "\u2588"}, {0xDC, "\u2584"},
      {0xDF, "\u2580"}, {0xE1, "\u00DF"}, {0xE3, "\u03C0"}, {0xF8, "\u00B0"}, {0xFE, "\u25A0"},
      {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::Cp437ToUtf8(c.code), c.utf8) << int(c.code);
}

TEST(Cp437, EveryCodeBut00And20HasItsOwnGlyphAndMapsBack) {
  std::set<uint32_t> seen;
  for (int c = 1; c < 256; c++) {
    // 0x00 and 0x20 both show as a blank, so neither belongs in a one-to-one check.
    if (c == 0x20) continue;
    uint32_t u = pc::Cp437ToUnicode(static_cast<uint8_t>(c));
    // insert reports false for a value already in the set, so two codes sharing a glyph fail here.
    EXPECT_TRUE(seen.insert(u).second) << c;
    EXPECT_EQ(pc::UnicodeToCp437(u), c);
    uint32_t cp = 0;
    std::string s = pc::Cp437ToUtf8(static_cast<uint8_t>(c));
    EXPECT_EQ(pc::DecodeUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size(), cp),
              static_cast<int>(s.size()));
    EXPECT_EQ(cp, u);
  }
  // The euro sign has no CP437 code.
  EXPECT_EQ(pc::UnicodeToCp437(0x20AC), -1);
}

TEST(Cp437, Utf8DecoderRefusesBadAndWaitsForIncompleteSequences) {
  uint32_t cp = 0;
  // A valid start of a three-byte character, such as E2 94 80 for U+2500.
  const uint8_t half[] = {0xE2, 0x94};
  EXPECT_EQ(pc::DecodeUtf8(half, 2, cp), 0);
  // Two bytes that spell U+0000, which UTF-8 allows only as one byte.
  const uint8_t overlong[] = {0xC0, 0x80};
  EXPECT_EQ(pc::DecodeUtf8(overlong, 2, cp), -1);
  const uint8_t stray[] = {0x80};
  EXPECT_EQ(pc::DecodeUtf8(stray, 1, cp), -1);
  // These would decode to U+D800, a surrogate and not a character.
  const uint8_t surrogate[] = {0xED, 0xA0, 0x80};
  EXPECT_EQ(pc::DecodeUtf8(surrogate, 3, cp), -1);
}

}  // namespace

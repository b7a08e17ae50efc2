/*
 * Compares the built sprite and driver files with what they should hold. ReadArt turns a text
 * source into a size and a list of pixels, from which the first test composes the exact bytes of
 * each .BIT file. The mirror test needs the sources alone and compares them pair by pair, and the
 * last test looks for the header and a mode line in the driver file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, so the caller's comparison fails.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The image an art source describes, read here independently of the build tool.
struct art {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

// Lines before "image" fill the legend, so "x=15" maps x to colour 15; after it, each non-empty
// line is a row of pixels.
art ReadArt(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::map<char, int> legend;
  art a;
  std::string line;
  bool image = false;
  while (std::getline(in, line)) {
    if (image) {
      if (line.empty()) continue;
      // The last row decides the width, so rows must be equally long. A character without a legend
      // entry makes at() throw.
      a.w = static_cast<int>(line.size());
      a.h++;
      for (char c : line) a.px.push_back(static_cast<uint8_t>(legend.at(c)));
    } else if (line == "image") {
      image = true;
    } else if (!line.empty() && line[0] != ';') {
      legend[line[0]] = std::stoi(line.substr(line.find('=') + 1));
    }
  }
  return a;
}

const char* kSprites[] = {"rmouse", "lmouse", "umouse", "dmouse", "cheese", "hole",  "lcat",
                          "rcat",   "gcat",   "rgcat",  "wcat",   "rwcat",  "bcat", "rbcat"};

TEST(SpriteFiles, EachBitFileIsOneImageBlockOfItsArtSource) {
  for (const char* s : kSprites) {
    std::string up = s;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<uint8_t> bit = ReadBytes(std::filesystem::path(QBX_BINARY_DIR) / "data" / (up + ".BIT"));
    art a = ReadArt(std::filesystem::path(QBX_SOURCE_DIR) / "data" / "sprites" / (std::string(s) + ".txt"));
    // A missing source leaves the width at 0; stop before a.w - 1 goes into the header.
    ASSERT_GT(a.w, 0) << s;
    // Width - 1 and height - 1, low byte first: 20 x 12 gives 13 00 0B 00.
    std::vector<uint8_t> expect = {static_cast<uint8_t>((a.w - 1) & 0xFF), static_cast<uint8_t>((a.w - 1) >> 8),
                                   static_cast<uint8_t>((a.h - 1) & 0xFF), static_cast<uint8_t>((a.h - 1) >> 8)};
    expect.insert(expect.end(), a.px.begin(), a.px.end());
    EXPECT_EQ(bit, expect) << s;
  }
  // By hand: the cheese is 20 x 12, its top-left pixel transparent.
  std::vector<uint8_t> cheese = ReadBytes(std::filesystem::path(QBX_BINARY_DIR) / "data" / "CHEESE.BIT");
  ASSERT_EQ(cheese.size(), 4u + 20 * 12);
  EXPECT_EQ(std::vector<uint8_t>(cheese.begin(), cheese.begin() + 5), (std::vector<uint8_t>{0x13, 0x00, 0x0B, 0x00, 0x00}));
}

TEST(SpriteFiles, RightFacingSpritesMirrorTheLeftFacingOnes) {
  const char* pairs[][2] = {{"lmouse", "rmouse"}, {"lcat", "rcat"}, {"gcat", "rgcat"}, {"wcat", "rwcat"}, {"bcat", "rbcat"}};
  for (auto& p : pairs) {
    art l = ReadArt(std::filesystem::path(QBX_SOURCE_DIR) / "data" / "sprites" / (std::string(p[0]) + ".txt"));
    art r = ReadArt(std::filesystem::path(QBX_SOURCE_DIR) / "data" / "sprites" / (std::string(p[1]) + ".txt"));
    // The loop below indexes both images with the left one's size.
    ASSERT_EQ(l.w, r.w);
    ASSERT_EQ(l.h, r.h);
    // Column x meets column w - 1 - x, so at width 20 column 0 is compared with 19.
    for (int y = 0; y < l.h; y++)
      for (int x = 0; x < l.w; x++)
        ASSERT_EQ(l.px[static_cast<size_t>(y * l.w + x)], r.px[static_cast<size_t>(y * l.w + l.w - 1 - x)]) << p[0];
  }
}

TEST(SpriteFiles, DriverFileIsShippedNextToTheSprites) {
  std::vector<uint8_t> bgi = ReadBytes(std::filesystem::path(QBX_BINARY_DIR) / "data" / "SVGA256.BGI");
  std::string text(bgi.begin(), bgi.end());
  // rfind from position 0 can match at the start alone, which makes this a prefix test.
  EXPECT_EQ(text.rfind("QBXBGI 1\n", 0), 0u);
  EXPECT_NE(text.find("mode 0 320 200 256 2"), std::string::npos);
}

}  // namespace

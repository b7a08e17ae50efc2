/*
 * Tests the graphics layer against a small text driver file written to a scratch directory. The
 * fixture resets the console, graphics and BIOS state and sets up a fresh heap; Start then
 * registers a detection routine and enters graphics. Results are read back through GetPixel, the
 * palette, the BIOS video mode and GraphResult. Reading GraphResult clears it, so a check has to
 * follow the call it is about before the next one is made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "pc/bgi.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/font8x8.h"
#include "support/halting.h"

namespace {

// Detection routines for InstallUserDriver: zero or more names the mode to start, a negative
// answer means the hardware was not found.
int Mode0() { return 0; }
int NoHardware() { return -11; }

// After "mode" come its number, width, height, colours and pages, then a free name. Mode 0
// therefore gives a GetMaxX of 319 and two pages.
const char* kDriverFile =
    "QBXBGI 1\n"
    "; test driver\n"
    "driver SVGA256\n"
    "mode 0 320 200 256 2 320 x 200 x 256\n"
    "mode 2 64 48 256 1 tiny\n";

// The temporary stream closes at the end of the statement, so the text is on disk before InitGraph
// looks for it.
void WriteText(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::CrtReset();
    pc::BgiReset();
    pc::BiosReset();
    pc::HeapInit(600000);
    WriteText(dir.path() / "SVGA256.BGI", kDriverFile);
  }
  // The graphics state is global and would otherwise reach the next test.
  void TearDown() override { pc::BgiReset(); }
  // Returning GraphResult also clears it, so what a test reads later comes from its own calls.
  int Start(const std::string& path = "", int mode = 0) {
    pc::InstallUserDriver("SVGA256", Mode0);
    int driver = pc::Detect;
    int m = mode;
    pc::InitGraph(driver, m, path);
    return pc::GraphResult();
  }
  qbxtest::ScratchDir dir;
};

TEST_F(Graphics, DetectedDriverStartsModeZeroWithTwoPagesAndTheVgaPalette) {
  ASSERT_EQ(Start(), pc::grOk);
  EXPECT_TRUE(pc::bgi.graphics);
  EXPECT_EQ(pc::GetMaxX(), 319);
  EXPECT_EQ(pc::GetMaxY(), 199);
  EXPECT_EQ(pc::GetMaxColor(), 255);
  EXPECT_EQ(pc::bgi.pages.size(), 2u);
  EXPECT_EQ(pc::bios.videomode, 0x13);
  EXPECT_EQ(pc::GetColor(), 255);
  // Known entries of the VGA default palette.
  struct Entry {
    // Colour number, then red, green and blue in eight bits each.
    int n, r, g, b;
  } table[] = {{0, 0, 0, 0},          {9, 0x55, 0x55, 0xFF},  {13, 0xFF, 0x55, 0xFF}, {15, 0xFF, 0xFF, 0xFF},
               {6, 0xAA, 0x55, 0x00}, {16, 0, 0, 0},          {29, 0xCB, 0xCB, 0xCB}, {31, 0xFF, 0xFF, 0xFF},
               {32, 0, 0, 0xFF},      {38, 0xFF, 0x00, 0x7D}, {40, 0xFF, 0, 0},       {56, 0x7D, 0x7D, 0xFF},
               {104, 0, 0, 0x71},     {176, 0, 0, 0x41},      {248, 0, 0, 0},         {255, 0, 0, 0}};
  for (const Entry& e : table) {
    const pc::rgb8& c = pc::bgi.palette[static_cast<size_t>(e.n)];
    // The three channels are packed into one number, so an entry needs a single check: colour 9
    // gives 0x5555FF.
    EXPECT_EQ((int(c.r) << 16) | (int(c.g) << 8) | c.b, (e.r << 16) | (e.g << 8) | e.b) << "colour " << e.n;
  }
}

TEST_F(Graphics, MissingDriverFileAnswersMinusThreeAndTheRightPathWorks) {
  std::filesystem::create_directory(dir.path() / "drv");
  // The file also changes to lower case here, so the starts that succeed below show that the
  // lookup ignores case.
  std::filesystem::rename(dir.path() / "SVGA256.BGI", dir.path() / "drv" / "svga256.bgi");
  EXPECT_EQ(Start(), pc::grFileNotFound);
  EXPECT_FALSE(pc::bgi.graphics);
  EXPECT_EQ(Start("nowhere"), pc::grFileNotFound);
  EXPECT_EQ(Start((dir.path() / "drv").string()), pc::grOk);
  pc::CloseGraph();
  // A DOS path with its backslash, relative to the scratch directory, leads to the same file.
  EXPECT_EQ(Start("drv\\"), pc::grOk);
}

TEST_F(Graphics, StartErrorsHaveTheirOwnCodesAndTexts) {
  // Each faulty text differs from the good one in a single respect, such as signature, version,
  // driver name, width or colour count. A mode list without mode 0 is an invalid mode, but a file
  // with no modes at all is an invalid driver.
  struct Case {
    const char* file;
    int mode;
    int code;
  } cases[] = {
      {"QBXBGI 1\ndriver SVGA256\nmode 0 320 200 256 2 ok\n", 0, pc::grOk},
      {"QBXBGI 1\ndriver SVGA256\nmode 1 320 200 256 2 no mode 0\n", 0, pc::grInvalidMode},
      {"MZ\x90\x00 not ours", 0, pc::grInvalidDriver},
      {"QBXBGI 2\ndriver SVGA256\nmode 0 320 200 256 2\n", 0, pc::grInvalidDriver},
      {"QBXBGI 1\ndriver EGAVGA\nmode 0 320 200 256 2\n", 0, pc::grInvalidDriver},
      {"QBXBGI 1\ndriver SVGA256\nmode 0 99999 200 256 2\n", 0, pc::grInvalidDriver},
      {"QBXBGI 1\ndriver SVGA256\nmode 0 320 200 16 2\n", 0, pc::grInvalidDriver},
      {"QBXBGI 1\ndriver SVGA256\n", 0, pc::grInvalidDriver},
      {"", 0, pc::grInvalidDriver},
  };
  for (const Case& c : cases) {
    WriteText(dir.path() / "SVGA256.BGI", c.file);
    EXPECT_EQ(Start("", c.mode), c.code) << c.file;
    EXPECT_EQ(pc::bgi.graphics, c.code == pc::grOk);
    // This also runs after a failed start, so closing must do no harm when graphics never began.
    pc::CloseGraph();
  }
  std::set<std::string> texts;
  for (int code = 0; code >= -14; code--) texts.insert(pc::GraphErrorMsg(code));
  // Codes 0 down to -14 are 15 codes; the set drops repeated texts, so 15 entries mean that no two
  // codes share one.
  EXPECT_EQ(texts.size(), 15u);
  EXPECT_EQ(pc::GraphErrorMsg(pc::grFileNotFound), "Graphics driver file not found");
}

TEST_F(Graphics, NoDetectionRoutineAnsweringIsNotDetected) {
  // Start is not used here because it would register Mode0, which does answer.
  pc::InstallUserDriver("SVGA256", NoHardware);
  int driver = pc::Detect, mode = 0;
  pc::InitGraph(driver, mode, "");
  EXPECT_EQ(pc::GraphResult(), pc::grNotDetected);
  EXPECT_EQ(pc::GraphResult(), pc::grOk);  // taken once
}

TEST_F(Graphics, DriverNeedsHeapAndGivesItBack) {
  // Forty bytes cannot hold the driver, so the start fails for memory although the file is good.
  pc::HeapInit(40);
  EXPECT_EQ(Start(), pc::grNoLoadMem);
  pc::HeapInit(600000);
  size_t free0 = pc::MemAvail();
  ASSERT_EQ(Start(), pc::grOk);
  EXPECT_LT(pc::MemAvail(), free0);
  pc::CloseGraph();
  // An exact match with the figure taken before the start shows that closing leaves nothing
  // allocated.
  EXPECT_EQ(pc::MemAvail(), free0);
}

TEST_F(Graphics, LeavingAndReenteringGraphicsRestoresTheBiosMode) {
  pc::CrtWrite("hello");
  ASSERT_EQ(Start(), pc::grOk);
  pc::PutPixel(3, 3, 7);
  pc::RestoreCrtMode();
  EXPECT_FALSE(pc::bgi.graphics);
  EXPECT_EQ(pc::bios.videomode, 3);
  EXPECT_EQ(pc::CrtRowText(1), "hello");  // the console's text is shown again as it was
  EXPECT_EQ(pc::BgiVisiblePixels(), nullptr);
  // RestoreCrtMode keeps the driver loaded, so graphics can be entered again without InitGraph.
  // After CloseGraph the same call answers grNoInitGraph.
  pc::SetGraphMode(pc::GetGraphMode());
  EXPECT_EQ(pc::GraphResult(), pc::grOk);
  EXPECT_TRUE(pc::bgi.graphics);
  EXPECT_EQ(pc::bios.videomode, 0x13);
  EXPECT_EQ(pc::GetPixel(3, 3), 0);  // a mode set clears the screen
  pc::CloseGraph();
  EXPECT_EQ(pc::bios.videomode, 3);
  pc::SetGraphMode(0);
  EXPECT_EQ(pc::GraphResult(), pc::grNoInitGraph);
}

TEST_F(Graphics, DrawingGoesToTheActivePageAndTheVisualPageIsShown) {
  ASSERT_EQ(Start(), pc::grOk);
  pc::SetActivePage(1);
  pc::PutPixel(10, 10, 44);
  // Visible pixels lie row by row, so (10, 10) is at 10 * 320 + 10 = 3210. GetPixel would not do
  // here, as it reads the active page.
  EXPECT_EQ(pc::BgiVisiblePixels()[10 * 320 + 10], 0);
  pc::SetVisualPage(1);
  EXPECT_EQ(pc::BgiVisiblePixels()[10 * 320 + 10], 44);
  pc::SetActivePage(0);
  EXPECT_EQ(pc::GetPixel(10, 10), 0);
  pc::SetActivePage(2);  // no such page: ignored
  EXPECT_EQ(pc::GraphResult(), pc::grError);
  EXPECT_EQ(pc::bgi.activepage, 0);
}

TEST_F(Graphics, BarsAndLinesAreClippedToTheScreen) {
  ASSERT_EQ(Start(), pc::grOk);
  pc::SetFillStyle(pc::SolidFill, 9);
  // Only the corner from (318, 198) to (319, 199) is on the screen, four pixels in all.
  pc::Bar(318, 198, 400, 300);
  EXPECT_EQ(pc::GetPixel(319, 199), 9);
  EXPECT_EQ(pc::GetPixel(317, 199), 0);
  pc::Bar(5, 5, 2, 2);  // corners in either order
  EXPECT_EQ(pc::GetPixel(2, 2), 9);
  EXPECT_EQ(pc::GetPixel(5, 5), 9);
  EXPECT_EQ(pc::GetPixel(6, 5), 0);
  // Bars wholly off one edge leave the screen as it was.
  pc::Bar(330, 10, 400, 12);
  pc::Bar(-40, 10, -5, 12);
  pc::Bar(10, 200, 12, 250);
  pc::Bar(10, -9, 12, -1);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++)
      if (!((x >= 2 && x <= 5 && y >= 2 && y <= 5) || (x >= 318 && y >= 198))) {
        // ASSERT stops at the first stray pixel instead of reporting up to 64000 of them.
        ASSERT_EQ(pc::GetPixel(x, y), 0) << x << "," << y;
      }
  // EmptyFill ignores the colour 9 and paints background 0, here over a pixel the earlier bar had
  // set.
  pc::SetFillStyle(pc::EmptyFill, 9);
  pc::Bar(3, 3, 3, 3);
  EXPECT_EQ(pc::GetPixel(3, 3), 0);
  pc::SetColor(12);
  // The far end lies well beyond 16 bits, so clipping must neither wrap the coordinate nor lose
  // the visible part.
  pc::Line(-100, 50, 1000000, 50);
  for (int x : {0, 160, 319}) EXPECT_EQ(pc::GetPixel(x, 50), 12);
  // Both ends belong to the line: rows 60 to 70 are set and row 71 is not.
  pc::Line(20, 60, 20, 70);
  for (int y = 60; y <= 70; y++) EXPECT_EQ(pc::GetPixel(20, y), 12);
  EXPECT_EQ(pc::GetPixel(20, 71), 0);
  pc::Line(30, 30, 33, 33);
  for (int i = 0; i <= 3; i++) EXPECT_EQ(pc::GetPixel(30 + i, 30 + i), 12);
  EXPECT_EQ(pc::GetPixel(-1, 0), 0);
  pc::PutPixel(-1, 5, 3);  // nothing to see, nothing broken
  pc::PutPixel(320, 5, 3);
}

TEST_F(Graphics, TextIsDrawnInTheEightByEightFontWithoutBackground) {
  ASSERT_EQ(Start(), pc::grOk);
  // The ground gets colour 1 so that a glyph's clear bits can be told from pixels painted 0.
  pc::SetFillStyle(pc::SolidFill, 1);
  pc::Bar(0, 0, 40, 10);
  pc::SetColor(15);
  pc::OutTextXY(2, 1, "A!");
  const pc::glyph8& a = pc::FontGlyph8x8('A');
  const pc::glyph8& bang = pc::FontGlyph8x8('!');
  for (int r = 0; r < 8; r++)
    for (int b = 0; b < 8; b++) {
      // Bit 0x80 is a glyph row's leftmost pixel. The second character starts 8 pixels on, at x =
      // 2 + 8 = 10.
      EXPECT_EQ(pc::GetPixel(2 + b, 1 + r), (a[r] & (0x80 >> b)) ? 15 : 1);
      EXPECT_EQ(pc::GetPixel(10 + b, 1 + r), (bang[r] & (0x80 >> b)) ? 15 : 1);
    }
  EXPECT_EQ(pc::TextWidth("Carried:"), 64);
  // The text would need columns up to 331 and rows up to 203; wrapped output would show at the
  // left edge.
  pc::OutTextXY(316, 196, "WW");  // clipped, not wrapped
  EXPECT_EQ(pc::GetPixel(0, 197), 0);
}

TEST_F(Graphics, EveryPrintableCharacterHasItsOwnGlyph) {
  std::set<pc::glyph8> seen;
  for (int c = 33; c < 127; c++) {
    const pc::glyph8& g = pc::FontGlyph8x8(static_cast<uint8_t>(c));
    // insert reports false when an equal glyph is already in the set.
    EXPECT_TRUE(seen.insert(g).second) << "glyph of '" << char(c) << "' repeats another";
    EXPECT_NE(g, pc::glyph8{}) << char(c);
  }
  EXPECT_EQ(pc::FontGlyph8x8(' '), pc::glyph8{});
  // Box drawing joins: the horizontal line reaches both edges on the row where
  // the cross has its bar, the vertical both ends.
  const pc::glyph8& across = pc::FontGlyph8x8(0xC4);
  // If no row is full, find returns end and bar becomes 8, which the ASSERT catches before bar is
  // used as an index.
  int bar = static_cast<int>(std::find(across.begin(), across.end(), 0xFF) - across.begin());
  ASSERT_LT(bar, 8);
  EXPECT_EQ(pc::FontGlyph8x8(0xC5)[static_cast<size_t>(bar)], 0xFF);
  // 0x10 is the fourth column from the left; it must be set in all eight rows for stacked
  // characters to join.
  for (int r = 0; r < 8; r++) EXPECT_TRUE(pc::FontGlyph8x8(0xB3)[r] & 0x10);
  EXPECT_EQ(pc::FontGlyph8x8(0xDB), (pc::glyph8{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A hand-made image block: 3 wide, 2 high.
const std::vector<uint8_t> kBlock = {0x02, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xF0, 0x33, 0x00, 0xFF};

// The header is two little-endian words: 3 wide gives 02 00 and 2 high gives 01 00. With six pixel
// bytes the block is ten bytes long.
TEST_F(Graphics, ImageBlockLayoutIsWidthAndHeightMinusOneThenRows) {
  ASSERT_EQ(Start(), pc::grOk);
  pc::PutPixel(10, 20, 0x00);
  pc::PutPixel(11, 20, 0x0F);
  pc::PutPixel(12, 20, 0xF0);
  pc::PutPixel(10, 21, 0x33);
  pc::PutPixel(11, 21, 0x00);
  pc::PutPixel(12, 21, 0xFF);
  EXPECT_EQ(pc::ImageSize(10, 20, 12, 21), kBlock.size());
  // The 0xAA filling makes a byte that GetImage fails to write stand out.
  std::vector<uint8_t> got(kBlock.size(), 0xAA);
  pc::GetImage(10, 20, 12, 21, got.data());
  EXPECT_EQ(got, kBlock);
  // A wide block: the width's high byte.
  EXPECT_EQ(pc::ImageSize(0, 0, 299, 0), 304u);
  std::vector<uint8_t> wide(304);
  pc::GetImage(0, 0, 299, 0, wide.data());
  // 299 is 0x12B, stored low byte first; the size is 4 + 300 = 304.
  EXPECT_EQ(wide[0], 0x2B);
  EXPECT_EQ(wide[1], 0x01);
  EXPECT_EQ(pc::ImageSize(0, 0, 319, 199), 64004u);
  // 4 + 320 * 205 = 65604 does not fit in 16 bits, and the answer is 0 rather than a wrapped size.
  EXPECT_EQ(pc::ImageSize(0, 0, 319, 204), 0u);  // more than 65,535 bytes
}

TEST_F(Graphics, PutImageWriteModesCombineWithTheScreen) {
  ASSERT_EQ(Start(), pc::grOk);
  struct Case {
    int mode;
    // XORPut, for example, gives 0x5A ^ 0x0F = 0x55. NotPut inverts the image alone, and TransPut
    // leaves the screen as it is where the image is 0.
    uint8_t screen, image, result;
  } cases[] = {
      {pc::CopyPut, 0x5A, 0x0F, 0x0F}, {pc::CopyPut, 0x5A, 0x00, 0x00}, {pc::XORPut, 0x5A, 0x0F, 0x55},
      {pc::OrPut, 0x5A, 0x0F, 0x5F},   {pc::AndPut, 0x5A, 0x0F, 0x0A},  {pc::NotPut, 0x5A, 0x0F, 0xF0},
      {pc::TransPut, 0x5A, 0x0F, 0x0F}, {pc::TransPut, 0x5A, 0x00, 0x5A},
  };
  for (const Case& c : cases) {
    pc::PutPixel(0, 0, c.screen);
    // Width and height are stored less one, so a header of zeros describes a single pixel.
    std::vector<uint8_t> one = {0, 0, 0, 0, c.image};
    pc::PutImage(0, 0, one.data(), one.size(), c.mode);
    EXPECT_EQ(pc::GetPixel(0, 0), c.result) << "mode " << c.mode << " image " << int(c.image);
  }
  // An unknown write mode draws nothing.
  pc::PutPixel(0, 0, 1);
  std::vector<uint8_t> one = {0, 0, 0, 0, 9};
  pc::PutImage(0, 0, one.data(), one.size(), 5);
  EXPECT_EQ(pc::GetPixel(0, 0), 1);
  EXPECT_EQ(pc::GraphResult(), pc::grError);
}

TEST_F(Graphics, PutImageClipsAtEveryEdgeAndRefusesShortBlocks) {
  ASSERT_EQ(Start(), pc::grOk);
  pc::SetFillStyle(pc::SolidFill, 5);
  pc::Bar(0, 0, 319, 199);
  // Only the block's lower right part is on the screen: 0x00 and 0xFF of its second row land on
  // (0, 0) and (1, 0).
  pc::PutImage(-1, -1, kBlock.data(), kBlock.size(), pc::CopyPut);
  EXPECT_EQ(pc::GetPixel(0, 0), 0x00);
  EXPECT_EQ(pc::GetPixel(1, 0), 0xFF);
  EXPECT_EQ(pc::GetPixel(0, 1), 5);
  EXPECT_EQ(pc::GetPixel(2, 0), 5);
  pc::PutImage(318, 199, kBlock.data(), kBlock.size(), pc::CopyPut);
  EXPECT_EQ(pc::GetPixel(318, 199), 0x00);
  EXPECT_EQ(pc::GetPixel(319, 199), 0x0F);
  pc::PutImage(-40000, 2000000000, kBlock.data(), kBlock.size(), pc::CopyPut);  // far off: nothing
  // A header claiming 256 x 256 pixels on a 10-byte block is not drawn.
  std::vector<uint8_t> liar = {0xFF, 0x00, 0xFF, 0x00, 7, 7, 7, 7, 7, 7};
  // 256 x 256 pixels need 65540 bytes, so the length passed in has to be checked against the
  // header before anything is read.
  pc::PutImage(100, 100, liar.data(), liar.size(), pc::CopyPut);
  EXPECT_EQ(pc::GetPixel(100, 100), 5);
  EXPECT_EQ(pc::GraphResult(), pc::grError);
  // Three bytes do not even hold the four-byte header.
  pc::PutImage(100, 100, liar.data(), 3, pc::CopyPut);
  EXPECT_EQ(pc::GraphResult(), pc::grError);
}

TEST_F(Graphics, RgbPaletteSetsEntriesAndTheHighColourDrawingColour) {
  ASSERT_EQ(Start(), pc::grOk);
  // Components have six bits and are widened to eight by repeating the top bits: 63 becomes 0xFF,
  // and 32 becomes 32 * 4 + 32 / 16 = 130, or 0x82.
  pc::SetRGBPalette(200, 63, 0, 32);
  EXPECT_EQ(pc::bgi.palette[200].r, 0xFF);
  EXPECT_EQ(pc::bgi.palette[200].g, 0);
  EXPECT_EQ(pc::bgi.palette[200].b, 0x82);
  pc::SetRGBPalette(pc::RGBDrawColor, 31, 0, 31);
  // For RGBDrawColor the components have five bits and form one 15-bit colour: 31 * 1024 + 0 * 32
  // + 31 = 0x7C1F.
  EXPECT_EQ(pc::bgi.rgbcolor, 0x7C1F);
  pc::SetRGBPalette(300, 1, 1, 1);
  EXPECT_EQ(pc::GraphResult(), pc::grError);
}

// Start is never called here, so there are no pages to draw on and each call has to return without
// touching one.
TEST_F(Graphics, DrawingWithoutGraphicsDoesNothing) {
  pc::PutPixel(1, 1, 1);
  pc::Bar(0, 0, 10, 10);
  pc::Line(0, 0, 5, 5);
  pc::OutTextXY(0, 0, "x");
  pc::PutImage(0, 0, kBlock.data(), kBlock.size(), 0);
  EXPECT_EQ(pc::GetPixel(1, 1), 0);
  EXPECT_EQ(pc::GetMaxColor(), 0);
}

}  // namespace

namespace {

TEST_F(Graphics, ConsoleTextThroughTheBiosShowsOnTheGraphicsScreen) {
  ASSERT_EQ(Start(), pc::grOk);
  pc::crt.directvideo = true;
  pc::GotoXY(1, 1);
  pc::CrtWrite("Z");
  EXPECT_EQ(pc::GetPixel(0, 0), 0);  // direct video writes go to text memory only
  pc::crt.directvideo = false;
  pc::TextColor(14);
  // Console positions count from 1 and a cell is 8 x 8, so column 3, row 2 starts at pixel (16,
  // 8).
  pc::GotoXY(3, 2);
  pc::CrtWrite("A");
  const pc::glyph8& a = pc::FontGlyph8x8('A');
  for (int r = 0; r < 8; r++)
    for (int b = 0; b < 8; b++) EXPECT_EQ(pc::GetPixel(16 + b, 8 + r), (a[r] & (0x80 >> b)) ? 14 : 0);
  pc::RestoreCrtMode();
  pc::CrtWrite("B");  // back in text mode nothing is drawn anywhere else
  // The console's glyph hook must be gone once graphics has been left, or later text would still
  // be sent to the graphics screen.
  EXPECT_EQ(pc::crt.biosglyph, nullptr);
  pc::crt.directvideo = true;
}

}  // namespace

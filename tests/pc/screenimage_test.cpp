/*
 * Checks how text and graphics drawn through the emulated PC reach the outside: as PNG snapshots,
 * as coloured half blocks for a terminal, and through the hooks that DisplayHostStart wires for
 * key scripts and front ends. The screen, palette, mouse and hooks are global state in pc, so the
 * fixture resets them around the tests that use it. Snapshots are read back with libpng and
 * compared pixel by pixel with the font tables and palette colours.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pc/bgi.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/font8x8.h"
#include "pc/host/console.h"
#include "pc/host/displayhost.h"
#include "pc/host/screenimage.h"
#include "pc/idle.h"
#include "pc/intr.h"
#include "pc/keyscript.h"
#include "pc/mousedrv.h"
#include "support/halting.h"

namespace {

// The mode chooser handed to InstallUserDriver; 0 is the only mode the fixture's driver file
// lists.
int Mode0() { return 0; }

// Pixels are 0xRRGGBB, row after row: in a picture 320 wide, (5, 6) is px[6 * 320 + 5] = px[1925].
// at() checks no bounds, and a failed read leaves px empty, so check the size first.
struct png {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

// Returns a 0 x 0 picture on failure. The format must be set between the two libpng calls: it
// makes finish_read convert whatever the file holds to three bytes a pixel, and PNG_IMAGE_SIZE
// depends on it.
png ReadPng(const std::string& path) {
  png out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return out;
  out.w = static_cast<int>(img.width);
  out.h = static_cast<int>(img.height);
  for (size_t i = 0; i + 2 < buf.size(); i += 3) out.px.push_back((uint32_t{buf[i]} << 16) | (buf[i + 1] << 8) | buf[i + 2]);
  return out;
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::CrtReset();
    pc::BgiReset();
    pc::BiosReset();
    pc::HeapInit(600000);
    std::ofstream("SVGA256.BGI") << "QBXBGI 1\ndriver SVGA256\nmode 0 320 200 256 2 x\n";
  }
  void TearDown() override {
    // What DisplayHostStart wires stays after DisplayHostStop: a later test
    // would get the real window and the picture in place of its text.
    pc::host::console.makewindow = nullptr;
    pc::host::console.ttygraphics = nullptr;
    pc::keyscript.onmouse = nullptr;
    pc::keyscript.onclick = nullptr;
    pc::keyscript.onsnap = nullptr;
    pc::BgiReset();
    pc::BiosReset();
    pc::CrtReset();
  }
  // ASSERT needs a void function, and its failure leaves only this helper, not the test that
  // called it. InitGraph writes the driver and mode it chose back into d and m, hence the
  // variables.
  static void Graphics() {
    pc::InstallUserDriver("SVGA256", Mode0);
    int d = pc::Detect, m = 0;
    pc::InitGraph(d, m, "");
    ASSERT_EQ(pc::GraphResult(), pc::grOk);
  }
  qbxtest::ScratchDir dir;
};

TEST_F(Screen, TextSnapshotUsesTheSixteenRowFontIn25RowsTheEightRowOneIn50AndTheTextColours) {
  pc::TextColor(14);
  pc::TextBackground(1);
  pc::CrtWrite("H");
  pc::crt.cursorvisible = false;
  ASSERT_TRUE(pc::host::SnapScreen("text.png"));
  png p = ReadPng("text.png");
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 400);
  const pc::glyph16& g = pc::FontGlyph8x16('H');
  // The top bit of a font row is its leftmost pixel: x = 0 tests 0x80, x = 7 tests 0x01. Set bits
  // show colour 14, clear ones colour 1.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(p.at(x, y), (g[static_cast<size_t>(y)] & (0x80 >> x)) ? 0xFFFF55u : 0x0000AAu) << x << "," << y;
  EXPECT_EQ(p.at(8, 0), 0u);  // the next cell: a blank in attribute 7
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  pc::TextColor(14);
  pc::TextBackground(1);
  pc::CrtWrite("H");
  ASSERT_TRUE(pc::host::SnapScreen("text50.png"));
  p = ReadPng("text50.png");
  EXPECT_EQ(p.w, 640);
  EXPECT_EQ(p.h, 400);  // 50 rows of 8 pixels
  const pc::glyph8& small = pc::FontGlyph8x8('H');
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(p.at(x, y), (small[static_cast<size_t>(y)] & (0x80 >> x)) ? 0xFFFF55u : 0x0000AAu) << x << "," << y;
}

TEST_F(Screen, GraphicsSnapshotIsTheShownPageInThePalette) {
  Graphics();
  pc::SetActivePage(1);
  pc::PutPixel(5, 6, 9);
  ASSERT_TRUE(pc::host::SnapScreen("g.png"));
  png p = ReadPng("g.png");
  ASSERT_EQ(p.w, 320);
  ASSERT_EQ(p.h, 200);
  EXPECT_EQ(p.at(5, 6), 0u);  // drawn on the hidden page
  pc::SetVisualPage(1);
  // Palette parts run from 0 to 63, so a full 63 must come out as 0xFF.
  pc::SetRGBPalette(9, 63, 0, 0);
  ASSERT_TRUE(pc::host::SnapScreen("g.png"));
  p = ReadPng("g.png");
  EXPECT_EQ(p.at(5, 6), 0xFF0000u);
  EXPECT_FALSE(pc::host::SnapScreen("no/such/dir/x.png"));
}

TEST_F(Screen, HalfBlocksShowTwoPixelRowsPerCellAndRepaintOnlyChanges) {
  Graphics();
  pc::SetFillStyle(pc::SolidFill, 9);
  pc::Bar(0, 0, 319, 99);
  pc::SetFillStyle(pc::SolidFill, 12);
  pc::Bar(0, 100, 319, 199);
  pc::host::halfblockrec h;
  std::string first = pc::host::HalfBlockPaint(h, 80, 30, false);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  // The character is the upper half block: the foreground colours the upper pixel and the
  // background the lower, both colour 9 here.
  EXPECT_NE(first.find("\x1b[38;2;85;85;255m\x1b[48;2;85;85;255m\xe2\x96\x80"), std::string::npos);
  EXPECT_NE(first.find("\x1b[38;2;255;85;85m"), std::string::npos);
  size_t blocks = 0;
  for (size_t i = first.find("\xe2\x96\x80"); i != std::string::npos; i = first.find("\xe2\x96\x80", i + 1)) blocks++;
  EXPECT_EQ(blocks, 80u * 30u);  // 80 x 60 half-cell pixels fill a 4:3 picture exactly
  // h remembers what was painted last, so an unchanged screen yields no output at all.
  EXPECT_EQ(pc::host::HalfBlockPaint(h, 80, 30, false), "");
  pc::SetFillStyle(pc::SolidFill, 15);
  pc::Bar(0, 0, 3, 3);  // one cell's worth
  std::string small = pc::host::HalfBlockPaint(h, 80, 30, false);
  EXPECT_NE(small.find("\x1b[1;1H"), std::string::npos);
  EXPECT_LT(small.size(), 100u);
  // A wide terminal keeps the aspect: margins left and right.
  std::string wide = pc::host::HalfBlockPaint(h, 200, 30, false);
  // 30 rows give 60 half-cell pixels, and 4:3 makes that 80 columns; (200 - 80) / 2 = 60 are left
  // blank, so the picture starts in column 61.
  EXPECT_NE(wide.find("\x1b[1;61H"), std::string::npos);
  EXPECT_EQ(wide.find("\x1b[1;1H"), std::string::npos);
}

TEST_F(Screen, KeyScriptMovesClicksAndSnapsThroughTheDisplayHooks) {
  pc::host::hostopts opts;
  pc::host::DisplayHostStart(opts);
  Graphics();
  ASSERT_EQ(pc::KeyScriptLoad("<mouse 16 -32><click><snap shot.png>x", "test.keys"), "");
  int x0 = pc::mousedrv.x, y0 = pc::mousedrv.y;
  // The x stands last in the script, so its arrival ends the loop; ten passes bound a script that
  // gets stuck.
  for (int i = 0; i < 10 && pc::crt.keys.empty(); i++) pc::KeyScriptPump();
  EXPECT_EQ(pc::ReadKey(), 'x');
  EXPECT_EQ(pc::mousedrv.x, x0 + 16);
  // Vertical motion counts half, as with the usual mouse driver ratio: -32 moves 16 pixels up,
  // while 16 across moves 16.
  EXPECT_EQ(pc::mousedrv.y, y0 - 16);
  EXPECT_EQ(pc::mousedrv.clicks, 1);
  EXPECT_TRUE(std::filesystem::exists("shot.png"));
  pc::KeyScriptReset();
  pc::host::DisplayHostStop();
  // TearDown does not take the mouse driver out, so it is done here, before a test that expects
  // none.
  pc::MouseDrvInstall(false);
}

TEST_F(Screen, NoMouseOptionLeavesInt33hEmpty) {
  pc::host::hostopts opts;
  opts.nomouse = true;
  pc::host::DisplayHostStart(opts);
  EXPECT_FALSE(pc::mousedrv.installed);
  pc::Registers r;
  pc::Intr(0x33, r);
  // A mouse driver answers function 0 with FFFFh in AX; 0 means none is there.
  EXPECT_EQ(r.AX, 0);
  pc::host::DisplayHostStop();
}

TEST_F(Screen, GraphicsDrawnBetweenWaitsReachesTheFrontEndAtTheNextWait) {
  struct spy : pc::crtfrontend {
    int changes = 0;
    void changed() override { changes++; }
  } s;
  pc::host::hostopts opts;
  pc::host::DisplayHostStart(opts);
  pc::crt.frontend = &s;
  Graphics();
  // Flushes what Graphics() itself changed, so that the count taken next is a clean baseline for
  // the single pixel.
  pc::IdleWait(0);
  int before = s.changes;
  pc::PutPixel(1, 1, 1);
  EXPECT_EQ(s.changes, before);
  pc::IdleWait(0);
  EXPECT_EQ(s.changes, before + 1);
  pc::IdleWait(0);
  EXPECT_EQ(s.changes, before + 1);  // nothing new
  // s is local to this test: the global pointer must let go of it before it is destroyed.
  pc::crt.frontend = nullptr;
  pc::host::DisplayHostStop();
  pc::MouseDrvInstall(false);
}

}  // namespace

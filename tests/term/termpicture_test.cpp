// Terminal mode's picture: a BBS screen of our own art (iCE colours, half
// blocks, shading, box drawing, CP437 letters and signs, 256 and true
// colours) shown as the window shows it.  Writes build/term-mode.png, the
// picture in docs/terminal.md.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pc/crt.h"
#include "pc/font8x8.h"
#include "pc/host/screenimage.h"
#include "term/ansi.h"
#include "term/termmode.h"

namespace {

TEST(TermModePicture, ACellarScreenWithICEColoursInTheSixteenRowFont) {
  pc::CrtReset();
  TermModeReset();
  term::AnsiReset(TERM_ROWS);
  std::ifstream f(QBX_SOURCE_DIR "/tests/term/fixtures/cellar.ans", std::ios::binary);
  ASSERT_TRUE(f.good());
  std::stringstream ss;
  ss << f.rdbuf();
  term::AnsiWrite(ss.str());
  TermDrawStatus();
  // The sky: a blinking-bit blue background, bright under iCE colours.
  EXPECT_TRUE(pc::crt.blinkbright);
  EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x91);  // ESC[5;44;34m: blue on bright blue
  EXPECT_EQ(pc::CrtCell(1, 2).ch, 0xB0);
  // The menu box and its signs: one half, one quarter, pi, the peseta and florin signs.
  EXPECT_EQ(pc::CrtCell(9, 9).ch, 0xC9);
  EXPECT_EQ(pc::CrtCell(9, 9).attr, 0x1F);
  std::string doors = pc::CrtRowText(12);
  EXPECT_NE(doors.find("\xab a million cheeses"), std::string::npos) << doors;
  std::string files = pc::CrtRowText(13);
  EXPECT_NE(files.find("\xac lb of \xe3"), std::string::npos) << files;
  EXPECT_NE(pc::CrtRowText(14).find("\x9e \x9f"), std::string::npos);
  EXPECT_EQ(pc::CrtRowText(22), "Your choice:");
  EXPECT_NE(pc::CrtRowText(25).find("Alt-A Activate"), std::string::npos);
  // As the window shows it: 640 x 400, the half glyph in the 8 x 16 font.
  pc::host::screenimage img;
  pc::host::RenderScreen(img);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 400);
  int x = static_cast<int>(doors.find('\xab')) + 1;
  const pc::glyph16& half = pc::FontGlyph8x16(0xAB);
  pc::crtcell cell = pc::CrtCell(x, 12);
  for (int py = 0; py < 16; py++)
    for (int px = 0; px < 8; px++) {
      bool lit = half[static_cast<size_t>(py)] & (0x80 >> px);
      uint32_t at = img.rgb[static_cast<size_t>((12 - 1) * 16 + py) * 640 + static_cast<size_t>((x - 1) * 8 + px)];
      EXPECT_EQ(at, lit ? 0x00AA00u : 0x0000AAu) << px << "," << py << " attr " << int(cell.attr);
    }
  ASSERT_TRUE(pc::host::WritePng(QBX_BINARY_DIR "/term-mode.png", img));
  pc::CrtReset();
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "pc/crt.h"

namespace {

struct CrtTest : ::testing::Test {
  void SetUp() override { pc::CrtReset(); }
  void TearDown() override { pc::CrtReset(); }
};

TEST_F(CrtTest, WritingWrapsAtTheWindowsRightEdgeAndScrollsOnlyTheWindow) {
  pc::GotoXY(1, 1);
  pc::CrtWrite("top line");
  pc::GotoXY(1, 25);
  pc::CrtWrite("bottom");
  pc::Window(11, 5, 20, 7);
  pc::CrtWrite("0123456789abcdefghijKLMNOPQRSTxyz");
  // Row 5 held 0-9, then a-j on 6, K-T on 7, then xyz scrolled the window up by one.
  EXPECT_EQ(pc::CrtRowText(5), "          abcdefghij");
  EXPECT_EQ(pc::CrtRowText(6), "          KLMNOPQRST");
  EXPECT_EQ(pc::CrtRowText(7), "          xyz");
  EXPECT_EQ(pc::CrtRowText(1), "top line");
  EXPECT_EQ(pc::CrtRowText(25), "bottom");
  EXPECT_EQ(pc::WhereX(), 4);
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST_F(CrtTest, ScrolledInLineTakesTheCurrentAttribute) {
  pc::TextBackground(1);
  pc::GotoXY(1, 25);
  pc::CrtWrite("x\r\n");
  EXPECT_EQ(pc::CrtRowText(24), "x");
  EXPECT_EQ(pc::CrtCell(1, 25).attr, 0x17);
  EXPECT_EQ(pc::CrtCell(1, 24).attr, 0x17);
}

TEST_F(CrtTest, ControlCharactersActAndOthersAreGlyphs) {
  pc::CrtWrite("abc\bX\rY\nZ\x07\x01");
  EXPECT_EQ(pc::CrtRowText(1), "YbX");
  EXPECT_EQ(pc::CrtRowText(2), " Z\x01");
  EXPECT_EQ(pc::crt.bells, 1);
  pc::GotoXY(1, 3);
  pc::CrtWrite("\b");
  EXPECT_EQ(pc::WhereX(), 1);  // backspace stops at the window's left edge
}

TEST_F(CrtTest, ClrEolClearsToTheWindowsEdgeOnly) {
  pc::CrtWrite(std::string(80, '#'));
  pc::Window(1, 1, 40, 10);
  pc::GotoXY(10, 1);
  pc::TextBackground(2);
  pc::ClrEol();
  EXPECT_EQ(pc::CrtRowText(1), std::string(9, '#') + std::string(31, ' ') + std::string(40, '#'));
  EXPECT_EQ(pc::CrtCell(10, 1).attr, 0x27);
  EXPECT_EQ(pc::CrtCell(41, 1).attr, 0x07);
  EXPECT_EQ(pc::WhereX(), 10);
}

TEST_F(CrtTest, ClrScrClearsTheWindowAndHomesTheCursor) {
  pc::CrtWrite(std::string(80 * 3, '#'));
  pc::Window(5, 2, 10, 3);
  pc::ClrScr();
  EXPECT_EQ(pc::CrtRowText(2), "####      " + std::string(70, '#'));
  EXPECT_EQ(pc::CrtRowText(1), std::string(80, '#'));
  EXPECT_EQ(pc::crt.curx, 5);
  EXPECT_EQ(pc::crt.cury, 2);
}

TEST_F(CrtTest, InvalidWindowAndGotoXYAreIgnored) {
  pc::Window(10, 10, 20, 12);
  pc::Window(0, 1, 5, 5);
  pc::Window(1, 1, 81, 5);
  pc::Window(5, 5, 4, 6);
  pc::Window(1, 20, 10, 26);
  EXPECT_EQ(pc::crt.windmin_x, 10);
  EXPECT_EQ(pc::crt.windmax_y, 12);
  pc::GotoXY(3, 2);
  pc::GotoXY(12, 1);
  pc::GotoXY(1, 4);
  pc::GotoXY(0, 1);
  EXPECT_EQ(pc::WhereX(), 3);
  EXPECT_EQ(pc::WhereY(), 2);
}

TEST_F(CrtTest, FiftyRowModeKeepsItsRowsAndLeavingItGivesTwentyFive) {
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  EXPECT_EQ(pc::ScreenRows(), 50);
  EXPECT_EQ(pc::LastMode(), pc::CO80 + pc::FONT8X8);
  pc::GotoXY(1, 50);
  pc::CrtWrite("last row");
  EXPECT_EQ(pc::CrtRowText(50), "last row");
  pc::Window(1, 1, 80, 49);
  pc::GotoXY(1, 49);
  pc::CrtWrite("\r\n");  // scrolling the window leaves row 50 alone
  EXPECT_EQ(pc::CrtRowText(50), "last row");
  pc::crt.vga = false;
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  EXPECT_EQ(pc::ScreenRows(), 43);
  pc::TextMode(pc::CO80);
  EXPECT_EQ(pc::ScreenRows(), 25);
  EXPECT_EQ(pc::crt.cells.size(), 2000u);
  EXPECT_EQ(pc::crt.windmax_y, 25);
}

TEST_F(CrtTest, TextColorKeepsTheBackgroundAndBlink) {
  pc::TextBackground(3);
  pc::TextColor(14 + 128);
  EXPECT_EQ(pc::crt.textattr, 0xBE);
  pc::TextBackground(9);  // only 0..7
  EXPECT_EQ(pc::crt.textattr, 0x9E);
  pc::LowVideo();
  EXPECT_EQ(pc::crt.textattr, 0x96);
}

TEST_F(CrtTest, TextColorAboveFifteenIsItsLowBitsBlinking) {
  const struct {
    int color;
    uint8_t attr;
  } cases[] = {{15, 0x1F}, {16, 0x90}, {30, 0x9E}, {0x40 + 2, 0x92}, {128 + 7, 0x97}, {255, 0x9F}};
  for (const auto& c : cases) {
    pc::TextBackground(1);
    pc::TextColor(c.color);
    EXPECT_EQ(pc::crt.textattr, c.attr) << c.color;
  }
}

TEST_F(CrtTest, ExtendedKeysQueueZeroThenTheScanCode) {
  pc::CrtPushKey('a');
  pc::CrtPushKey(0, 59);
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), 59);
  EXPECT_FALSE(pc::KeyPressed());
}

}  // namespace

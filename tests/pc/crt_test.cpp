/*
 * Drives the text screen in pc::crt through its window, cursor, colour and keyboard calls, then
 * reads the cells back with CrtRowText and CrtCell. GotoXY, WhereX and WhereY count from the
 * window's corner, while crt.curx, crt.cury and the cell readers count from the screen's, both
 * from 1. The state is global, so the fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // The text has 33 characters and the window room for 10 * 3 = 30, so wrapping alone causes one
  // scroll, with no line feed written.
  pc::CrtWrite("0123456789abcdefghijKLMNOPQRSTxyz");
  // Row 5 held 0-9, then a-j on 6, K-T on 7, then xyz scrolled the window up by one.
  EXPECT_EQ(pc::CrtRowText(5), "          abcdefghij");
  EXPECT_EQ(pc::CrtRowText(6), "          KLMNOPQRST");
  EXPECT_EQ(pc::CrtRowText(7), "          xyz");
  EXPECT_EQ(pc::CrtRowText(1), "top line");
  EXPECT_EQ(pc::CrtRowText(25), "bottom");
  // The cursor is at screen column 14 and row 7, which is 4 and 3 inside the window.
  EXPECT_EQ(pc::WhereX(), 4);
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST_F(CrtTest, ScrolledInLineTakesTheCurrentAttribute) {
  pc::TextBackground(1);
  pc::GotoXY(1, 25);
  pc::CrtWrite("x\r\n");
  EXPECT_EQ(pc::CrtRowText(24), "x");
  // 0x17 is background 1 with colour 7. Row 25 is the fresh blank line, which must take it too.
  EXPECT_EQ(pc::CrtCell(1, 25).attr, 0x17);
  EXPECT_EQ(pc::CrtCell(1, 24).attr, 0x17);
}

// The rows a scroll pushes off the top of the screen reach the hook in order,
// cells and attributes as they were; a window that does not start at the top
// row or does not span the width scrolls nothing off the screen.
std::vector<std::string> offrows;
std::vector<uint8_t> offattrs;
// Keeps the row's text without trailing blanks and the attribute of its first cell, so a blank row
// is stored as an empty string.
void NoteOff(const pc::crtcell* row) {
  std::string s;
  for (int x = 0; x < pc::CRT_COLS; x++) s += static_cast<char>(row[x].ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  offrows.push_back(s);
  offattrs.push_back(row[0].attr);
}

TEST_F(CrtTest, RowsScrolledOffTheTopOfTheScreenAreHandedOnFirst) {
  struct Case {
    int x1, y1, x2, y2;
    std::vector<std::string> off;
  } cases[] = {
      {1, 1, 80, 24, {"line 1", "line 2"}},  // the terminal's screen above its status line
      {1, 1, 80, 25, {"line 1", "line 2"}},
      {1, 2, 80, 24, {}},                    // rows leave the window, not the screen
      {2, 1, 80, 24, {}},
      {1, 1, 79, 24, {}},
  };
  for (const Case& c : cases) {
    pc::CrtReset();
    offrows.clear();
    offattrs.clear();
    pc::crt.scrolledoff = NoteOff;
    pc::Window(c.x1, c.y1, c.x2, c.y2);
    pc::TextColor(14);
    pc::CrtWrite("line 1\r\n");
    pc::TextColor(7);
    for (int i = 2; i <= c.y2 - c.y1 + 2; i++) pc::CrtWrite("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(offrows, c.off) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    if (!c.off.empty()) {
      EXPECT_EQ(offattrs[0], 14);
      EXPECT_EQ(offattrs[1], 7);
    }
  }
  // The hook is global, so it is removed before other tests scroll the screen.
  pc::crt.scrolledoff = nullptr;
}

TEST_F(CrtTest, ControlCharactersActAndOthersAreGlyphs) {
  // Backspace moves without erasing, so X replaces c; after the carriage return Y replaces a. The
  // line feed keeps the column, so Z lands in column 2 of row 2. 0x07 rings without printing and
  // 0x01 prints as a glyph.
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
  // Columns 10 to 40 are cleared, 31 in all; 9 before them and 40 beyond the window stay.
  EXPECT_EQ(pc::CrtRowText(1), std::string(9, '#') + std::string(31, ' ') + std::string(40, '#'));
  EXPECT_EQ(pc::CrtCell(10, 1).attr, 0x27);
  EXPECT_EQ(pc::CrtCell(41, 1).attr, 0x07);
  EXPECT_EQ(pc::WhereX(), 10);
}

TEST_F(CrtTest, ClrScrClearsTheWindowAndHomesTheCursor) {
  pc::CrtWrite(std::string(80 * 3, '#'));
  pc::Window(5, 2, 10, 3);
  pc::ClrScr();
  // The window covers columns 5 to 10, so six blanks stand between 4 and 70 untouched characters.
  EXPECT_EQ(pc::CrtRowText(2), "####      " + std::string(70, '#'));
  EXPECT_EQ(pc::CrtRowText(1), std::string(80, '#'));
  EXPECT_EQ(pc::crt.curx, 5);
  EXPECT_EQ(pc::crt.cury, 2);
}

TEST_F(CrtTest, InvalidWindowAndGotoXYAreIgnored) {
  pc::Window(10, 10, 20, 12);
  // Each of the next four calls breaks one rule: left edge below 1, right edge past 80, left past
  // right, bottom past row 25. The first window must stay whole.
  pc::Window(0, 1, 5, 5);
  pc::Window(1, 1, 81, 5);
  pc::Window(5, 5, 4, 6);
  pc::Window(1, 20, 10, 26);
  EXPECT_EQ(pc::crt.windmin_x, 10);
  EXPECT_EQ(pc::crt.windmax_y, 12);
  pc::GotoXY(3, 2);
  // The window is 11 columns by 3 rows, so column 12 and row 4 are the first positions outside it.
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
  // 80 * 25 cells: the buffer shrinks with the mode, and the window is opened to the new screen's
  // last row.
  EXPECT_EQ(pc::crt.cells.size(), 2000u);
  EXPECT_EQ(pc::crt.windmax_y, 25);
}

TEST_F(CrtTest, TextColorKeepsTheBackgroundAndBlink) {
  pc::TextBackground(3);
  pc::TextColor(14 + 128);
  // Blink 0x80, background 3 as 0x30 and colour 14 as 0x0E add up to 0xBE.
  EXPECT_EQ(pc::crt.textattr, 0xBE);
  // 9 is cut to its low three bits, 1, so the blink bit is not disturbed and the result is 0x9E.
  pc::TextBackground(9);  // only 0..7
  EXPECT_EQ(pc::crt.textattr, 0x9E);
  // Clears only the intensity bit, 0x08: 0x9E becomes 0x96.
  pc::LowVideo();
  EXPECT_EQ(pc::crt.textattr, 0x96);
}

TEST_F(CrtTest, TextColorAboveFifteenIsItsLowBitsBlinking) {
  const struct {
    int color;
    // For example, 30 is 16 + 14: the low four bits give colour 14, anything above 15 sets blink,
    // and background 1 makes it 0x80 + 0x10 + 0x0E = 0x9E.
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
  // An extended key takes two ReadKey calls, so a caller that gets 0 must read once more for the
  // scan code, here 59 for F1.
  pc::CrtPushKey(0, 59);
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), 59);
  EXPECT_FALSE(pc::KeyPressed());
}

}  // namespace

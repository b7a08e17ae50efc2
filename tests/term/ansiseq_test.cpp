// The ANSI-BBS sequences beyond the basic set: editing, scrolling regions,
// repeat, cursor columns and rows, bright and extended colours, iCE colours,
// strings, and the answers to a BBS's queries.  Every case is also fed cut at
// every byte, and must leave the same screen in both front-ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/font8x8.h"
#include "pc/host/screenimage.h"
#include "pc/host/ttyconsole.h"
#include "term/ansi.h"

namespace {

const std::string E = "\x1b[";

// What the BBS's screen holds before each case: a pattern in which every
// cell differs from its neighbours, so moved cells can be told apart.
uint8_t Orig(int x, int y) { return static_cast<uint8_t>('A' + (x + 3 * y) % 26); }

// Orig steps by one letter per column and three per row: column 10 of row 5 holds (10+15)%26 = 25,
// 'Z', and column 13 holds 'C'. A shift by fewer than 26 columns, or by whole rows within the 24,
// therefore shows up as a wrong letter.
void Prepare() {
  pc::CrtReset();
  term::AnsiReset(24);
  // The pattern goes straight into the cells instead of through AnsiWrite, so the interpreter
  // under test starts from its reset state, and the cases with an empty setup find the cursor at
  // 1,1.
  for (int y = 1; y <= 24; y++)
    for (int x = 1; x <= 80; x++) pc::CrtPutCell(x, y, pc::crtcell{Orig(x, y), 0x07});
  pc::CrtPutCell(1, 25, pc::crtcell{'S', 0x70});  // the terminal's status line
}

// Everything a sequence can leave behind that a caller could notice. The two pictures are kept
// beside the cells so that a difference arising only in a front-end's drawing also counts.
struct snapshot {
  std::vector<pc::crtcell> cells;
  int x = 0, y = 0;
  uint8_t attr = 0;
  bool blinkbright = false;
  std::string reply;
  std::vector<uint32_t> window;  // the window front-end's picture
  std::string tty;               // the tty front-end's full paint
  bool operator==(const snapshot& o) const {
    // The sizes are compared first because the loop below indexes both vectors with the same i.
    if (cells.size() != o.cells.size()) return false;
    for (size_t i = 0; i < cells.size(); i++)
      if (cells[i].ch != o.cells[i].ch || cells[i].attr != o.cells[i].attr) return false;
    return x == o.x && y == o.y && attr == o.attr && blinkbright == o.blinkbright && reply == o.reply &&
           window == o.window && tty == o.tty;
  }
};

// Collects the state after a write, the pending reply included, so the checks that run after it
// look at the screen and the cursor and not at the reply.
snapshot Take() {
  snapshot s;
  s.cells = pc::crt.cells;
  s.x = pc::crt.curx;
  s.y = pc::crt.cury;
  s.attr = term::AnsiAttr();
  s.blinkbright = pc::crt.blinkbright;
  s.reply = term::AnsiTakeReply();
  pc::host::screenimage img;
  pc::host::RenderScreen(img);
  s.window = img.rgb;
  // A new paint record for each snapshot makes the tty output depend on the screen alone. A record
  // kept between calls would yield only what had changed since the last paint.
  pc::host::ttypaintrec p;
  p.colours = pc::host::ttycolours::bright;
  s.tty = pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  return s;
}

char At(int x, int y) { return static_cast<char>(pc::CrtCell(x, y).ch); }
// Looks at the glyph and not at the attribute. The pattern holds only the letters A to Z, so a
// space can't be a leftover of it.
bool Blank(int x, int y) { return pc::CrtCell(x, y).ch == ' '; }

// One case: setup is written in one piece, seq is the part that gets cut, and check runs once,
// after the uncut write.
struct seqcase {
  const char* name;
  std::string setup, seq;
  std::function<void()> check;
};

// The checks capture nothing and read the global screen, so each must run while its own case is
// still on it, before the next Prepare.
std::vector<seqcase> Cases() {
  using C = seqcase;
  return {
      C{"insert characters", E + "5;10H", E + "3@",
        [] {
          // Three cells open at the cursor: the old column 10 moves to 13 and the old 77 to 80.
          // What stood in 78 to 80 falls off the edge and must not wrap into row 6.
          for (int x = 10; x <= 12; x++) EXPECT_TRUE(Blank(x, 5)) << x;
          EXPECT_EQ(At(9, 5), Orig(9, 5));
          EXPECT_EQ(At(13, 5), Orig(10, 5));
          EXPECT_EQ(At(80, 5), Orig(77, 5));
          EXPECT_EQ(At(10, 6), Orig(10, 6));
          EXPECT_EQ(pc::crt.curx, 10);
        }},
      C{"insert more characters than the line holds", E + "5;78H", E + "999@",
        [] {
          // Only three cells remain from column 78, so the count of 999 has to be cut to 3 before
          // anything is moved.
          EXPECT_TRUE(Blank(78, 5) && Blank(80, 5));
          EXPECT_EQ(At(77, 5), Orig(77, 5));
          EXPECT_EQ(At(1, 6), Orig(1, 6));
        }},
      C{"delete characters", E + "5;10H", E + "3P",
        [] {
          // The mirror of inserting: column 13 closes up to 10 and column 80 to 77, which leaves
          // 78 to 80 to be blanked.
          EXPECT_EQ(At(10, 5), Orig(13, 5));
          EXPECT_EQ(At(77, 5), Orig(80, 5));
          for (int x = 78; x <= 80; x++) EXPECT_TRUE(Blank(x, 5)) << x;
          EXPECT_EQ(At(9, 5), Orig(9, 5));
        }},
      C{"erase characters", E + "5;10H" + E + "44m", E + "3X",
        [] {
          for (int x = 10; x <= 12; x++) {
            EXPECT_TRUE(Blank(x, 5)) << x;
            // Erased cells take the current colours and not the old ones: 44 puts blue, PC colour
            // 1, in the high nibble over the default foreground 7.
            EXPECT_EQ(pc::CrtCell(x, 5).attr, 0x17) << x;
          }
          EXPECT_EQ(At(13, 5), Orig(13, 5));
          EXPECT_EQ(pc::crt.curx, 10);
        }},
      C{"erase stops at the end of the line", E + "5;79H", E + "200X",
        [] {
          EXPECT_TRUE(Blank(79, 5) && Blank(80, 5));
          EXPECT_EQ(At(1, 6), Orig(1, 6));
          EXPECT_EQ(At(78, 5), Orig(78, 5));
        }},
      C{"insert lines", E + "5;10H", E + "2L",
        [] {
          // The cursor is in column 10, yet the blank rows reach from column 1 to 80. Row 5 moves
          // to 7 and row 22 to 24, rows 23 and 24 are lost, and the status line in row 25 stays.
          EXPECT_TRUE(Blank(1, 5) && Blank(80, 6));
          EXPECT_EQ(At(3, 4), Orig(3, 4));
          EXPECT_EQ(At(3, 7), Orig(3, 5));
          EXPECT_EQ(At(3, 24), Orig(3, 22));
          EXPECT_EQ(At(1, 25), 'S');
        }},
      C{"delete lines", E + "5;10H", E + "2M",
        [] {
          // Row 7 moves up to 5 and row 24 to 22. The blanks enter at row 24, the BBS's last, and
          // not at row 25.
          EXPECT_EQ(At(3, 5), Orig(3, 7));
          EXPECT_EQ(At(3, 22), Orig(3, 24));
          EXPECT_TRUE(Blank(1, 23) && Blank(80, 24));
          EXPECT_EQ(At(3, 4), Orig(3, 4));
          EXPECT_EQ(At(1, 25), 'S');
        }},
      C{"a scrolling region homes the cursor and scrolls at its bottom", "", E + "5;10r" + E + "10;3H\nx",
        [] {
          // The line feed in row 10 lifts rows 6 to 10 by one and keeps column 3, so x lands at
          // 3,10 while column 1 of that row is blank.
          EXPECT_EQ(At(1, 5), Orig(1, 6));
          EXPECT_EQ(At(1, 9), Orig(1, 10));
          EXPECT_EQ(At(3, 10), 'x');
          EXPECT_TRUE(Blank(1, 10));
          EXPECT_EQ(At(1, 4), Orig(1, 4));
          EXPECT_EQ(At(1, 11), Orig(1, 11));
          EXPECT_EQ(pc::crt.cury, 10);
        }},
      C{"a wrap at the region's bottom scrolls the region", E + "5;10r", E + "10;80Hxy",
        [] {
          // x is written in the last column of row 10. Placing y needs a new line, so the region
          // scrolls first and carries x up to row 9.
          EXPECT_EQ(At(80, 9), 'x');
          EXPECT_EQ(At(1, 10), 'y');
          EXPECT_EQ(At(1, 9), Orig(1, 10));
          EXPECT_EQ(At(1, 11), Orig(1, 11));
          EXPECT_EQ(At(1, 4), Orig(1, 4));
        }},
      C{"above the region a line feed moves down into it", E + "5;10r", E + "3;1H\n\n\nz",
        [] {
          // Three line feeds from row 3 pass through 4 and 5 to 6. Entering the region at its top
          // scrolls nothing, so row 5 keeps its letters.
          EXPECT_EQ(At(1, 6), 'z');
          EXPECT_EQ(At(1, 5), Orig(1, 5));
        }},
      C{"a bad region is ignored", E + "7;7H", E + "9;4r" + E + "5;5r" + E + "0;99r",
        [] {
          // 9;4 is upside down and 5;5 has a single row, so neither sets a region. The setup left
          // the cursor in column 7; column 1 shows that the accepted 0;99 homed it.
          EXPECT_EQ(term::ansi.top, 1);
          EXPECT_EQ(term::ansi.bottom, 24);  // 0;99 is the whole screen again
          EXPECT_EQ(pc::crt.curx, 1);
        }},
      C{"scroll up in the region", E + "5;10r", E + "2S",
        [] {
          EXPECT_EQ(At(1, 5), Orig(1, 7));
          EXPECT_EQ(At(1, 8), Orig(1, 10));
          EXPECT_TRUE(Blank(1, 9) && Blank(80, 10));
          EXPECT_EQ(At(1, 11), Orig(1, 11));
          EXPECT_EQ(At(1, 4), Orig(1, 4));
        }},
      C{"scroll down in the region", E + "5;10r", E + "2T",
        [] {
          // Rows 5 to 8 move to 7 to 10, and the old rows 9 and 10 are pushed out at the region's
          // bottom without touching row 11.
          EXPECT_TRUE(Blank(1, 5) && Blank(80, 6));
          EXPECT_EQ(At(1, 7), Orig(1, 5));
          EXPECT_EQ(At(1, 10), Orig(1, 8));
          EXPECT_EQ(At(1, 11), Orig(1, 11));
        }},
      C{"scroll up without a region: the BBS's rows only", "", E + "S",
        [] {
          // A missing count means one. With no region set the scroll covers rows 1 to 24, so the
          // blank enters above the status line.
          EXPECT_EQ(At(1, 1), Orig(1, 2));
          EXPECT_TRUE(Blank(1, 24));
          EXPECT_EQ(At(1, 25), 'S');
        }},
      C{"lines outside the region are not inserted", E + "5;10r" + E + "15;1H", E + "L" + E + "M",
        [] {
          EXPECT_EQ(At(1, 15), Orig(1, 15));
          EXPECT_EQ(At(1, 16), Orig(1, 16));
        }},
      C{"lines inserted in the region stay in it", E + "5;10r" + E + "8;1H", E + "L",
        [] {
          // Row 9 moves to 10 and the old row 10 is dropped: the region's bottom, not the
          // screen's, is where inserted lines push text out.
          EXPECT_TRUE(Blank(1, 8));
          EXPECT_EQ(At(1, 10), Orig(1, 9));
          EXPECT_EQ(At(1, 11), Orig(1, 11));
        }},
      C{"reverse line feed at the region's top scrolls it down", E + "5;10r" + E + "5;3H", "\x1bM",
        [] {
          EXPECT_TRUE(Blank(1, 5));
          EXPECT_EQ(At(1, 6), Orig(1, 5));
          EXPECT_EQ(At(1, 11), Orig(1, 11));
          EXPECT_EQ(pc::crt.cury, 5);
        }},
      C{"reverse line feed elsewhere moves up; next line", E + "12;3H", "\x1bM\x1b" "E\x1b" "D",
        [] {
          // From row 12, ESC M goes to 11, ESC E to column 1 of 12 and ESC D to 13. The literal is
          // split before E and D because both are hex digits and would otherwise be read as part
          // of the \x1b escape.
          EXPECT_EQ(pc::crt.curx, 1);
          EXPECT_EQ(pc::crt.cury, 13);
          EXPECT_EQ(At(1, 11), Orig(1, 11));
        }},
      C{"repeat the last glyph", E + "2;1H", "Q" + E + "3b" + E + "b",
        [] {
          // One Q typed, three repeated, and one more for the b without a count make five. Column
          // 6 still holds its old letter and the cursor waits there.
          EXPECT_EQ(pc::CrtRowText(2).substr(0, 6), "QQQQQ" + std::string(1, static_cast<char>(Orig(6, 2))));
          EXPECT_EQ(pc::crt.curx, 6);
        }},
      C{"repeat wraps as text does", E + "2;79H", "R" + E + "2b",
        [] {
          EXPECT_EQ(At(79, 2), 'R');
          EXPECT_EQ(At(80, 2), 'R');
          EXPECT_EQ(At(1, 3), 'R');
        }},
      C{"column, row, next and previous line", E + "12;40H", E + "5G" + E + "3d" + E + "2E" + E + "70`" + E + "F",
        [] {
          // Step by step: column 5, row 3, two lines down to column 1 of row 5, column 70, then
          // one line up to column 1 of row 4.
          EXPECT_EQ(pc::crt.curx, 1);
          EXPECT_EQ(pc::crt.cury, 4);
        }},
      C{"column and row moves stay on the screen", E + "12;40H", E + "999G" + E + "999d" + E + "0d",
        [] {
          // 999 stops at column 80, and the final 0d counts as row 1.
          EXPECT_EQ(pc::crt.curx, 80);
          EXPECT_EQ(pc::crt.cury, 1);
        }},
      C{"bright colours", "", E + "91;104mZ",
        [] {
          // 91 gives foreground 12 and 104 background 9. The background's bright bit is stored in
          // the cell, but the screen's mode is left as it was.
          EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x9C);  // light red on blue, the background bright
          EXPECT_FALSE(pc::crt.blinkbright);
        }},
      C{"256 colours as the nearest PC colour", "", E + "38;5;196mZ" + E + "38;5;2mY" + E + "38;5;240mX" + E + "38;5;9mW",
        [] {
          // Indexes 0 to 15 name PC colours directly and the rest go by distance. That is why 9
          // gives light red while 196, ff0000, gives plain red: aa0000 is 85 away, ff5555 about
          // 120.
          EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x04);  // ff0000 is nearest the VGA's aa0000, and does not blink
          EXPECT_EQ(pc::CrtCell(2, 1).attr, 0x02);
          EXPECT_EQ(pc::CrtCell(3, 1).attr, 0x08);  // grey 585858: dark grey
          EXPECT_EQ(pc::CrtCell(4, 1).attr, 0x0C);  // the palette's own bright red
        }},
      C{"a 256-colour background without iCE colours is one of the eight", "", E + "48;5;105mZ",
        [] { EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x77); }},
      C{"a 256-colour background with iCE colours may be bright", E + "?33h", E + "48;5;105mZ",
        [] { EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x97); }},
      C{"true colours", "", E + "38;2;250;250;80;48;2;0;0;160mZ" + E + "38;2;0;0;0;1mY",
        [] {
          // fafa50 is nearest yellow, 14, and 0000a0 nearest blue, 1. In the second write black
          // becomes 8 through the trailing 1, and the blue background stays.
          EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x1E);
          EXPECT_EQ(pc::CrtCell(2, 1).attr, 0x18);  // the parameter after the colour still counts
        }},
      C{"an extended colour cut short takes nothing after it", "", E + "1;38;5mZ",
        [] { EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x0F); }},
      C{"iCE colours on", "", E + "?33h" + E + "1;33;45;5mZ",
        [] {
          EXPECT_TRUE(pc::crt.blinkbright);
          // 33 with bold is yellow, 0xE. 45 is magenta, 5, and the blink bit adds 8 to it, giving
          // 0xD in the high nibble.
          EXPECT_EQ(pc::CrtCell(1, 1).attr, 0xDE);
        }},
      C{"iCE colours off again", E + "?33h", E + "5mZ" + E + "?33l",
        [] {
          EXPECT_FALSE(pc::crt.blinkbright);
          // Switching the mode off leaves the cell's bit 7 alone; the same 0x87 simply means
          // blinking again.
          EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x87);
        }},
      C{"strings are taken and never shown", E + "1;1H",
        "a\x1bPfont data; 1 2 3\x1b\\b\x1b]4;1;rgb:ff/00/00\ac\x1b_SyncTERM:C;L\x1b\\d\x1b^pm\x1b\\e\x1bXsos\x1b\\f",
        [] { EXPECT_EQ(pc::CrtRowText(1).substr(0, 6), "abcdef"); }},
      C{"CAN ends a string; an ESC in one starts a sequence", E + "1;1H",
        "\x1bPjunk\x18g\x1bPmore\x1b[31mh",
        [] {
          // The CAN byte 0x18 drops the first string, so g is text. In the second string ESC both
          // ends it and opens 31m, which is why h comes out red.
          EXPECT_EQ(pc::CrtRowText(1).substr(0, 2), "gh");
          EXPECT_EQ(pc::CrtCell(2, 1).attr, 0x04);
        }},
  };
}

// pc::crt is global, so it is reset after each test for whatever runs next in the same process.
struct AnsiSequences : ::testing::Test {
  void TearDown() override { pc::CrtReset(); }
};

TEST_F(AnsiSequences, EachDoesItsWorkWholeOrCutAtAnyByteAndBothFrontEndsShowTheSame) {
  for (const seqcase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Prepare();
    term::AnsiWrite(c.setup);
    term::AnsiWrite(c.seq);
    // The reference is taken once from the uncut write. Each cut below must reproduce it, which
    // holds only if the interpreter keeps a half-read sequence from one AnsiWrite to the next.
    snapshot whole = Take();
    c.check();
    // Both halves are non-empty: the four bytes of ESC [ 3 @ are cut after 1, 2 and 3.
    for (size_t cut = 1; cut < c.seq.size(); cut++) {
      Prepare();
      term::AnsiWrite(c.setup);
      term::AnsiWrite(c.seq.substr(0, cut));
      term::AnsiWrite(c.seq.substr(cut));
      EXPECT_TRUE(Take() == whole) << "cut after byte " << cut;
    }
  }
}

TEST_F(AnsiSequences, ICEColoursShowABrightBackgroundInTheWindowAndOnTheTty) {
  Prepare();
  // Blink 0x80, blue background 0x10 and foreground 7 make the attribute 0x97 used in the rest of
  // this test.
  term::AnsiWrite(E + "1;1H" + E + "0;5;44;37mZ");
  auto background = [] {
    pc::host::screenimage img;
    pc::host::RenderScreen(img);
    return img.rgb[static_cast<size_t>(15 * img.width)];  // the cell's bottom-left pixel: no glyph there
  };
  // A lit pixel of the Z: shown, and in the blink's dark phase not.
  const pc::glyph16& z = pc::FontGlyph8x16('Z');
  // lit runs over the glyph's 16 rows of 8 pixels, leftmost bit first, so lit / 8 is the pixel row
  // and lit % 8 the column.
  size_t lit = 0;
  while (lit < 128 && !(z[lit / 8] & (0x80 >> (lit % 8)))) lit++;
  // A glyph without a lit pixel would leave lit at 128, and pixel() would then read row 16, in the
  // next text row.
  ASSERT_LT(lit, 128u);
  auto pixel = [lit](bool blinkoff) {
    pc::host::screenimage img;
    pc::host::RenderScreen(img, blinkoff);
    return img.rgb[(lit / 8) * static_cast<size_t>(img.width) + lit % 8];
  };
  EXPECT_EQ(pixel(false), 0xAAAAAAu);
  EXPECT_EQ(pixel(true), 0x0000AAu);
  using pc::host::ttycolours;
  EXPECT_EQ(background(), 0x0000AAu);  // blinking text on blue
  EXPECT_EQ(pc::host::TtyAttrSgr(0x97, ttycolours::bright, pc::crt.blinkbright), "\x1b[0;5;37;44m");
  term::AnsiWrite(E + "?33h");
  EXPECT_EQ(background(), 0x5555FFu);  // light blue, steady
  EXPECT_EQ(pixel(true), 0xAAAAAAu);   // no blinking under iCE colours
  struct Case {
    ttycolours style;
    const char* sgr;
  } cases[] = {
      {ttycolours::bright, "\x1b[0;37;104m"},
      {ttycolours::truecolor, "\x1b[0;38;2;170;170;170;48;2;85;85;255m"},
      {ttycolours::bold, "\x1b[0;5;37;44m"},  // the Linux console shows blink as a bright background
  };
  // The same 0x97 under iCE colours is background 9, light blue: 104 in the bright style and
  // 85;85;255 in true colour.
  for (const Case& c : cases) EXPECT_EQ(pc::host::TtyAttrSgr(0x97, c.style, pc::crt.blinkbright), c.sgr);
  // The tty front-end repaints the whole screen when the mode changes.
  pc::host::ttypaintrec p;
  // The first paint fills p with what the terminal shows, so the second, over an unchanged screen,
  // has nothing to send.
  pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  EXPECT_EQ(pc::host::TtyPaint(p, pc::crt, 80, 25, false), "");
  term::AnsiWrite(E + "?33l");
  // No cell has changed here, only the mode. A paint that compared cells alone would send nothing
  // and leave the old background standing.
  std::string again = pc::host::TtyPaint(p, pc::crt, 80, 25, false);
  EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(again.find(";5;37;44m"), std::string::npos);
  // A fresh screen and a text mode set both end iCE colours.
  term::AnsiWrite(E + "?33h");
  term::AnsiReset(24);
  EXPECT_FALSE(pc::crt.blinkbright);
  term::AnsiWrite(E + "?33h");
  pc::TextMode(pc::CO80);
  EXPECT_FALSE(pc::crt.blinkbright);
}

// In the mode reports 1 means on, 2 off and 0 not known. The attribute report starts with 0 and
// spells out both colours, so 5;7 comes back as 0;5;7;37;40. The size query answers 24 rows,
// because row 25 belongs to the terminal.
TEST_F(AnsiSequences, QueriesGetTheirAnswersAndCTermsOwnGetNone) {
  struct Case {
    std::string seq, reply;
  } cases[] = {
      {E + "c", "\x1b[?1;0c"},
      {E + "0c", "\x1b[?1;0c"},
      {E + "1c", ""},
      {E + ">c", ""},
      {E + "<c", ""},
      {E + "<0c", ""},
      {E + "=1n", ""},
      {E + "=2n", ""},
      {E + "=3n", ""},
      {E + "5n", "\x1b[0n"},
      {E + "12;40H" + E + "6n", "\x1b[12;40R"},
      {E + "255n", "\x1b[24;80R"},
      {E + "?7$p", "\x1b[?7;1$y"},
      {E + "?7l" + E + "?7$p", "\x1b[?7;2$y"},
      {E + "?25$p", "\x1b[?25;1$y"},
      {E + "?33$p", "\x1b[?33;2$y"},
      {E + "?33h" + E + "?33$p", "\x1b[?33;1$y"},
      {E + "?6$p", "\x1b[?6;0$y"},
      {E + "4$p", "\x1b[4;0$y"},
      {E + "1;31;44m\x1bP$qm\x1b\\", "\x1bP1$r0;1;31;44m\x1b\\"},
      {E + "5;7m\x1bP$qm\x1b\\", "\x1bP1$r0;5;7;37;40m\x1b\\"},
      {E + "5;10r\x1bP$qr\x1b\\", "\x1bP1$r5;10r\x1b\\"},
      {"\x1bP$q\"p\x1b\\", "\x1bP0$r\x1b\\"},
      {"\x1bPqsixel#0\x1b\\", ""},
  };
  for (const Case& c : cases) {
    // Here the cut also runs at 0 and at the full length, so an empty write before or after the
    // query must change nothing.
    for (size_t cut = 0; cut <= c.seq.size(); cut++) {
      Prepare();
      term::AnsiWrite(c.seq.substr(0, cut));
      term::AnsiWrite(c.seq.substr(cut));
      EXPECT_EQ(term::AnsiTakeReply(), c.reply) << c.seq.substr(1) << " cut at " << cut;
    }
  }
}

TEST_F(AnsiSequences, NearestColoursOfThePalettes) {
  struct Case {
    int index, pc;
  } cases[] = {{0, 0}, {1, 4}, {4, 1}, {7, 7}, {8, 8}, {9, 12}, {11, 14}, {15, 15}, {16, 0},
               {21, 1}, {46, 2}, {105, 9}, {196, 4}, {226, 14}, {231, 15}, {232, 0}, {240, 8}, {250, 7},
               {255, 15}, {-5, 0}, {999, 15}};
  // ANSI and PC order swap red and blue, so 1 gives 4 and 4 gives 1. Index 105 is 8787ff, nearest
  // 5555ff, colour 9. Indexes outside 0 to 255 are clamped to the nearest end.
  for (const Case& c : cases) EXPECT_EQ(term::AnsiNearestColour(c.index), c.pc) << c.index;
  EXPECT_EQ(term::AnsiNearestRgb(0, 0, 255), 1);
  EXPECT_EQ(term::AnsiNearestRgb(100, 100, 255), 9);
  // With false only the eight dark colours may be chosen, and grey aaaaaa is then closer to 6464ff
  // than blue 0000aa is.
  EXPECT_EQ(term::AnsiNearestRgb(100, 100, 255, false), 7);
  EXPECT_EQ(term::AnsiNearestRgb(180, 90, 10), 6);  // brown
}

// Greys stay greys (r = g = b, and the palette's greys 232-255): never the
// brown that is nearest by distance.  Without iCE colours a background is
// black or light grey; with them, and for the text, black, dark grey, light
// grey or white.  The sixteen indices keep their own colours; the cube's
// corners and the other colours keep the nearest rule.
TEST_F(AnsiSequences, GreysStayGreyAndTheSixteenKeepTheirColours) {
  struct row {
    std::string sgr;  // after ESC [
    bool ice;
    uint8_t attr;     // the PC attribute it gives
  } rows[] = {
      {"48;5;240m", false, 0x77},       {"48;5;240m", true, 0x87},          // grey 88: dark grey with iCE
      {"48;2;90;90;90m", false, 0x77},  {"48;2;90;90;90m", true, 0x87},
      {"48;2;128;128;128m", false, 0x77}, {"48;2;128;128;128m", true, 0x77},  // light grey
      {"48;2;30;30;30m", false, 0x07},  {"48;2;230;230;230m", false, 0x77}, {"48;2;230;230;230m", true, 0xF7},
      {"48;5;232m", true, 0x07},        {"48;5;255m", true, 0xF7},          {"48;5;255m", false, 0x77},
      {"38;2;90;90;90m", false, 0x08},  {"38;5;243m", false, 0x08},         {"38;5;250m", false, 0x07},
      {"38;2;250;250;250m", false, 0x0F},
      // The sixteen: their own colours (a bright background without iCE: its dark half).
      {"38;5;3m", false, 0x06},         {"38;5;11m", false, 0x0E},          {"48;5;6m", false, 0x37},
      {"48;5;9m", false, 0x47},         {"48;5;9m", true, 0xC7},
      // The cube's corners, and a colour with a hue: the nearest.
      {"38;5;16m", false, 0x00},        {"38;5;196m", false, 0x04},         {"38;5;46m", false, 0x02},
      {"38;5;21m", false, 0x01},        {"38;5;226m", false, 0x0E},         {"38;5;201m", false, 0x0D},
      {"38;5;51m", false, 0x0B},        {"38;5;231m", false, 0x0F},         {"48;2;180;90;10m", false, 0x67},
  };
  for (const row& r : rows) {
    Prepare();
    term::AnsiWrite(std::string(r.ice ? "\x1b[?33h" : "") + E + r.sgr + "x");
    EXPECT_EQ(pc::CrtCell(1, 1).attr, r.attr) << r.sgr << (r.ice ? " with iCE colours" : "");
  }
}

// The terminal's own message while the BBS has left a string open: it is
// shown (in the default colours, whatever the BBS's are), and the rest of the
// string is still taken as the string when it comes.
TEST_F(AnsiSequences, TheTerminalsOwnMessageIsShownOutsideAnOpenString) {
  Prepare();
  term::AnsiWrite(E + "2J" + E + "8m" + "\x1b]0;a title the BBS");
  term::AnsiSay("Hanging up...");
  EXPECT_EQ(pc::CrtRowText(1).substr(0, 13), "Hanging up...");
  EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x07) << "shown, not concealed";
  term::AnsiWrite(" never ended\x07" "After");
  const std::string row = pc::CrtRowText(1);
  EXPECT_EQ(row.find("never"), std::string::npos) << row;
  EXPECT_NE(row.find("After"), std::string::npos) << row;
  EXPECT_EQ(pc::CrtCell(14, 1).attr, 0x00) << "the BBS's concealed text goes on as it was";
}

}  // namespace

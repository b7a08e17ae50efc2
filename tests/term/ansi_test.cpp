/*
 * Feeds byte strings to the ANSI terminal and checks what they leave on the PC text screen. The
 * bytes go through Show into term::AnsiWrite, which keeps an unfinished sequence from one call to
 * the next; the results are read back from the global pc::crt as cursor, row text and attributes,
 * and answers to the BBS queue up until AnsiTakeReply fetches them. The fixture gives the terminal
 * 24 of the 25 rows, so row 25 must survive whatever is shown. Because screen, key script and
 * terminal are global state, the fixture resets them around each test.
 */
#include "term/ansi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/keyscript.h"

namespace {

const std::string E = "\x1b[";

struct AnsiScreen : ::testing::Test {
  void SetUp() override {
    pc::CrtReset();
    pc::KeyScriptReset();
    term::AnsiReset(24);
  }
  // Runs after a failed ASSERT too, so a key script loaded by one test does not stay for the next.
  void TearDown() override {
    pc::KeyScriptReset();
    pc::CrtReset();
  }
  // Column first, then row, both from 1; the sequences and the position report put the row first.
  static std::pair<int, int> Cursor() { return {pc::crt.curx, pc::crt.cury}; }
  static void Show(const std::string& s) { term::AnsiWrite(s); }
  static std::string Row(int y) { return pc::CrtRowText(y); }
  static uint8_t Attr(int x, int y) { return pc::CrtCell(x, y).attr; }
  // Row 24 gets 79 characters through the terminal, since an 80th would scroll the screen; its
  // last cell is therefore put in place directly. Row 25 is left alone.
  static void FillWith(char ch) {
    std::string line(80, ch);
    Show(E + "H");
    for (int y = 1; y <= 24; y++) Show(E + std::to_string(y) + ";1H" + line.substr(0, y == 24 ? 79 : 80));
    pc::CrtPutCell(80, 24, pc::crtcell{static_cast<uint8_t>(ch), 7});
  }
};

TEST_F(AnsiScreen, EveryByteButTheControlsIsItsGlyph) {
  std::string all;
  std::vector<uint8_t> expect;
  for (int b = 1; b < 256; b++) {
    if (b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 27) continue;
    all += static_cast<char>(b);
    expect.push_back(static_cast<uint8_t>(b));
  }
  Show(all);
  for (size_t i = 0; i < expect.size(); i++) {
    // Index 79 is column 80 of row 1 and index 80 is column 1 of row 2. The last glyph, index 247,
    // lands at column 8 of row 4, which leaves the cursor at column 9.
    int x = static_cast<int>(i % 80) + 1, y = static_cast<int>(i / 80) + 1;
    EXPECT_EQ(pc::CrtCell(x, y).ch, expect[i]) << "byte " << int(expect[i]);
  }
  EXPECT_EQ(Cursor(), std::make_pair(9, 4));  // 248 glyphs, wrapped at each row's end
}

TEST_F(AnsiScreen, ControlsMoveTheCursorAndRing) {
  Show("abc\rX");
  EXPECT_EQ(Row(1), "Xbc");
  Show("\n");
  EXPECT_EQ(Cursor(), std::make_pair(2, 2));  // LF keeps the column
  Show("\b\b\bY");
  EXPECT_EQ(Row(2), "Y");  // BS stops at column 1
  // The length is given because a string built from the bare literal would end at its first NUL.
  Show(std::string("\0\0", 2));
  EXPECT_EQ(Cursor(), std::make_pair(2, 2));  // NUL is padding
  // Tab stops are at columns 1, 9, 17, 25 and so on: column 2 goes to 9, and two more tabs reach
  // 25.
  Show("\t");
  EXPECT_EQ(Cursor(), std::make_pair(9, 2));
  Show("\t\t");
  EXPECT_EQ(Cursor(), std::make_pair(25, 2));
  Show(E + "2;78H\t\t");
  EXPECT_EQ(Cursor(), std::make_pair(80, 2));  // the last tab stop is the last column
  int bells = pc::crt.bells;
  Show("\a\a");
  EXPECT_EQ(pc::crt.bells, bells + 2);
  EXPECT_EQ(Row(2), "Y");
  Show(E + "44m\f");  // form feed: a new page in the colour set
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Attr(50, 20), 0x17);
}

// Each case starts at column 40, row 12, and lists the expected column before the row. A missing
// or zero count acts as 1, so 0A goes up to row 11, and counts too large, even beyond a signed
// 32-bit int, stop at the edge.
TEST_F(AnsiScreen, CursorMovesStayOnTheScreen) {
  struct Case {
    std::string seq;
    int x, y;
  } cases[] = {
      {E + "A", 40, 11},          {E + "3A", 40, 9},        {E + "0A", 40, 11},
      {E + "99999999A", 40, 1},   {E + "B", 40, 13},        {E + "50B", 40, 24},
      {E + "C", 41, 12},          {E + "100C", 80, 12},     {E + "D", 39, 12},
      {E + "4000000000D", 1, 12}, {E + "H", 1, 1},          {E + "5;20H", 20, 5},
      {E + ";20H", 20, 1},        {E + "5H", 1, 5},         {E + "0;0H", 1, 1},
      {E + "99;999f", 80, 24},    {E + "7;3f", 3, 7},       {E + "25;1H", 1, 24},
      {E + "-5A", 40, 12},        // not a number of ours: the sequence is dropped
  };
  for (const Case& c : cases) {
    Show(E + "12;40H");
    Show(c.seq);
    // The message leaves out the ESC, so that a failure does not send the sequence to the terminal
    // that prints it.
    EXPECT_EQ(Cursor(), std::make_pair(c.x, c.y)) << c.seq.substr(1);
  }
  Show(E + "3;7H" + E + "s" + E + "20;70H" + E + "u");
  EXPECT_EQ(Cursor(), std::make_pair(7, 3));
  // The literals are split because \x1b followed directly by 7 or 8 would be read as one longer
  // hex escape.
  Show("\x1b" "7" + E + "1;1H" + "\x1b" "8");  // the DEC form too
  EXPECT_EQ(Cursor(), std::make_pair(7, 3));
}

// The cursor's own cell belongs to the cleared part in both directions: 1J clears column 40 of row
// 12 and keeps column 41. 2J also homes the cursor, the other clears leave it, and 3J clears
// nothing on the screen.
TEST_F(AnsiScreen, ClearsTakeTheirPartInTheCurrentColour) {
  struct Case {
    std::string seq;
    std::vector<std::pair<int, int>> cleared, kept;  // cells (x, y)
    std::pair<int, int> cursor;
  } cases[] = {
      {E + "J", {{40, 12}, {80, 12}, {1, 13}, {80, 24}}, {{39, 12}, {80, 11}}, {40, 12}},
      {E + "0J", {{40, 12}, {1, 24}}, {{39, 12}, {1, 1}}, {40, 12}},
      {E + "1J", {{1, 1}, {80, 11}, {1, 12}, {40, 12}}, {{41, 12}, {1, 13}}, {40, 12}},
      {E + "2J", {{1, 1}, {40, 12}, {80, 24}}, {}, {1, 1}},
      {E + "K", {{40, 12}, {80, 12}}, {{39, 12}, {1, 13}, {80, 11}}, {40, 12}},
      {E + "1K", {{1, 12}, {40, 12}}, {{41, 12}, {1, 11}}, {40, 12}},
      {E + "2K", {{1, 12}, {80, 12}}, {{1, 11}, {1, 13}}, {40, 12}},
      {E + "3J", {}, {{1, 1}, {40, 12}}, {40, 12}},
  };
  for (const Case& c : cases) {
    // Back to grey on black before filling: with the last case's red background still set, the
    // cells would hold 47h already and the colour check would prove nothing.
    Show(E + "0m");
    FillWith('x');
    Show(E + "12;40H" + E + "41m" + c.seq);
    for (auto [x, y] : c.cleared) {
      EXPECT_EQ(pc::CrtCell(x, y).ch, ' ') << c.seq.substr(1) << " at " << x << "," << y;
      EXPECT_EQ(Attr(x, y), 0x47) << c.seq.substr(1) << " at " << x << "," << y;
    }
    for (auto [x, y] : c.kept) EXPECT_EQ(pc::CrtCell(x, y).ch, 'x') << c.seq.substr(1) << " at " << x << "," << y;
    EXPECT_EQ(Cursor(), c.cursor) << c.seq.substr(1);
    EXPECT_EQ(pc::CrtCell(1, 25).ch, ' ') << "row 25 is not the BBS's";
  }
}

// The low four bits are the foreground (8 is bold), the next three the background, bit 7 is blink.
// ANSI and the PC swap red and blue: 31 gives 4 and 34 gives 1. Reverse swaps the colours but
// leaves bold in the foreground, so 32;44 (12h) becomes 21h and 1;7 gives 78h. Conceal draws the
// foreground in the background's colour: 43;8 gives 66h.
TEST_F(AnsiScreen, AttributesBecomePcColours) {
  struct Case {
    std::string seq;
    uint8_t attr;
  } cases[] = {
      {E + "0m", 0x07},           {E + "m", 0x07},            {E + "1;33m", 0x0E},
      {E + "31m", 0x04},          {E + "34m", 0x01},          {E + "36m", 0x03},
      {E + "44m", 0x17},          {E + "1;37;41m", 0x4F},     {E + "5m", 0x87},
      {E + "7m", 0x70},           {E + "1;7m", 0x78},         {E + "32;44;7m", 0x21},
      {E + "8m", 0x00},           {E + "43;8m", 0x66},        {E + "1;31m" + E + "22m", 0x04},
      {E + "5m" + E + "25m", 0x07}, {E + "7m" + E + "27m", 0x07}, {E + "8m" + E + "28m", 0x07},
      {E + "32;45m" + E + "39m", 0x57}, {E + "32;45m" + E + "49m", 0x02},
      {E + "1m" + E + "23;24;26m", 0x0F}, {E + "35;46;1;5m" + E + "0m", 0x07},
      {E + "1;30m", 0x08},        {E + "99;200m", 0x07},
  };
  for (const Case& c : cases) {
    Show(E + "0m" + c.seq + "Z");
    EXPECT_EQ(term::AnsiAttr(), c.attr) << c.seq.substr(1);
    // The cell just left of the cursor is the Z, which shows that the attribute reached the screen
    // as well as the terminal's state.
    EXPECT_EQ(Attr(pc::crt.curx - 1, pc::crt.cury), c.attr) << c.seq.substr(1);
  }
}

TEST_F(AnsiScreen, CursorPositionReportAnswersTheBbs) {
  Show(E + "12;40H" + E + "6n");
  EXPECT_EQ(term::AnsiTakeReply(), "\x1b[12;40R");
  EXPECT_EQ(term::AnsiTakeReply(), "");
  // The usual ANSI probe: as far down and right as it goes, then ask.
  Show(E + "255B" + E + "255C" + E + "6n" + E + "5n");
  EXPECT_EQ(term::AnsiTakeReply(), "\x1b[24;80R\x1b[0n");
  // Each answer here is 8 bytes, so 100000 requests would make 800000. The queue must stop at its
  // cap, yet fill to within 20 bytes of it.
  std::string flood;
  for (int i = 0; i < 100000; i++) flood += E + "6n";
  Show(flood);
  std::string r = term::AnsiTakeReply();
  EXPECT_LE(r.size(), term::ANSI_REPLYCAP);
  EXPECT_GT(r.size(), term::ANSI_REPLYCAP - 20);
}

TEST_F(AnsiScreen, WrapCanBeTurnedOffAndTheCursorHidden) {
  Show(std::string(85, 'a'));
  EXPECT_EQ(Cursor(), std::make_pair(6, 2));
  // Without wrap the cursor stays in column 80: c, d and e are all written there and e remains.
  Show(E + "?7l" + E + "5;1H" + std::string(79, 'b') + "cde");
  EXPECT_EQ(Row(5), std::string(79, 'b') + "e");
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(Cursor(), std::make_pair(80, 5));
  // The f replaces the e in column 80 and the cursor wraps at once, not when the next character
  // comes.
  Show(E + "?7h" + "f");
  EXPECT_EQ(Cursor(), std::make_pair(1, 6));
  EXPECT_TRUE(pc::crt.cursorvisible);
  Show(E + "?25l");
  EXPECT_FALSE(pc::crt.cursorvisible);
  Show(E + "?25h");
  EXPECT_TRUE(pc::crt.cursorvisible);
  Show(E + "?7;25l");  // both in one
  EXPECT_FALSE(pc::crt.cursorvisible);
  EXPECT_TRUE(pc::crt.nowrap);
}

TEST_F(AnsiScreen, TheBottomRowScrollsTheBbsScreenOnly) {
  pc::CrtPutCell(1, 25, pc::crtcell{'S', 0x70});  // the terminal's own line
  // The line feed on row 24 scrolls rows 1 to 24 up by one: "last" moves to row 23 and "new" is
  // written below it.
  Show("top" + E + "24;1H" + "last\r\nnew");
  EXPECT_EQ(Row(1), "");  // "top" scrolled away
  EXPECT_EQ(Row(23), "last");
  EXPECT_EQ(Row(24), "new");
  EXPECT_EQ(Row(25), "S");
  Show(E + "24;80H" + "z");  // the last cell scrolls, as on the PC
  EXPECT_EQ(Row(22), "last");
  EXPECT_EQ(Row(25), "S");
}

TEST_F(AnsiScreen, SequencesMayArriveInPieces) {
  std::string seq = E + "1;33;44m" + E + "3;5H" + "hi";
  // Both ends are included, so either piece may be empty and every split inside a sequence is
  // tried.
  for (size_t cut = 0; cut <= seq.size(); cut++) {
    term::AnsiReset(24);
    Show(seq.substr(0, cut));
    Show(seq.substr(cut));
    EXPECT_EQ(Row(3), "    hi") << cut;
    EXPECT_EQ(Attr(5, 3), 0x1E) << cut;
  }
}

TEST_F(AnsiScreen, SequencesNotOursAreTakenWholeAndIgnored) {
  // Several of these would show if their marker were overlooked: 1:2m as bold, <5m as blink, =1n
  // perhaps as an answer. The final b is text and must follow the a directly.
  Show("a" + E + "=255h" + E + "?1000h" + E + "2 q" + E + "1:2m" + E + ">0c" + E + "=1n" + E + "12;5r" + E + "<5mb");
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(term::AnsiAttr(), 0x07);
  EXPECT_EQ(term::AnsiTakeReply(), "");
  Show("\x1b" "c" "d");  // ESC and one byte
  EXPECT_EQ(Row(1), "abd");
  Show(E + "5\x9a");  // a byte no sequence holds ends it and is shown
  EXPECT_EQ(Row(1), "abd\x9a");
  // The unfinished 1 must be forgotten: if it still counted as bold, the e would be 0Ch and not
  // 04h.
  Show(E + "1\x1b[31m" + "e");  // an ESC inside starts a new sequence
  EXPECT_EQ(Attr(5, 1), 0x04);
  // The CR moves to column 1, then 3;4H still goes to row 3, column 4, and the e leaves the cursor
  // in column 5.
  Show(E + "3\r;4He");  // a control inside acts at once, the sequence goes on
  EXPECT_EQ(Cursor(), std::make_pair(5, 3));
}

TEST_F(AnsiScreen, AbsurdParametersNeverReachMemory) {
  std::string many = E;
  for (int i = 0; i < 500; i++) many += "1;";
  // The 44 is parameter 501, far behind the sixteen that are kept.
  many += "44m";
  Show(many);
  EXPECT_EQ(term::AnsiAttr(), 0x0F);  // the first sixteen count (bold); the colour came too late
  Show(E + std::string(3000, '9') + ";" + std::string(3000, '9') + "H");
  EXPECT_EQ(Cursor(), std::make_pair(80, 24));
  // Empty parameters count as 1, so the cursor goes home however many there are.
  Show(E + std::string(200000, ';') + "H");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  Show(E + "99999999999999999999n" + E + "99999999999999999999J" + E + "99999999999999999999m");
  EXPECT_EQ(term::AnsiTakeReply(), "");
}

TEST_F(AnsiScreen, RandomStreamsKeepTheCursorOnTheBbsScreen) {
  // The fixed seed gives the same streams in every run, so a failing round can be repeated.
  std::mt19937 rng(20261222);
  const std::string pieces[] = {"\x1b", "[", ";", "?", "7", "25", "h", "l", "A", "B", "C", "D", "H",
                                "J", "K", "m", "s", "u", "n", "6", "99999", "\r", "\n", "\b", "\t",
                                "\f", "x", "\xdb", "0", "2", "r", "S", "T", "L", "M", "@", "P",
                                "X", "b", "G", "`", "d", "E", "F", "33", "$p", "38;5;", "48;2;",
                                "\x1bP", "\x1b]", "\x1b\\", "\x1bM", "\x18", "c", "255"};
  // The terminal is not reset between rounds: a sequence cut off at the end of one goes on into
  // the next.
  for (int round = 0; round < 200; round++) {
    pc::CrtPutCell(1, 25, pc::crtcell{'S', 0x70});
    std::string s;
    int len = static_cast<int>(rng() % 400);
    for (int i = 0; i < len; i++) {
      // About one item in four is a raw byte; the others are fragments that often join into real
      // or nearly real sequences.
      if (rng() % 4 == 0) s += static_cast<char>(rng() & 0xFF);
      else s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
    Show(s);
    ASSERT_GE(pc::crt.curx, 1);
    ASSERT_LE(pc::crt.curx, 80);
    ASSERT_GE(pc::crt.cury, 1);
    ASSERT_LE(pc::crt.cury, 24) << "round " << round;
    ASSERT_EQ(pc::crt.cells.size(), 80u * 25);
    ASSERT_EQ(Row(25), "S") << "round " << round;
    ASSERT_LE(term::AnsiTakeReply().size(), term::ANSI_REPLYCAP);
  }
}

TEST_F(AnsiScreen, TextShownIsWhatTheKeyScriptAndTheLogSee) {
  char path[] = "/tmp/qbxansilogXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  pc::crt.logfd = fd;
  ASSERT_EQ(pc::KeyScriptLoad("<until Please activate NOW>k", "t"), "");
  Show("Please activ\r\nate NOW");  // a line end in between: not the text
  EXPECT_FALSE(pc::KeyPressed());
  Show("\r\nPlea" + E + "1;33mse " + E + "5mactivate " + E + "0mNOW\r\n");  // colours do not part it
  EXPECT_TRUE(pc::KeyPressed());
  // The log is detached before the file is closed, so that later output does not go to a closed
  // descriptor.
  pc::crt.logfd = -1;
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  close(fd);
  unlink(path);
  // The log holds the text and its line ends but none of the colour sequences.
  EXPECT_EQ(ss.str(), "Please activ\r\nate NOW\r\nPlease activate NOW\r\n");
}

TEST_F(AnsiScreen, ABbsMenuScreen) {
  std::ifstream f(QBX_SOURCE_DIR "/tests/term/fixtures/menu.ans", std::ios::binary);
  ASSERT_TRUE(f.good());
  std::stringstream ss;
  ss << f.rdbuf();
  Show(ss.str());
  // Box drawing in bright white on blue, the title in yellow inside it.
  EXPECT_EQ(pc::CrtCell(11, 2).ch, 0xC9);
  EXPECT_EQ(pc::CrtCell(12, 2).ch, 0xCD);
  EXPECT_EQ(pc::CrtCell(70, 2).ch, 0xBB);
  EXPECT_EQ(Attr(11, 2), 0x1F);
  EXPECT_EQ(pc::CrtCell(11, 3).ch, 0xBA);
  EXPECT_EQ(pc::CrtCell(70, 3).ch, 0xBA);
  // Index 10 of the row's text is column 11, the left edge of the box.
  EXPECT_EQ(Row(3).substr(10), "\xba" "             THE CHEESE CELLAR BBS  -  Node 1             \xba");
  EXPECT_EQ(Attr(30, 3), 0x1E);
  EXPECT_EQ(pc::CrtCell(11, 4).ch, 0xC8);
  EXPECT_EQ(pc::CrtCell(70, 4).ch, 0xBC);
  // The menu: key in bright white between cyan brackets, the text in green.
  EXPECT_EQ(Row(7), "              [D] Doors (Quibrix 93)");
  EXPECT_EQ(Attr(15, 7), 0x03);
  EXPECT_EQ(Attr(16, 7), 0x0F);
  EXPECT_EQ(Attr(19, 7), 0x02);
  EXPECT_EQ(Row(13), "              [G] Goodbye");
  EXPECT_EQ(pc::CrtCell(15, 16).ch, 0xB0);
  EXPECT_EQ(pc::CrtCell(18, 16).ch, 0xDB);
  EXPECT_EQ(Attr(15, 16), 0x01);
  // Glyphs 80h to 9Fh in columns 15 to 46: high bytes must appear as characters, not act as
  // controls.
  for (int i = 0; i < 32; i++) EXPECT_EQ(pc::CrtCell(15 + i, 18).ch, 0x80 + i);
  EXPECT_EQ(Row(21), "Your choice:");
  EXPECT_EQ(Attr(1, 21), 0x0A);
  EXPECT_EQ(Cursor(), std::make_pair(14, 21));
  // The file itself asks for the position; the answer is row 21, column 14, the cursor checked
  // above with the row first.
  EXPECT_EQ(term::AnsiTakeReply(), "\x1b[21;14R");
}

}  // namespace

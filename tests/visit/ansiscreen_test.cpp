// The caller's screen model of ANSI play: what a flush sends, read back
// through libvterm as the caller's terminal.
#include "display/ansiscreen.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "ansicaller.h"
#include "pc/cp437.h"

namespace ansitest {
namespace {

class AnsiScreen : public ::testing::Test {
 protected:
  void SetUp() override { AnsiScreenReset(); }
  void TearDown() override { AnsiScreenReset(); }

  // Sends the difference to the terminal; returns the bytes.
  std::string Flush() {
    std::string bytes = AnsiDiff();
    term.Feed(bytes);
    return bytes;
  }
  // Every cell of the terminal is the model's (a blank's foreground aside).
  void ExpectSame() {
    for (int y = 1; y <= ANSI_ROWS; y++)
      for (int x = 1; x <= ANSI_COLS; x++) {
        if (x == ANSI_COLS && y == ANSI_ROWS) continue;
        const ansicellrec& m = ansiscreen.cells[size_t((y - 1) * ANSI_COLS + x - 1)];
        const cell c = term.At(x, y);
        ASSERT_EQ(c.ch, m.ch) << x << "," << y << "\n" << term.Screen();
        ASSERT_EQ(c.back, (m.attr >> 4) & 7) << x << "," << y;
        if (m.ch != ' ') {
          ASSERT_EQ(c.fore, m.attr & 15) << x << "," << y;
        }
      }
    EXPECT_EQ(term.scrolled, 0);
  }
  vtscreen term;
};

// Only CSI H, J, m, B, C, D, CR and LF: what every ANSI-BBS terminal knows.
void ExpectPlainAnsi(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 27) {
      ASSERT_LT(i + 1, bytes.size());
      ASSERT_EQ(bytes[i + 1], '[');
      size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) j++;
      ASSERT_LT(j, bytes.size());
      EXPECT_NE(std::string("HJmBCD").find(bytes[j]), std::string::npos) << "CSI " << bytes.substr(i + 1, j - i);
      i = j;
    } else {
      EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)))
          << "byte " << int(c) << " at " << i;
    }
  }
}

TEST_F(AnsiScreen, TheFirstFlushClearsAndDrawsEverythingThenOnlyChangesGo) {
  AnsiFill(1, 1, 80, 24, 0xB1, 0x1B);  // a full screen, the last cell excepted
  AnsiText(3, 2, "Stored:12", 0x0E);
  std::string first = Flush();
  ExpectPlainAnsi(first);
  ExpectSame();
  EXPECT_EQ(first.substr(0, 14), "\x1b[0;37;40m\x1b[2J");
  EXPECT_EQ(Flush(), "") << "nothing changed, nothing sent";
  AnsiPut(40, 12, 'M', 0x1F);
  std::string step = Flush();
  ExpectSame();
  EXPECT_LE(step.size(), 16u) << step;
  AnsiForget();
  std::string again = Flush();
  ExpectSame();
  EXPECT_GT(again.size(), 1900u) << "forgotten: all of it again";
}

TEST_F(AnsiScreen, TheLastCellOfTheLastRowIsNeverWrittenSoNothingScrolls) {
  AnsiFill(1, 1, 80, 24, '#', 0x4F);
  AnsiPut(80, 24, '!', 0x07);
  Flush();
  ExpectSame();
  EXPECT_EQ(term.At(80, 24).ch, ' ');
  EXPECT_EQ(term.At(1, 1).ch, '#');
  EXPECT_EQ(term.scrolled, 0);
}

// Moves and colour changes take the cheapest way, whatever the layout: a
// table of drawings, each checked cell by cell and against a bound.
TEST_F(AnsiScreen, MovesAndColourChangesKeepTheTerminalEqualToTheModel) {
  struct step {
    int x, y;
    const char* text;
    uint8_t attr;
    size_t most;  // bytes the step may cost
  } steps[] = {
      {1, 1, "a", 0x07, 3000},   // the first flush
      {2, 1, "b", 0x07, 1},      // right after the cursor: the character alone
      {6, 1, "c", 0x07, 5},      // a gap on the row
      {1, 2, "d", 0x07, 3},      // the next row's start: CR LF
      {1, 20, "e", 0x0C, 16},    // far down, another colour (bright)
      {70, 3, "f", 0x04, 18},    // bright to dark: a reset
      {71, 3, "g", 0x14, 6},     // the background alone
      {79, 24, "h", 0x07, 18},   // the last cell that may be written
      {80, 23, "i", 0x70, 18},   // the right margin, then somewhere else
      {1, 24, "j", 0x07, 16},
      {5, 5, "", 0x07, 0},       // nothing
  };
  for (const step& s : steps) {
    AnsiText(s.x, s.y, s.text, s.attr);
    std::string bytes = Flush();
    ExpectPlainAnsi(bytes);
    ExpectSame();
    EXPECT_LE(bytes.size(), s.most) << s.x << "," << s.y << ": " << bytes;
  }
}

// Two changed cells with unchanged ones between them, of a colour of their
// own: whether the difference moves over them or rewrites them, they keep
// their characters and colours (also a blank's background).
TEST_F(AnsiScreen, UnchangedCellsOfAnotherColourBetweenTwoChangesKeepTheirColour) {
  struct gap {
    const char* between;
    uint8_t attr;
  } gaps[] = {{"x", 0x4E}, {"xy", 0x1F}, {"xyz", 0x0A}, {" ", 0x30}, {"\xb1", 0x07}, {"xyzzy", 0x4E}, {"  ", 0x50}};
  AnsiFill(1, 1, 79, 24, '.', 0x07);
  for (size_t i = 0; i < std::size(gaps); i++) AnsiText(10, 3 + 2 * static_cast<int>(i), gaps[i].between, gaps[i].attr);
  Flush();
  ExpectSame();
  for (size_t i = 0; i < std::size(gaps); i++) {
    const int y = 3 + 2 * static_cast<int>(i);
    const int after = 10 + static_cast<int>(std::string(gaps[i].between).size());
    AnsiPut(9, y, 'A', 0x2F);
    AnsiPut(after, y, 'B', 0x2F);
    const std::string bytes = Flush();
    ExpectSame();
    EXPECT_EQ(term.At(10, y).back, (gaps[i].attr >> 4) & 7) << gaps[i].between << ": " << bytes;
  }
}

TEST_F(AnsiScreen, BlanksNeedNoForegroundChange) {
  AnsiFill(1, 1, 79, 24, ' ', 0x17);
  Flush();
  AnsiFill(10, 5, 20, 5, ' ', 0x1E);  // same background, another foreground
  EXPECT_EQ(Flush(), "");
  ExpectSame();
}

// On a UTF-8 screen a line-drawing character takes three bytes: between two
// changed cells of a row the difference moves the cursor where rewriting the
// unchanged lines would cost more, and rewrites where that is cheaper, as
// on a CP437 screen.
TEST_F(AnsiScreen, OnAUtf8ScreenTheChoiceBetweenRewritingAndMovingCountsTheBytesThatGo) {
  struct {
    const char* name;
    bool utf8;
    std::string between;  // the unchanged cells between the two changes
    bool rewritten;
  } cases[] = {
      {"CP437 walls", false, "\xc4\xc4", true},
      {"UTF-8 walls", true, "\xc4\xc4", false},
      {"UTF-8 letters", true, "ab", true},
  };
  for (const auto& c : cases) {
    AnsiScreenReset();
    ansiscreen.utf8 = c.utf8;
    vtscreen screen(c.utf8 ? charset::utf8 : charset::cp437);
    AnsiText(10, 5, "x" + c.between + "y", 0x07);
    auto send = [&] {
      std::string bytes = AnsiDiff();
      std::string out;
      for (char ch : bytes) {
        if (c.utf8 && static_cast<unsigned char>(ch) >= 0x80)
          out += pc::Cp437ToUtf8(static_cast<uint8_t>(ch));
        else
          out += ch;
      }
      screen.Feed(out);
      return bytes;
    };
    send();
    AnsiPut(10, 5, 'X', 0x07);
    AnsiPut(13, 5, 'Y', 0x07);
    const std::string bytes = send();
    EXPECT_EQ(bytes.find(c.between) != std::string::npos, c.rewritten) << c.name;
    EXPECT_EQ(bytes.find("\x1b[2C") != std::string::npos, !c.rewritten) << c.name;
    EXPECT_EQ(screen.Row(5).substr(9, 4), "X" + c.between + "Y") << c.name;
  }
  EXPECT_EQ(AnsiCost("a\xc4\xdb"), 7u);  // still UTF-8 from the last case
  ansiscreen.utf8 = false;
  EXPECT_EQ(AnsiCost("a\xc4\xdb"), 3u);
}

}  // namespace
}  // namespace ansitest

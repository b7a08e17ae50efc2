#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/host/ttyconsole.h"

namespace {

using pc::host::TtyDecodeKey;

// The keys from a whole input, and the count of bytes the decoder would not take; leftover stays 0
// when everything was consumed.
struct Decoded {
  std::vector<uint8_t> keys;
  size_t leftover = 0;
};

// Decodes a whole input as the front-end does once the ESC timeout has passed.
Decoded DecodeAll(const std::string& in) {
  Decoded d;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in.data());
  size_t n = in.size();
  while (n > 0) {
    // The last argument says that the timeout is over, so the decoder has to settle an unfinished
    // sequence instead of asking for more.
    pc::host::ttykeys k = TtyDecodeKey(p, n, true);
    // used == 0 means no progress. Without the break the loop would run for ever on the same
    // bytes.
    if (k.used == 0) {
      d.leftover = n;
      break;
    }
    d.keys.insert(d.keys.end(), k.keys.begin(), k.keys.end());
    p += k.used;
    n -= k.used;
  }
  return d;
}

TEST(TtyKeys, TerminalSequencesBecomePcKeys) {
  // Extended keys are two bytes, 0 and then a scan code: Up is {0, 72}. Some inputs are split into
  // two literals because a hex escape takes every hex digit after it; "\x1b" "C" written as one
  // would be read as a single escape.
  struct Case {
    const char* in;
    std::vector<uint8_t> pc;
  } cases[] = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\b", {8}},
      {"\t", {9}},
      {"\x03", {3}},  // Ctrl-C is a key, not a signal
      {"\x1a", {26}},
      {"\x1b", {27}},
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOA", {0, 72}},  // application cursor keys
      {"\x1bOD", {0, 75}},
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1bOH", {0, 71}},
      {"\x1b[1~", {0, 71}},  // linux console Home/End
      {"\x1b[4~", {0, 79}},
      {"\x1b[7~", {0, 71}},  // rxvt
      {"\x1b[8~", {0, 79}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1bOP", {0, 59}},  // xterm F1..F4
      {"\x1bOS", {0, 62}},
      {"\x1b[11~", {0, 59}},  // vt220 F1..F10
      {"\x1b[15~", {0, 63}},
      {"\x1b[17~", {0, 64}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[[A", {0, 59}},  // linux console F1..F5
      {"\x1b[[E", {0, 63}},
      {"\x1b[Z", {0, 15}},  // Shift-Tab
      {"\x1b[1;5D", {0, 115}},  // Ctrl-Left
      {"\x1b[1;5C", {0, 116}},
      {"\x1b[5;5~", {0, 132}},  // Ctrl-PgUp
      {"\x1b[1;2P", {0, 84}},  // Shift-F1
      {"\x1b[15;3~", {0, 108}},  // Alt-F5
      {"\x1b[1;2A", {0, 72}},  // Shift-Up: the PC has no code of its own
      {"\x1bx", {0, 45}},  // Alt-X
      {"\x1bi", {0, 23}},  // Alt-I
      {"\x1b" "C", {0, 46}},  // Alt-C (shifted letters too)
      {"\x1bn", {0, 49}},
      {"\x1bm", {0, 50}},
      {"\x1b" "1", {0, 120}},
      {"\x1b" "0", {0, 129}},
      {"\x1bO", {0, 24}},  // Alt-O alone after the timeout
      {"\x1b\x1b", {27, 27}},
      {"\x1b[<0;10;5M", {}},  // a mouse report: no key
      {"\x1b[99~", {}},  // unknown: swallowed
      {"\x1b[?1;2c", {}},
      {"\xc3\xa9", {0x82}},  // UTF-8 é is CP437 82h
      {"\xe2\x94\x80", {0xC4}},
      {"\xe2\x82\xac", {}},  // no euro sign on the PC
      {"\xff", {}},
      {"\x1b[A\x1b[Bq", {0, 72, 0, 80, 'q'}},
  };
  for (const Case& c : cases) {
    Decoded d = DecodeAll(c.in);
    EXPECT_EQ(d.keys, c.pc) << "input " << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(d.leftover, 0u);
  }
}

TEST(TtyKeys, IncompleteSequencesWaitForMoreUntilTheTimeout) {
  // Each is the start of something longer; the last is two bytes of a three-byte UTF-8 character.
  // Before the timeout used must be 0, so that the caller keeps the bytes and tries again when
  // more arrive. After it the same bytes must make progress.
  const char* partial[] = {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x94"};
  for (const char* p : partial) {
    std::string s(p);
    EXPECT_EQ(TtyDecodeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false).used, 0u)
        << testing::PrintToString(s);
    EXPECT_GT(TtyDecodeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), true).used, 0u)
        << testing::PrintToString(s);
  }
  // After the timeout a lone ESC is the Esc key and the rest is typed as it stands.
  EXPECT_EQ(DecodeAll("\x1b[").keys, (std::vector<uint8_t>{27, '['}));
}

TEST(TtyKeys, SgrMouseReportsAreDecodedForTheDisplayCode) {
  // The fields are button, column and row; a final M is a press and a final m a release. The
  // report yields no keys, only the mouse fields.
  std::string s = "\x1b[<0;12;7M";
  pc::host::ttykeys k = TtyDecodeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false);
  EXPECT_EQ(k.used, s.size());
  EXPECT_TRUE(k.keys.empty());
  EXPECT_TRUE(k.mouse);
  EXPECT_EQ(k.mx, 12);
  EXPECT_EQ(k.my, 7);
  EXPECT_EQ(k.mbutton, 0);
  EXPECT_TRUE(k.mpress);
  s = "\x1b[<2;1;1m";
  k = TtyDecodeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false);
  EXPECT_TRUE(k.mouse);
  EXPECT_EQ(k.mbutton, 2);
  EXPECT_FALSE(k.mpress);
  // One field is missing. All the bytes must still be used up, or the tail would turn up as typed
  // characters.
  s = "\x1b[<0;5M";  // broken: no key, no report
  k = TtyDecodeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false);
  EXPECT_EQ(k.used, s.size());
  EXPECT_FALSE(k.mouse);
}

TEST(TtyKeys, RunawaySequenceIsSwallowedNotBuffered) {
  // The sequence never gets its final letter. Even without the timeout the decoder must give up
  // and use bytes, or a caller that waits for the end would collect input without limit.
  std::string s = "\x1b[" + std::string(100, '1');
  pc::host::ttykeys k = TtyDecodeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false);
  EXPECT_GT(k.used, 0u);
  EXPECT_TRUE(k.keys.empty());
}

// The low four bits are the foreground, the next three the background, and the top bit is blink.
// PC colours count blue as 1 and red as 4, while ANSI has them the other way round. So 0x1E is
// foreground 14, giving 93, on background 1, giving 44; 0x8C is blink, foreground 12, giving 91,
// and background 0, giving 40.
TEST(TtyColours, AttributesBecomeAnsiColours) {
  EXPECT_EQ(pc::host::TtyAttrSgr(0x07, pc::host::ttycolours::bright), "\x1b[0;37;40m");
  EXPECT_EQ(pc::host::TtyAttrSgr(0x1E, pc::host::ttycolours::bright), "\x1b[0;93;44m");  // yellow on blue
  EXPECT_EQ(pc::host::TtyAttrSgr(0x4F, pc::host::ttycolours::bright), "\x1b[0;97;41m");
  EXPECT_EQ(pc::host::TtyAttrSgr(0x06, pc::host::ttycolours::bright), "\x1b[0;33;40m");  // brown
  EXPECT_EQ(pc::host::TtyAttrSgr(0x31, pc::host::ttycolours::bright), "\x1b[0;34;46m");
  EXPECT_EQ(pc::host::TtyAttrSgr(0x8C, pc::host::ttycolours::bright), "\x1b[0;5;91;40m");  // blinking light red
  EXPECT_EQ(pc::host::TtyAttrSgr(0x06, pc::host::ttycolours::truecolor), "\x1b[0;38;2;170;85;0;48;2;0;0;0m");
}

// The arguments are the values of TERM and COLORTERM, either of which may be null. In bold mode a
// bright colour is sent as attribute 1 plus the normal colour, so 0x1E becomes 1;33;44 instead of
// 93;44.
TEST(TtyColours, LinuxConsoleGetsBoldForBrightAndCOLORTERMGetsTrueColour) {
  using pc::host::ttycolours;
  EXPECT_EQ(pc::host::TtyColoursFor("xterm-256color", nullptr), ttycolours::bright);
  EXPECT_EQ(pc::host::TtyColoursFor("linux", ""), ttycolours::bold);
  EXPECT_EQ(pc::host::TtyColoursFor("xterm", "truecolor"), ttycolours::truecolor);
  EXPECT_EQ(pc::host::TtyColoursFor(nullptr, nullptr), ttycolours::bright);
  EXPECT_EQ(pc::host::TtyAttrSgr(0x1E, ttycolours::bold), "\x1b[0;1;33;44m");
  EXPECT_EQ(pc::host::TtyAttrSgr(0x07, ttycolours::bold), "\x1b[0;37;40m");
}

// The arguments are the screen row, the screen's height and the terminal's height; the result is a
// terminal row counted from 1, or 0 for a row that is not shown. With 50 rows on 25, rows 1 to 24
// stay in place, row 50 takes terminal row 25, and rows 25 to 49 give 0.
TEST(TtyRows, TallScreenKeepsItsStatusRowOnTheLastTerminalRow) {
  EXPECT_EQ(pc::host::TtyRowFor(5, 25, 40), 5);
  EXPECT_EQ(pc::host::TtyRowFor(25, 25, 25), 25);
  EXPECT_EQ(pc::host::TtyRowFor(50, 50, 25), 25);
  EXPECT_EQ(pc::host::TtyRowFor(24, 50, 25), 24);
  EXPECT_EQ(pc::host::TtyRowFor(25, 50, 25), 0);
  EXPECT_EQ(pc::host::TtyRowFor(49, 50, 25), 0);
  EXPECT_EQ(pc::host::TtyRowFor(0, 25, 25), 0);
}

// Each test gets a new fixture object and so a fresh paint record.
struct TtyPaintTest : ::testing::Test {
  void SetUp() override { pc::CrtReset(); }
  void TearDown() override { pc::CrtReset(); }
  pc::host::ttypaintrec p;
};

TEST_F(TtyPaintTest, FullPaintShowsCp437AsUtf8AndPlacesTheCursor) {
  pc::TextColor(15);
  pc::TextBackground(1);
  // Foreground 15 on background 1 gives 97 and 44 in the output. The four characters leave the
  // cursor in column 5, which the last 12 bytes must show: six for the move and six for making the
  // cursor visible.
  pc::CrtWrite("\xC9\xCD\xBB\x01");
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;97;44m\u2554\u2550\u2557\u263A"), std::string::npos);
  // The cursor ends after the text, shown.
  EXPECT_EQ(out.substr(out.size() - 12), "\x1b[1;5H\x1b[?25h");
  EXPECT_EQ(pc::host::TtyPaint(p, pc::crt, 80, 25, false), "");  // nothing changed, nothing written
}

TEST_F(TtyPaintTest, FullRepaintShowsTheCursorAgainWhateverItBelievedBefore) {
  pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  // A graphics renderer hid the cursor behind the record's back; the way back to text is a full repaint.
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
}

TEST_F(TtyPaintTest, RepaintWritesOnlyTheChangedCells) {
  pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  // GotoXY takes column then row, but the terminal's sequence has row then column, so (40, 12)
  // appears as 12;40.
  pc::GotoXY(40, 12);
  pc::CrtWrite("Z");
  // Puts the cursor back in a known place, so that the whole output can be compared exactly: one
  // move, one character, one move back.
  pc::GotoXY(1, 1);
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, false);
  EXPECT_EQ(out, "\x1b[12;40HZ\x1b[1;1H");
  pc::crt.cursorvisible = false;
  EXPECT_EQ(pc::host::TtyPaint(p, pc::crt, 80, 25, false), "\x1b[?25l");
}

TEST_F(TtyPaintTest, AdjacentChangesNeedNoCursorMovesAndAttributeChangesAreSent) {
  pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  // No colour sequence is wanted before "ab", as the terminal is still in the attribute left by
  // the first paint. Only "c" changes it: colour 12 becomes 91.
  pc::GotoXY(3, 2);
  pc::CrtWrite("ab");
  pc::TextColor(12);
  pc::CrtWrite("c");
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, false);
  EXPECT_NE(out.find("\x1b[2;3Hab\x1b[0;91;40mc"), std::string::npos) << testing::PrintToString(out);
}

TEST_F(TtyPaintTest, ShortUnchangedGapsAreWrittenOverNotJumped) {
  pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  // The spaces match the blank screen, so these cells have not changed. They must be written all
  // the same, since one blank is shorter than a cursor move. In the next text nine blanks lie
  // between the letters, and there the move to column 11 is wanted instead.
  pc::CrtWrite("Please enter your name");
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, false);
  EXPECT_NE(out.find("Please enter your name"), std::string::npos) << testing::PrintToString(out);
  pc::GotoXY(1, 3);
  pc::CrtWrite("a         b");  // a long gap is jumped
  out = pc::host::TtyPaint(p, pc::crt, 80, 25, false);
  EXPECT_NE(out.find("a\x1b[3;11Hb"), std::string::npos) << testing::PrintToString(out);
}

TEST_F(TtyPaintTest, FiftyRowModeOnA25RowTerminalShowsTheStatusRow) {
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  pc::GotoXY(1, 50);
  pc::CrtWrite("STATUS");
  // Row 30 has no place on a 25-row terminal. Writing here last also leaves the cursor on that
  // row, which is why the paint must hide it.
  pc::GotoXY(1, 30);
  pc::CrtWrite("hidden");
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  EXPECT_NE(out.find("STATUS"), std::string::npos);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[26;"), std::string::npos);  // nothing below the terminal's last row
  // The cursor on a row the terminal cannot show is hidden.
  EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  // The paint below is not asked to be full; it has to notice by itself that the screen's height
  // has changed.
  pc::TextMode(pc::CO80);  // back to 25 rows: a full repaint
  EXPECT_NE(pc::host::TtyPaint(p, pc::crt, 80, 25, false).find("\x1b[2J"), std::string::npos);
}

TEST_F(TtyPaintTest, ScrollingMovesTheRegionInsteadOfRepaintingIt) {
  // The last line has no line end, so the text fills all 25 rows without scrolling.
  for (int i = 1; i <= 25; i++) pc::CrtWrite("line " + std::to_string(i) + (i < 25 ? "\r\n" : ""));
  pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  // The count tells the painter how many lines have scrolled since the last paint, so it has to
  // start from zero once that paint is done.
  pc::crt.scrolled.count = 0;
  pc::CrtWrite("\r\nnew A\r\nnew B");
  ASSERT_EQ(pc::crt.scrolled.count, 2);
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, false);
  // Sets the scroll region to rows 1 to 25, moves it up by two lines and then resets the region.
  EXPECT_NE(out.find("\x1b[1;25r\x1b[2S\x1b[r"), std::string::npos) << testing::PrintToString(out);
  EXPECT_EQ(out.find("line 3"), std::string::npos);  // moved by the terminal, not repainted
  EXPECT_NE(out.find("new A"), std::string::npos);
  EXPECT_LT(out.size(), 300u);
  // That scroll has been painted, so its count must go before the next paint. The empty output
  // then shows that the record was moved along with the terminal's lines.
  pc::crt.scrolled.count = 0;
  // What the record believes the terminal shows is the screen itself.
  EXPECT_EQ(pc::host::TtyPaint(p, pc::crt, 80, 25, false), "");
}

TEST_F(TtyPaintTest, ScrollInANarrowWindowIsPaintedCellByCell) {
  pc::host::TtyPaint(p, pc::crt, 80, 25, true);
  pc::crt.scrolled.count = 0;
  // Columns 10 to 20, rows 1 to 5: the sixth line scrolls the window once. A terminal's scroll
  // region set by rows spans the full width, so it would also move text beside the window. The
  // count of -1 marks a scroll that cannot be done that way, and "f" must be painted at row 5,
  // column 10.
  pc::Window(10, 1, 20, 5);
  pc::CrtWrite("a\r\nb\r\nc\r\nd\r\ne\r\nf");
  EXPECT_EQ(pc::crt.scrolled.count, -1);
  std::string out = pc::host::TtyPaint(p, pc::crt, 80, 25, false);
  EXPECT_EQ(out.find("r\x1b["), std::string::npos);
  EXPECT_NE(out.find("\x1b[5;10Hf"), std::string::npos) << testing::PrintToString(out);
}

TEST_F(TtyPaintTest, NarrowTerminalIsClippedNotWrapped) {
  // Fills the row to its last column; a run of more than 40 would wrap onto the next row of the
  // narrow terminal.
  pc::CrtWrite(std::string(80, 'x'));
  std::string out = pc::host::TtyPaint(p, pc::crt, 40, 25, true);
  EXPECT_NE(out.find(std::string(40, 'x')), std::string::npos);
  EXPECT_EQ(out.find(std::string(41, 'x')), std::string::npos);
}

}  // namespace

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "pc/host/console.h"
#include "pc/clock.h"
#include "pc/idle.h"

namespace {

// Everything the terminal side has received so far.
std::string Drain(int master) {
  // Collects until the line has been quiet for 50 ms or reading fails, as it can once the other
  // end is closed. Calling it also discards old output, so that a later call returns only what
  // came after.
  std::string s;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    char buf[4096];
    ssize_t r = read(master, buf, sizeof buf);
    if (r <= 0) break;
    s.append(buf, static_cast<size_t>(r));
  }
  return s;
}

struct TtyOnPty : ::testing::Test {
  void SetUp() override {
    pc::CrtReset();
    // A graphics mode that an earlier test left in the BIOS would be drawn as
    // a picture instead of the text these tests read.
    pc::BiosReset();
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(slave, TIOCSWINSZ, &ws);
    tcgetattr(slave, &before);
  }
  void TearDown() override {
    pc::crt.frontend = nullptr;
    delete fe;
    close(master);
    pc::CrtReset();
  }
  int master = -1, slave = -1;
  struct termios before {};
  pc::crtfrontend* fe = nullptr;
};

TEST_F(TtyOnPty, TakesTheTerminalRawAndGivesItBackAsItWas) {
  // The terminal must start in line mode, or the check for raw mode would prove nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  // A descriptor of the test's own, so the settings can still be read after the front-end is gone.
  int dup = ::dup(slave);
  fe = pc::host::MakeTtyFrontendOn(slave);
  fe->changed();
  struct termios raw {};
  tcgetattr(dup, &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  // With ICRNL on, Enter would arrive as 10 instead of 13.
  EXPECT_FALSE(raw.c_iflag & ICRNL);
  // Read before the delete, so that the second Drain holds only what the front-end sends as it
  // gives the terminal back.
  std::string in = Drain(master);
  EXPECT_NE(in.find("\x1b[2J"), std::string::npos);
  delete fe;
  fe = nullptr;
  struct termios after {};
  tcgetattr(dup, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  std::string out = Drain(master);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?7h"), std::string::npos);  // line wrap back on
  EXPECT_NE(out.find("\x1b[25;1H\r\n"), std::string::npos);  // the shell goes on below the screen
  close(dup);
}

TEST_F(TtyOnPty, DrawsTheConsoleAndTurnsTypedSequencesIntoPcKeys) {
  fe = pc::host::MakeTtyFrontendOn(slave);
  // Once installed here, the front-end draws what CrtWrite puts on the screen and supplies the
  // bytes for KeyPressed and ReadKey.
  pc::crt.frontend = fe;
  Drain(master);
  pc::CrtWrite("\xDB\xFE ok");
  std::string shown = Drain(master);
  EXPECT_NE(shown.find("\u2588\u25A0 ok"), std::string::npos) << testing::PrintToString(shown);
  // Up, x, Alt-Q and Enter without a pause make six bytes: 0 72, 'x', 0 16, 13. The ESC before q
  // must be joined to it and not come out as the Esc key.
  std::string typed = "\x1b[Ax\x1bq\r";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::vector<uint8_t> got;
  // The bytes may arrive over several waits, so this polls until all six are there, with a limit
  // of 100 turns to keep a failure from hanging the test.
  for (int i = 0; i < 100 && got.size() < 6; i++) {
    pc::IdleWait(20);
    while (pc::KeyPressed()) got.push_back(pc::ReadKey());
  }
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 72, 'x', 0, 16, 13}));
  // A lone ESC becomes the Esc key once the timeout has passed.
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  got.clear();
  for (int i = 0; i < 100 && got.empty(); i++) {
    pc::IdleWait(20);
    while (pc::KeyPressed()) got.push_back(pc::ReadKey());
  }
  EXPECT_EQ(got, (std::vector<uint8_t>{27}));
}

TEST_F(TtyOnPty, HungUpTerminalDoesNotKeepWaitsAwake) {
  fe = pc::host::MakeTtyFrontendOn(slave);
  pc::crt.frontend = fe;
  Drain(master);
  // Closing the master hangs up the slave, which poll then reports as ready every time. A wait
  // that still included it would return at once.
  close(master);
  master = open("/dev/null", O_RDONLY);  // so TearDown has something to close
  pc::KeyPressed();  // notices the hang-up
  pc::ClockSetReal();
  pc::IdleWait(0);  // takes any wake-up left over from keys pushed earlier
  auto t0 = std::chrono::steady_clock::now();
  pc::IdleWait(100);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // A little under the 100 ms asked for, to leave room for timer rounding, yet far above an
  // immediate return.
  EXPECT_GE(ms, 80);  // slept: the dead terminal is no longer a ready source
}

}  // namespace

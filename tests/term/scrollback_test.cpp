// The scrollback: its store of fixed size, and its viewer over a BBS that
// scrolled 5,000 lines, with the line left waiting while it is up.
#include "term/scrollback.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/crt.h"
#include "term/ansi.h"
#include "term/overlay.h"
#include "term/statusask.h"
#include "term/termhelp.h"
#include "termmodefixture.h"

namespace {

using termmodetest::E;
using termmodetest::TermMode;

std::string Num(int n) {
  std::string s = std::to_string(n);
  return std::string(4 - s.size(), '0') + s;
}

pc::crtcell RowOf(const std::string& text, std::vector<pc::crtcell>& row) {
  row.assign(pc::CRT_COLS, pc::crtcell{' ', 7});
  for (size_t i = 0; i < text.size(); i++) row[i].ch = static_cast<uint8_t>(text[i]);
  return row[0];
}

TEST(ScrollbackStore, TheLastRowsAreKeptInMemoryOfOneSize) {
  ScrollbackReset();
  std::vector<pc::crtcell> row;
  RowOf("row 1", row);
  ScrollbackKeep(row.data());
  const pc::crtcell* ring = scrollback.ring.data();
  const size_t size = scrollback.ring.size();
  for (int i = 2; i <= 5000; i++) {
    RowOf("row " + std::to_string(i), row);
    ScrollbackKeep(row.data());
  }
  EXPECT_EQ(scrollback.kept, 5000u);
  EXPECT_EQ(scrollback.count, SCROLLBACK_LINES);
  EXPECT_EQ(ScrollbackRowText(0), "row 3001");
  EXPECT_EQ(ScrollbackRowText(1), "row 3002");
  EXPECT_EQ(ScrollbackRowText(SCROLLBACK_LINES - 1), "row 5000");
  EXPECT_EQ(scrollback.ring.data(), ring) << "the ring is taken once";
  EXPECT_EQ(scrollback.ring.size(), size);
  EXPECT_EQ(size, SCROLLBACK_LINES * pc::CRT_COLS);
  ScrollbackReset();
}

struct Scrollback : TermMode {
  void SetUp() override {
    TermMode::SetUp();
    pc::ClockSetManual(12, 0, 0);
    TermSessionOpen();
  }
  void TearDown() override {
    OverlayReset();
    TermMode::TearDown();
  }
  static void Key(uint8_t ascii, uint8_t scan = 0) {
    pc::crt.keys.push_back(ascii);
    if (ascii == 0) pc::crt.keys.push_back(scan);
  }
  // Runs passes until done (bounded); false when the session ended.
  static bool PassUntil(const std::function<bool()>& done, int most = 20000) {
    for (int i = 0; i < most && !done(); i++)
      if (!TermPass(0)) return false;
    return done();
  }
  static bool OnScreen(const std::string& text) { return Screen().find(text) != std::string::npos; }
  // The BBS scrolls lines 0001..5000 (every tenth in yellow) past the terminal.
  void Scroll5000() {
    std::thread bbsside([this] {
      std::string all;
      for (int i = 1; i <= 5000; i++)
        all += (i % 10 == 0 ? E + "1;33m" : E + "0m") + "line " + Num(i) + "\r\n";
      BbsSends(all);
    });
    ASSERT_TRUE(PassUntil([] { return pc::CrtRowText(23) == "line 5000"; }));
    bbsside.join();
  }
};

TEST_F(Scrollback, WhatScrolledOffIsReadBackWithTheArrowAndPageKeys) {
  Scroll5000();
  // Rows 1-23 show 4978-5000; 1-4977 scrolled off, of which the last 2,000 are kept.
  EXPECT_EQ(pc::CrtRowText(1), "line 4978");
  ASSERT_EQ(scrollback.count, SCROLLBACK_LINES);
  EXPECT_EQ(ScrollbackRowText(0), "line 2978");
  Key(0, TERM_KEY_SCROLLBACK);
  ASSERT_TRUE(TermPass(0));
  ASSERT_EQ(overlay.kind, overlaykind::scrollback);
  // One page up from the BBS's screen.
  EXPECT_EQ(pc::CrtRowText(1), "line 4954");
  EXPECT_EQ(pc::CrtRowText(24), "line 4977");
  EXPECT_EQ(pc::CrtCell(1, 24 - 7).attr, 0x0E) << "line 4970 keeps its colour";
  EXPECT_NE(pc::CrtRowText(25).find("Scrollback"), std::string::npos) << pc::CrtRowText(25);
  struct Step {
    uint8_t scan;
    const char* top;
  } steps[] = {
      {72, "line 4953"},  // Up
      {73, "line 4929"},  // PgUp
      {71, "line 2978"},  // Home: the oldest row kept
      {72, "line 2978"},  // Up at the oldest: stays
      {80, "line 2979"},  // Down
      {81, "line 3003"},  // PgDn
      {79, "line 4978"},  // End: the BBS's own screen
      {80, "line 4978"},  // Down at the bottom: stays
      {72, "line 4977"},
  };
  for (const Step& s : steps) {
    Key(0, s.scan);
    ASSERT_TRUE(TermPass(0));
    EXPECT_EQ(pc::CrtRowText(1), s.top) << "after scan " << int(s.scan);
    EXPECT_EQ(overlay.kind, overlaykind::scrollback);
  }
  // What the BBS sends meanwhile waits on the line, and is shown after the return.
  BbsSends("Late news\r\n");
  qbxtest::PumpUntil([] { return pc::host::LineAvail() > 0; });
  for (int i = 0; i < 50; i++) ASSERT_TRUE(TermPass(0));
  EXPECT_FALSE(OnScreen("Late news"));
  EXPECT_EQ(pc::CrtRowText(1), "line 4977");
  Key(27);  // ESC returns
  ASSERT_TRUE(TermPass(0));
  EXPECT_EQ(overlay.kind, overlaykind::none);
  ASSERT_TRUE(PassUntil([] { return OnScreen("Late news"); }));
  EXPECT_EQ(pc::CrtRowText(22), "line 5000");
  EXPECT_EQ(pc::CrtRowText(23), "Late news");
  EXPECT_EQ(BbsReads(), "") << "the viewer's keys never reach the BBS";
  EXPECT_NE(pc::CrtRowText(25).find("Alt-Z Help"), std::string::npos) << pc::CrtRowText(25);
}

// Rows that leave the screen at the top are kept however the BBS scrolls;
// rows that leave a scrolling region below the top row stay on the screen's
// other rows and are not.
TEST_F(Scrollback, RowsLeavingTheTopOfTheScreenAreKeptHoweverTheBbsScrolls) {
  struct Case {
    const char* what;
    std::string sends;
    std::vector<std::string> kept;
  } cases[] = {
      {"line feeds", "one\r\n" + std::string(23, '\n') + "x", {"one"}},
      {"scroll up", E + "Hone" + E + "2;1Htwo" + E + "2S", {"one", "two"}},
      {"a region from the top", E + "1;10r" + E + "Hone" + E + "10;1H\n\n", {"one", ""}},
      {"a region below the top", E + "5;10r" + E + "5;1Hfive" + E + "10;1H\n\n" + E + "3S", {}},
      {"scroll down", E + "Hone" + E + "2T", {}},
  };
  for (const Case& c : cases) {
    ScrollbackReset();
    term::AnsiReset(24);
    BbsSends(c.sends + "\x07");
    const int bells = pc::crt.bells;
    ASSERT_TRUE(PassUntil([bells] { return pc::crt.bells > bells; })) << c.what;
    std::vector<std::string> kept;
    for (size_t i = 0; i < scrollback.count; i++) kept.push_back(ScrollbackRowText(i));
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST_F(Scrollback, AnyOtherKeyReturnsToTheScreenAsItWas) {
  BbsSends(E + "2J" + E + "5;10HHere" + E + "1;1H" + "Top");
  ASSERT_TRUE(PassUntil([] { return OnScreen("Here"); }));
  const std::vector<pc::crtcell> before(pc::crt.cells.begin(), pc::crt.cells.begin() + 24 * pc::CRT_COLS);
  const int x = pc::crt.curx, y = pc::crt.cury;
  for (uint8_t key : {uint8_t('q'), uint8_t(13), uint8_t(27), uint8_t(' ')}) {
    Key(0, TERM_KEY_SCROLLBACK);
    ASSERT_TRUE(TermPass(0));
    ASSERT_EQ(overlay.kind, overlaykind::scrollback);
    EXPECT_NE(pc::CrtRowText(25).find("nothing has scrolled off"), std::string::npos) << pc::CrtRowText(25);
    Key(key);
    ASSERT_TRUE(TermPass(0));
    EXPECT_EQ(overlay.kind, overlaykind::none) << int(key);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), pc::crt.cells.begin(),
                           [](const pc::crtcell& a, const pc::crtcell& b) { return a.ch == b.ch && a.attr == b.attr; }))
        << int(key);
    EXPECT_EQ(pc::crt.curx, x);
    EXPECT_EQ(pc::crt.cury, y);
    EXPECT_TRUE(pc::crt.cursorvisible);
  }
  EXPECT_EQ(BbsReads(), "");
}

// While the viewer holds the line, a BBS that keeps sending fills the line's
// buffer and then waits; the terminal's waits are the idle ones (four a
// second), not woken by what is waiting, until the caller returns.
TEST_F(Scrollback, AFloodingBbsDoesNotKeepTheViewerAwake) {
  Key(0, TERM_KEY_SCROLLBACK);
  ASSERT_TRUE(TermPass(0));
  std::thread bbsside([this] {
    const std::string chunk(4096, 'x');
    pollfd p{bbs, POLLOUT, 0};
    // Until nothing more goes: the line's buffer and both sockets' are full.
    for (int i = 0; i < 1000 && poll(&p, 1, 200) > 0; i++)
      if (write(bbs, chunk.data(), chunk.size()) <= 0) break;
  });
  // The line's buffer fills (the sockets' fill behind it and the BBS stops).
  ASSERT_GE(qbxtest::PumpUntil([] { return pc::host::LineAvail() == pc::host::LINE_RXCAP; }, 100000), 0);
  bbsside.join();
  // A timer always due a wait ahead: each wait moves the manual clock on by
  // what it asked for unless the line woke it, and never sleeps.
  const int timer = pc::IdleAddTimer([]() -> int64_t { return pc::ClockMs() + 250; });
  int passes = 0;
  const int64_t from = pc::ClockMs();
  while (pc::ClockMs() - from < 60000 && passes < 100000) {
    ASSERT_TRUE(TermPass(250));
    passes++;
  }
  pc::IdleRemoveTimer(timer);
  EXPECT_EQ(overlay.kind, overlaykind::scrollback);
  EXPECT_EQ(passes, 240) << "a minute of waits at 250 ms, none woken by the waiting line";
  Key(27);
  ASSERT_TRUE(TermPass(0));
  EXPECT_TRUE(PassUntil([] { return pc::host::LineAvail() == 0 && pc::CrtRowText(1).find('x') != std::string::npos; }));
}

// Each of the terminal's own screens, and the question on the status line:
// a hot key acts from there, after giving the BBS's screen back.
TEST_F(Scrollback, HotKeysActFromTheTerminalsOwnScreens) {
  BbsSends("Main menu\r\n");
  ASSERT_TRUE(PassUntil([] { return OnScreen("Main menu"); }));
  struct Case {
    uint8_t open;  // the key that opens a screen or a question
    uint8_t then;  // a hot key pressed there
    overlaykind after;
    bool capturing, leaves;
  } cases[] = {
      {TERM_KEY_SCROLLBACK, TERM_KEY_HELP, overlaykind::help, false, false},
      {TERM_KEY_SCROLLBACK, TERM_KEY_SCROLLBACK, overlaykind::none, false, false},
      {TERM_KEY_HELP, TERM_KEY_SCROLLBACK, overlaykind::scrollback, false, false},
      {TERM_KEY_HELP, TERM_KEY_HELP, overlaykind::none, false, false},
      {TERM_KEY_SCROLLBACK, TERM_KEY_CAPTURE, overlaykind::none, true, false},
      {TERM_KEY_HELP, TERM_KEY_AUTO, overlaykind::none, false, false},
      {TERM_KEY_UPLOAD, TERM_KEY_HELP, overlaykind::help, false, false},
      {TERM_KEY_SCROLLBACK, TERM_KEY_LEAVE, overlaykind::none, false, true},
      {TERM_KEY_HELP, TERM_KEY_LEAVE, overlaykind::none, false, true},
      {TERM_KEY_UPLOAD, TERM_KEY_LEAVE, overlaykind::none, false, true},
  };
  for (const Case& c : cases) {
    qbxtest::ScratchDir here;
    termmode.leave = false;
    const bool autowas = termmode.autoactivate;
    Key(0, c.open);
    ASSERT_TRUE(TermPass(0));
    Key(0, c.then);
    EXPECT_EQ(TermPass(0), !c.leaves) << int(c.open) << " then " << int(c.then);
    EXPECT_EQ(overlay.kind, c.after) << int(c.open) << " then " << int(c.then);
    EXPECT_EQ(capture.on, c.capturing) << int(c.open) << " then " << int(c.then);
    EXPECT_FALSE(StatusAsking());
    if (c.then == TERM_KEY_AUTO) {
      EXPECT_NE(termmode.autoactivate, autowas);
    }
    if (c.after == overlaykind::none) {
      EXPECT_TRUE(OnScreen("Main menu")) << Screen();
    }
    CaptureReset();
    OverlayClose();
    TermDrawStatus();
  }
  EXPECT_EQ(BbsReads(), "");
}

TEST_F(Scrollback, TheHelpListsEveryHotKeyOnOneScreen) {
  Key(0, TERM_KEY_HELP);
  ASSERT_TRUE(TermPass(0));
  ASSERT_EQ(overlay.kind, overlaykind::help);
  const std::string screen = Screen();
  for (const char* k : {"Alt-A", "Alt-O", "Alt-H", "Alt-R", "Alt-X", "Alt-B", "Alt-C", "Alt-U", "Alt-Z"})
    EXPECT_NE(screen.find(std::string("    ") + k + "   "), std::string::npos) << k << " in:\n" << screen;
  EXPECT_LE(TermHelpLines().size(), 24u) << "one screen";
  for (const std::string& l : TermHelpLines()) EXPECT_LE(l.size(), 80u) << l;
  Key('x');
  ASSERT_TRUE(TermPass(0));
  EXPECT_EQ(overlay.kind, overlaykind::none);
  EXPECT_EQ(BbsReads(), "");
}

}  // namespace

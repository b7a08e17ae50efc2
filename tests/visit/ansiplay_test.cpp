// ANSI play's key source and screen upkeep on a caller's line whose bytes
// arrive at set times of the PC clock, with either serial driver: the
// backlog rule, Ctrl-L, the repaints after a sysop's action or dropped
// output, and the console's copy of the caller's screen.
#include "visit/ansiplay.h"
#include "visit/ansitexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "comm/portswitch.h"
#include "display/ansiscreen.h"
#include "door/doorinit.h"
#include "door/doorrec.h"
#include "door/iotest.h"
#include "display/ansiview.h"
#include "game/gamestate.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "game/localscreen.h"
#include "game/play.h"
#include "pc/crt.h"
#include "support/scriptedline.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes Bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

class AnsiPlayKeys : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    qbxtest::DoorTestReset();
    door.localmode = false;
    door.comport = 1;
    door.timelimit = 60;
    door.logonhour = 12;
    door.charset = CHARSET_CP437;  // no probe: the scripted line never answers one
    AnsiPlayReset();
    line = std::make_unique<qbxtest::scriptedline>(GetParam());
    ASSERT_TRUE(portswitch.portopened);
    AnsiPlayStart();
    // The manual clock's waits jump ahead instead of sleeping.
    timer = pc::IdleAddTimer([] { return pc::ClockMs() + 50; });
  }
  void TearDown() override {
    pc::IdleRemoveTimer(timer);
    line.reset();
    LocalScreenReset();
    AnsiScreenReset();
    AnsiPlayReset();
    DoorStateReset();
    pc::StopClear();
  }
  // Every key the source gives, as play's wait takes them (a poll, and a
  // sleep when it had none), until the line has nothing more.
  std::vector<int> AllKeys() {
    std::vector<int> keys;
    for (int idle = 0; idle < 3 && keys.size() < 100;) {
      const int k = AnsiPollKey();
      if (k >= 0) {
        keys.push_back(k);
        idle = 0;
      } else {
        AnsiIdle(250);
        if (line->script.empty()) idle++;
      }
    }
    return keys;
  }
  // What reached the caller (the drivers' output moves while the door sleeps).
  std::string Sent() {
    pc::IdleWait(10);
    return std::string(line->sent.begin(), line->sent.end());
  }
  void ClearSent() {
    Sent();
    line->sent.clear();
  }
  std::unique_ptr<qbxtest::scriptedline> line;
  int timer = -1;
};

TEST_P(AnsiPlayKeys, OfABacklogAtMostFourKeysArePlayedAndTheRestDropped) {
  struct {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"three keys", "668", {'6', '6', '8'}},
      {"a paste", std::string(3000, '6'), {'6', '6', '6', '6'}},
      {"a flood of arrows", [] {
         std::string s;
         for (int i = 0; i < 600; i++) s += "\x1b[C";
         return s;
       }(), {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}},
      {"sequences that are no key", "\x1b[15~\x1b[?1h\x1bOP2", {'2'}},
  };
  for (const auto& c : cases) {
    AnsiPlayReset();
    line->Arrive(0, Bytes(c.bytes));
    EXPECT_EQ(AllKeys(), c.keys) << c.name;
    EXPECT_TRUE(line->script.empty() || line->script.front().bytes.empty()) << c.name << ": all of it was read";
  }
  // Keys that come one at a time, each after the one before was taken, all count.
  AnsiPlayReset();
  std::vector<int> got;
  for (int i = 0; i < 10; i++) {
    line->Arrive(0, Bytes("\x1bOD"));
    AnsiIdle(250);
    got.push_back(AnsiPollKey());
  }
  EXPECT_EQ(got, std::vector<int>(10, KEY_LEFT));
}

TEST_P(AnsiPlayKeys, AnEscapeSequenceSplitOnTheLineIsOneKeyAndALoneEscIsAKey) {
  line->Arrive(0, Bytes("\x1b"));
  line->Arrive(5, Bytes("[B"));
  EXPECT_EQ(AllKeys(), std::vector<int>{KEY_DOWN});
  line->Arrive(0, Bytes("\x1b"));
  EXPECT_EQ(AllKeys(), std::vector<int>{27});
  line->Arrive(0, Bytes("\x1b["));  // a sequence left unfinished is dropped
  EXPECT_EQ(AllKeys(), std::vector<int>{});
  line->Arrive(0, Bytes("8"));
  EXPECT_EQ(AllKeys(), std::vector<int>{'8'});
}

TEST_P(AnsiPlayKeys, CtrlLAndASysopsActionAndDroppedOutputRepaintTheWholeScreen) {
  AnsiText(5, 5, "cheese", 0x1E);
  AnsiPollKey();
  ASSERT_NE(Sent().find("cheese"), std::string::npos);
  struct {
    const char* name;
    void (*what)(qbxtest::scriptedline&);
  } cases[] = {
      {"Ctrl-L", [](qbxtest::scriptedline& l) { l.Arrive(0, {12}); }},
      {"a hot key's action", [](qbxtest::scriptedline&) { door.hotkeysrun++; }},
      {"output the line dropped", [](qbxtest::scriptedline&) { portswitch.dropped++; }},
  };
  for (const auto& c : cases) {
    ClearSent();
    EXPECT_EQ(AnsiPollKey(), -1) << c.name;
    EXPECT_EQ(Sent(), "") << c.name << ": nothing changed, nothing sent";
    c.what(*line);
    EXPECT_EQ(AllKeys(), std::vector<int>{}) << c.name << ": no key for play";
    const std::string s = Sent();
    EXPECT_NE(s.find("\x1b[2J"), std::string::npos) << c.name;
    EXPECT_NE(s.find("cheese"), std::string::npos) << c.name;
  }
}

TEST_P(AnsiPlayKeys, AtTheStandingsCtrlLIsAKeyAndTheViewIsRepaintedAfterThem) {
  AnsiText(5, 5, "cheese", 0x1E);
  AnsiPollKey();
  AnsiLeave();
  ClearSent();
  line->Arrive(0, {12});
  EXPECT_EQ(AllKeys(), std::vector<int>{12});
  EXPECT_EQ(Sent(), "") << "the text on the caller's screen is left alone";
  AnsiReturn();
  EXPECT_EQ(AnsiPollKey(), -1);
  EXPECT_NE(Sent().find("\x1b[2J"), std::string::npos);
  EXPECT_NE(Sent().find("cheese"), std::string::npos);
}

TEST_P(AnsiPlayKeys, TheConsoleShowsTheCallersScreenAboveTheStatusLine) {
  pc::CrtPutCell(1, 25, pc::crtcell{'S', 0x70});
  AnsiText(1, 1, "Stored:7", 0x0B);
  AnsiText(79, 24, "x", 0x1F);
  AnsiPut(80, 24, 'y', 0x1F);  // never written: it would scroll the caller's screen
  AnsiPollKey();
  EXPECT_EQ(pc::CrtRowText(1).substr(0, 8), "Stored:7");
  EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x0B);
  EXPECT_EQ(pc::CrtCell(79, 24).ch, 'x');
  EXPECT_EQ(pc::CrtCell(79, 24).attr, 0x1F);
  EXPECT_EQ(pc::CrtCell(80, 24).ch, ' ');
  EXPECT_EQ(pc::CrtCell(1, 25).ch, 'S') << "the status line's row is the door's";
}

// The character set probe against the answers a terminal may give, however
// they arrive; the caller's keys meanwhile are kept for play, in order.
struct probecase {
  const char* name;
  std::vector<std::pair<int64_t, std::string>> arrivals;  // ms from the start, bytes
  bool utf8;
  std::vector<int> keys;  // what play gets afterwards
};

TEST_P(AnsiPlayKeys, TheProbeTakesUtf8OnlyWhenTheCursorMovedFewerThanThreeColumns) {
  const probecase cases[] = {
      {"a UTF-8 terminal that shows nothing", {{0, "\x1b[5;10R\x1b[5;10R"}}, true, {}},
      {"a UTF-8 terminal that shows one cell", {{0, "\x1b[5;10R\x1b[5;11R"}}, true, {}},
      {"a CP437 terminal or a translating BBS", {{0, "\x1b[5;10R\x1b[5;13R"}}, false, {}},
      {"a line wrapped on the way", {{0, "\x1b[5;79R\x1b[6;2R"}}, false, {}},
      {"the answers split across reads", {{0, "\x1b[5"}, {300, ";10R\x1b"}, {700, "[5;11R"}}, true, {}},
      {"keys typed meanwhile", {{0, "\r\n"}, {100, "\x1b[A"}, {200, "\x1b[3;1R6\x1b[3;1R"}}, true,
       {'\r', '\n', KEY_UP, '6'}},
      {"garbage", {{0, "\x1b[5;10;2R\x1b[?5;10R\x1b[R"}}, false, {}},
      {"half an answer", {{0, "\x1b[5;10R\x1b[5;1"}}, false, {}},
      {"one answer only", {{0, "\x1b[5;10R"}}, false, {}},
      {"the answers too late", {{2100, "\x1b[5;10R\x1b[5;10R"}}, false, {}},
  };
  for (const probecase& c : cases) {
    AnsiPlayReset();
    ClearSent();
    for (const auto& a : c.arrivals) line->Arrive(a.first, Bytes(a.second));
    const int64_t start = pc::ClockMs();
    EXPECT_EQ(AnsiProbe(), c.utf8) << c.name;
    EXPECT_LE(pc::ClockMs() - start, ANSI_PROBE_MS + 100) << c.name;
    EXPECT_EQ(Sent(), "\x1b[6n\xef\xbb\xbf\x1b[6n") << c.name;
    // What was not the answer, late answers included, is nothing but the caller's keys.
    EXPECT_EQ(AllKeys(), c.keys) << c.name;
  }
}

TEST_P(AnsiPlayKeys, ASilentTerminalCountsAsCp437AfterTwoSecondsWakingAboutOnceASecond) {
  pc::IdleRemoveTimer(timer);
  timer = pc::IdleAddTimer([] { return pc::ClockMs() + 3600000; });  // no sleeping, no shortened waits
  const int64_t start = pc::ClockMs();
  const uint64_t waits = pc::IdleWaitCount();
  EXPECT_FALSE(AnsiProbe());
  EXPECT_GE(pc::ClockMs() - start, ANSI_PROBE_MS);
  EXPECT_LE(pc::ClockMs() - start, ANSI_PROBE_MS + 50);
  EXPECT_LE(pc::IdleWaitCount() - waits, 3u);
}

TEST_P(AnsiPlayKeys, TheCharsetSettingDecidesWithoutAskingAndUtf8IsWhatTheCallerGets) {
  struct {
    uint8_t charset;
    bool utf8;
  } cases[] = {{CHARSET_CP437, false}, {CHARSET_UTF8, true}};
  for (const auto& c : cases) {
    AnsiPlayReset();
    AnsiScreenReset();
    ClearSent();
    door.charset = c.charset;
    AnsiPlayStart();
    EXPECT_EQ(door.utf8, c.utf8);
    EXPECT_TRUE(door.cursorhidden);
    AnsiText(2, 2, std::string(3, '\xc4') + "@", 0x1B);
    AnsiRefresh();
    const std::string s = Sent();
    EXPECT_EQ(s.find("\x1b[6n"), std::string::npos) << "no probe";
    EXPECT_EQ(s.rfind("\x1b[?25l", 0), 0u) << "the cursor hidden first";
    const std::string line3 = c.utf8 ? "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80@" : "\xc4\xc4\xc4@";
    EXPECT_NE(s.find(line3), std::string::npos) << int(c.charset);
    if (c.utf8) {
      EXPECT_EQ(s.find('\xc4'), std::string::npos) << "no CP437 byte left";
      EXPECT_EQ(ansiscreen.sent, s.size() - 6) << "the flush counts what went out (all but the cursor's)";
    }
  }
  door.utf8 = false;
}

// Every way out of the door passes its exit procedure, which shows the
// cursor ANSI play hid (once, and only to a caller still on the line).
TEST_P(AnsiPlayKeys, TheDoorsExitShowsTheHiddenCursorAgain) {
  ASSERT_TRUE(door.cursorhidden);
  ClearSent();
  DoorExit();
  EXPECT_EQ(Sent(), "\x1b[?25h");
  EXPECT_FALSE(door.cursorhidden);
}

// H and Z are the key source's own on the view: "How to play" and the
// question cost no turn; what was typed before either shows is no answer.
TEST_P(AnsiPlayKeys, HShowsHowToPlayUntilAKeyAndTheKeysWaitingThenAreDropped) {
  AnsiText(5, 5, "cheese", 0x1E);
  AnsiPollKey();
  for (const char* h : {"H", "h"}) {
    ClearSent();
    line->Arrive(0, Bytes(std::string(h) + "66668"));  // a flood behind it
    line->Arrive(500, Bytes("x"));                     // the key that ends it
    line->Arrive(1000, Bytes("8"));
    EXPECT_EQ(AllKeys(), std::vector<int>{'8'}) << h;
    const std::string s = Sent();
    EXPECT_NE(s.find("How to play"), std::string::npos) << h;
    EXPECT_NE(s.find("Press any key"), std::string::npos) << h;
    EXPECT_NE(s.find("cheese", s.find("Press any key")), std::string::npos) << h << ": the view repainted";
  }
}

TEST_P(AnsiPlayKeys, ZAsksAndOnlyYOrYAfterTheQuestionConfirmsIt) {
  game.stored = 7;
  AnsiText(30, 12, "cheese", 0x1E);  // under the question
  AnsiPollKey();
  struct {
    const char* name;
    std::string first;   // with the Z
    std::string answer;  // after the question shows
    std::vector<int> keys;
  } cases[] = {
      {"Y", "Z", "Y", {'Z'}},
      {"y", "Z", "y", {'Z'}},
      {"another key", "Z", "n", {}},
      {"a Y typed with the Z is no answer", "ZY", "q", {}},
      {"lower-case z is play's own", "z", "", {'z'}},
  };
  for (const auto& c : cases) {
    ClearSent();
    line->Arrive(0, Bytes(c.first));
    if (!c.answer.empty()) line->Arrive(500, Bytes(c.answer));
    EXPECT_EQ(AllKeys(), c.keys) << c.name;
    const std::string s = Sent();
    if (c.first[0] == 'Z') {
      EXPECT_NE(s.find("Leave this game for good and give up your 7 stored pieces?"), std::string::npos) << c.name;
      EXPECT_NE(s.find("Press Y to confirm."), std::string::npos) << c.name;
      EXPECT_NE(s.find("cheese", s.find("Press Y")), std::string::npos) << c.name << ": the cells under it back";
    }
    for (int x = 1; x <= ANSI_COLS; x++) ASSERT_NE(ansiscreen.cells[size_t(11 * ANSI_COLS + x - 1)].attr, 0x4F) << c.name;
  }
  game.stored = 0;
}

TEST_P(AnsiPlayKeys, AtTheStandingsAndTheCatchHAndZAreJustKeys) {
  AnsiLeave();
  line->Arrive(0, Bytes("HZ"));
  EXPECT_EQ(AllKeys(), (std::vector<int>{'H', 'Z'}));
  AnsiReturn();
  AnsiMessage(250, "CAT GOT YOU!! Press a key or button");
  line->Arrive(0, Bytes("Z"));
  EXPECT_EQ(AllKeys(), std::vector<int>{'Z'});
  AnsiMessage(320, nullptr);
  EXPECT_FALSE(ansiplay.message);
}

// The first character written with the terminal's own background (an SGR
// reset or 49 since the last 40-47), with what precedes it; "" when none.
std::string OnTheTerminalsBackground(const std::string& s) {
  bool back = false;
  for (size_t i = 0; i < s.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?')) j++;
      if (j < s.size() && s[j] == 'm') {
        const std::string params = s.substr(i + 2, j - i - 2);
        size_t at = 0;
        while (at <= params.size()) {
          const size_t end = std::min(params.find(';', at), params.size());
          const int n = end > at ? std::stoi(params.substr(at, end - at)) : 0;
          if (n == 0 || n == 49) back = false;
          if (n >= 40 && n <= 47) back = true;
          at = end + 1;
        }
      }
      i = j;
    } else if (c >= 0x20 && !back) {
      return s.substr(i >= 40 ? i - 40 : 0, 60);
    }
  }
  return "";
}

// A caller's terminal with a light background of its own reads ANSI play's
// text screens as a dark one does: every character of them, blanks
// included, is written on black.
TEST_P(AnsiPlayKeys, TheTextScreensAreWrittenOnBlackWhateverTheTerminalsBackground) {
  door.ansi = true;  // the caller's drop file says ANSI, as for every caller of ANSI play
  const struct {
    const char* name;
    void (*show)();
  } screens[] = {
      {"How to play", [] { AnsiHowToPlay(); }},
      {"the standings", [] {
         AnsiLeave();
         AnsiStandings();
         AnsiReturn();
       }},
      {"the goodbye", [] { AnsiGoodbye(0); }},
      {"a won game", [] { AnsiWon(); }},
  };
  for (const auto& sc : screens) {
    SCOPED_TRACE(sc.name);
    ClearSent();
    for (int t : {200, 400, 600}) line->Arrive(t, Bytes("x"));  // a key for each of its waits
    sc.show();
    const std::string s = Sent();
    ASSERT_NE(s.find("\x1b[2J"), std::string::npos) << "a text screen was shown";
    EXPECT_EQ(OnTheTerminalsBackground(s.substr(s.find("\x1b[2J"))), "");
    AllKeys();
  }
}

// "A wall.": a move key that left the mouse where it was.
TEST_P(AnsiPlayKeys, AMoveIntoAWallSaysSoOnTheTopLineForThatTurn) {
  struct {
    int key;
    bool moved;
    bool wall;
  } cases[] = {
      {KEY_LEFT, false, true}, {'6', false, true}, {'8', true, false}, {'q', false, false}, {-1, false, false},
  };
  for (const auto& c : cases) {
    game.posx = game.prevx = 20;
    game.posy = game.prevy = 20;
    if (c.moved) game.posy = 19;
    ansiplay.lastkey = c.key;
    AnsiPanel();
    std::string row1;
    for (int x = 1; x <= ANSI_COLS; x++) row1 += static_cast<char>(ansiscreen.cells[size_t(x - 1)].ch);
    EXPECT_EQ(row1.find("A wall.") != std::string::npos, c.wall) << c.key << "\n" << row1;
    EXPECT_NE(row1.find("Stored:"), std::string::npos) << "the panel stays";
    AnsiPanel();  // the next turn's panel
    row1.clear();
    for (int x = 1; x <= ANSI_COLS; x++) row1 += static_cast<char>(ansiscreen.cells[size_t(x - 1)].ch);
    EXPECT_EQ(row1.find("A wall."), std::string::npos) << "for that turn only";
  }
}

std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == PORT_FOSSIL ? "Fossil" : "Uart";
}
INSTANTIATE_TEST_SUITE_P(Drivers, AnsiPlayKeys, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL), DriverName);

}  // namespace

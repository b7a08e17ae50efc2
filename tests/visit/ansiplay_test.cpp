// ANSI play's key source and screen upkeep on a caller's line whose bytes
// arrive at set times of the PC clock, with either serial driver: the
// backlog rule, Ctrl-L, the repaints after a sysop's action or dropped
// output, and the console's copy of the caller's screen.
#include "visit/ansiplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/portswitch.h"
#include "display/ansiscreen.h"
#include "door/doorrec.h"
#include "door/iotest.h"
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

std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == PORT_FOSSIL ? "Fossil" : "Uart";
}
INSTANTIATE_TEST_SUITE_P(Drivers, AnsiPlayKeys, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL), DriverName);

}  // namespace

#include <gtest/gtest.h>

#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/status.h"
#include "door/iotest.h"
#include "support/halting.h"

using qbxtest::consolecapture;
using qbxtest::DoorTestReset;
using qbxtest::TypeConsole;

namespace {

class Status : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorTestReset();
    door.firstname = "JOHN";
    door.lastname = "DOE";
    door.progname = "Quibrix 93";
    door.node = 1;
    door.timelimit = 30;
    door.statusredraw = true;
    Logon(12, 0, 0);
  }
  void TearDown() override { DoorStateReset(); }
  void Logon(int h, int m, int s) {
    pc::ClockSetManual(h, m, s);
    door.logonhour = static_cast<uint16_t>(h);
    door.logonmin = static_cast<uint16_t>(m);
    door.logonsec = static_cast<uint16_t>(s);
  }
  std::string Row(int y) { return pc::CrtRowText(y); }
  // n characters of the status row from column x, trailing blanks included.
  std::string At(int x, size_t n) {
    std::string s;
    for (int i = 0; i < static_cast<int>(n); i++) s += static_cast<char>(pc::CrtCell(x + i, door.screenlines).ch);
    return s;
  }
};

struct elapsedcase {
  int h, m, s, h0, m0, s0;
  uint16_t eh, em, es;
};

TEST_F(Status, ElapsedTimeTable) {
  const elapsedcase cases[] = {
      {12, 0, 0, 12, 0, 0, 0, 0, 0},
      {12, 30, 15, 12, 0, 0, 0, 30, 15},
      {14, 0, 59, 12, 0, 0, 2, 0, 59},
      {0, 5, 10, 23, 59, 50, 0, 5, 20},   // past midnight
      {1, 0, 0, 22, 0, 0, 3, 0, 0},       // past midnight by hours
      {12, 0, 0, 12, 0, 30, 0, 0, 0},     // clock went back: no time
  };
  for (const elapsedcase& c : cases) {
    uint16_t eh = 99, em = 99, es = 99;
    ElapsedTime(c.h, c.m, c.s, c.h0, c.m0, c.s0, eh, em, es);
    EXPECT_EQ(eh, c.eh) << c.h << ":" << c.m << ":" << c.s;
    EXPECT_EQ(em, c.em) << c.h << ":" << c.m << ":" << c.s;
    EXPECT_EQ(es, c.es) << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST_F(Status, MidnightCaseOfTimeLeftAndCountdown) {
  Logon(23, 59, 50);
  door.timelimit = 10;
  pc::ClockSetManual(0, 5, 10);
  EXPECT_EQ(TimeLeft(), 5);
  StatusLine();
  EXPECT_EQ(At(70, 7), "4:40   ");
}

TEST_F(Status, FreshStartReadsTwentyNineSixty) {
  EXPECT_EQ(TimeLeft(), 30);
  StatusLine();
  EXPECT_EQ(At(70, 8), "29:60   ");
}

TEST_F(Status, TextAndColumns) {
  StatusLine();
  std::string row = Row(25);
  EXPECT_EQ(row.substr(0, 8), "JOHN DOE");
  std::string mid = "Quibrix 93 - Node 1";  // 19 characters: from column 40 - 9
  EXPECT_EQ(row.substr(30, mid.size()), mid);
  EXPECT_EQ(row.substr(69), "29:60");
  // The whole row takes the status colours (black on light grey).
  for (int x = 1; x <= 80; x++) EXPECT_EQ(pc::CrtCell(x, 25).attr, 0x70) << x;
}

TEST_F(Status, LongProgramNameOnNodeTwelveStartsAtColumnFive) {
  door.progname = std::string(60, 'P');
  door.node = 12;
  StatusLine();
  std::string row = Row(25);
  // From column 5; the countdown at column 70 covers its end.
  EXPECT_EQ(row.substr(0, 4), "JOHN");
  EXPECT_EQ(row.substr(4, 65), std::string(60, 'P') + " - No");
  EXPECT_EQ(At(70, 5), "29:60");
}

TEST_F(Status, ProgramNameLongerThanSixtyIsCutAndCentredAsSixty) {
  door.progname = std::string(60, 'P') + std::string(15, 'Q');
  door.node = 12;
  StatusLine();
  std::string row = Row(25);
  EXPECT_EQ(row.substr(0, 4), "JOHN");
  EXPECT_EQ(row.substr(4, 65), std::string(60, 'P') + " - No");
  EXPECT_EQ(row.find('Q'), std::string::npos);
}

TEST_F(Status, NothingReachesTheLastColumn) {
  door.timelimit = INT16_MIN + 5;  // a countdown as long as it can get
  door.progname = std::string(200, 'P');
  pc::GotoXY(3, 4);
  pc::CrtWrite("x");
  door.timecheck = false;
  StatusLine();
  EXPECT_EQ(pc::CrtCell(80, 25).ch, ' ');
  EXPECT_EQ(Row(4), "  x");  // nothing scrolled
}

TEST_F(Status, RestoresCursorWindowAndColours) {
  LocalFore(14);
  LocalBack(1);
  pc::GotoXY(7, 3);
  StatusLine();
  EXPECT_EQ(pc::WhereX(), 7);
  EXPECT_EQ(pc::WhereY(), 3);
  EXPECT_EQ(pc::crt.windmax_y, 24);
  EXPECT_EQ(pc::crt.textattr, 0x1E);
  EXPECT_EQ(door.localfore, 14);
  EXPECT_TRUE(pc::crt.cursorvisible);
}

TEST_F(Status, LaterRefreshesRewriteOnlyTheCountdown) {
  StatusLine();
  EXPECT_FALSE(door.statusredraw);
  door.firstname = "SOMEONE";
  pc::ClockAdvance(61000);
  StatusLine();
  EXPECT_EQ(Row(25).substr(0, 8), "JOHN DOE");
  EXPECT_EQ(At(70, 8), "28:59   ");
}

TEST_F(Status, SysopUpTwiceCountsFromThirtyFour) {
  door.timeadjust = 4;
  EXPECT_EQ(TimeLeft(), 34);
  StatusLine();
  EXPECT_EQ(At(70, 5), "33:60");
}

TEST_F(Status, TimeStopAfterTheWholeLimit) {
  door.timelimit = 1;
  door.statuson = true;
  consolecapture log;
  pc::ClockAdvance(59000);
  StatusLine();  // 0:1 left: the call goes on
  EXPECT_EQ(At(70, 4), "0:1 ");
  static int kept;
  kept = 0;
  door.beforestop = [] { kept++; };
  pc::ClockAdvance(1000);
  EXPECT_EQ(qbxtest::ExitCodeOf([] { StatusLine(); }), 0);
  EXPECT_NE(log.text().find("(*** Time limit exceeded ***)\r\n\r\n"), std::string::npos);
  EXPECT_EQ(kept, 1) << "what was played is kept, as on a hang-up";
  EXPECT_EQ(door.beforestop, nullptr);
}

TEST_F(Status, TimeStopInsideTheKeyWait) {
  door.timelimit = 1;
  door.statuson = true;
  char ch = 0;
  qbxtest::fastclock fast(1000);
  // No key comes: the wait's refreshes go on until the limit ends the call.
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);
  EXPECT_GE(pc::ClockMs() - 12 * 3600000LL, 60000);
  EXPECT_LE(pc::ClockMs() - 12 * 3600000LL, 62000);
}

TEST_F(Status, DownTwentyTimesEndsAThirtyMinuteCall) {
  door.statuson = true;
  for (int i = 0; i < 20; i++) TypeConsole({0, 80});
  TypeConsole({'x'});
  char ch = 0;
  consolecapture log;
  DoorGetKey(ch);  // the arrows pass in one wait; its refresh came before them
  EXPECT_EQ(ch, 'x');
  EXPECT_EQ(door.timeadjust, -40);
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);  // the next refresh ends the call
  EXPECT_NE(log.text().find("(*** Time limit exceeded ***)"), std::string::npos);
}

TEST_F(Status, StatusOffNeverDrawsNorStops) {
  door.timelimit = 0;
  door.statuson = false;
  TypeConsole({'x'});
  char ch = 0;
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), -1);
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(TimeLeft(), 0);
}

TEST_F(Status, DrawnOnlyOnceTheDoorWaitsForAKey) {
  door.statuson = true;
  DoorWriteLn("hello");
  EXPECT_EQ(Row(25), "");
  TypeConsole({'x'});
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(Row(25).substr(0, 8), "JOHN DOE");
}

TEST_F(Status, IdleWaitRefreshesAboutOnceASecond) {
  door.statuson = true;
  ASSERT_EQ(pc::KeyScriptLoad("<wait 10000>x", "keys"), "");
  qbxtest::fastclock fast(100);  // ten idle passes a second of PC time
  // The countdowns the status row shows, one entry per change of the row.
  struct rowspy : pc::crtfrontend {
    std::vector<std::string> rows;
    void changed() override {
      std::string r = pc::CrtRowText(door.screenlines);
      if (r.find("29:") != std::string::npos && (rows.empty() || rows.back() != r)) rows.push_back(r);
    }
  } spy;
  pc::crt.frontend = &spy;
  char ch = 0;
  DoorGetKey(ch);
  pc::crt.frontend = nullptr;
  EXPECT_EQ(ch, 'x');
  // Ten seconds of waiting in a hundred idle passes: the first pass and then
  // about one refresh a second, not one a pass.
  EXPECT_GE(spy.rows.size(), 10u);
  EXPECT_LE(spy.rows.size(), 12u);
  bool fifty = false;
  for (const std::string& r : spy.rows) fifty = fifty || r.find("29:50") != std::string::npos;
  EXPECT_TRUE(fifty);
  pc::KeyScriptReset();
}

}  // namespace

namespace {

TEST_F(Status, ConsoleLogTakesTheStatusLineAsOnePlainLinePerChange) {
  consolecapture log;
  pc::CrtWrite(" Press any key to start!");
  // A minute of refreshes: the row is repainted every second, the log gets one line.
  for (int i = 0; i < 59; i++) {
    StatusLine();
    pc::ClockAdvance(1000);
  }
  EXPECT_EQ(At(70, 4), "29:2");  // the row itself still counts down
  pc::ClockAdvance(1000);
  StatusLine();  // a minute gone
  StatusLine();
  door.node = 2;  // the node changes (and with it the fixed part of the row)
  door.statusredraw = true;
  StatusLine();
  door.firstname = "JANE";
  door.statusredraw = true;
  StatusLine();
  EXPECT_EQ(log.text(),
            " Press any key to start!\r\n"
            "Status: JOHN DOE | Quibrix 93 - Node 1 | 30 minutes left\r\n"
            "Status: JOHN DOE | Quibrix 93 - Node 1 | 29 minutes left\r\n"
            "Status: JOHN DOE | Quibrix 93 - Node 2 | 29 minutes left\r\n"
            "Status: JANE DOE | Quibrix 93 - Node 2 | 29 minutes left\r\n");
  // What the door writes around it is logged as before.
  pc::CrtWriteLn("next");
  EXPECT_NE(log.text().find("29 minutes left\r\nnext\r\n"), std::string::npos);
}

}  // namespace

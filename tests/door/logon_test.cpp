/*
 * Feeds typed answers and preset door fields to ReadDropFile, then compares the resulting caller
 * record and the captured log with exact expectations. The value in door.bbstype picks the path: 1
 * asks for a name, 2 takes the sysop's names, 0 is a silent maintenance run. Keys are queued
 * before the logon starts, and StartLog must come before the output a test wants to read.
 * ShowSysInfo is tested on hand-set fields and again on the state a local logon leaves behind.
 */
#include <gtest/gtest.h>

#include "door/doortest.h"
#include "door/dropfile.h"
#include "door/logon.h"

namespace {

using doortest::DoorTest;

// Single bytes of the PC's box-drawing set, so a line's length in bytes is also its width in
// screen cells.
const std::string TL = "\xDA", TR = "\xBF", BL = "\xC0", BR = "\xD9", V = "\xB3";
std::string H(int n) { return std::string(static_cast<size_t>(n), '\xC4'); }

struct LogonTest : DoorTest {
  // Gives -1 when ReadDropFile returns normally; a halt would give its exit code instead.
  int Run() {
    return qbxtest::ExitCodeOf([] { ReadDropFile(); });
  }
};

// The first blank ends the first name, and the blanks in the remainder are dropped: "mary ann
// smith" becomes MARY and ANNSMITH. No last-name prompt follows, because a last name was found.
TEST_F(LogonTest, LocalLogonShowsTheBoxAndPrompt) {
  StartLog();
  door.bbstype = 1;
  TypeKeys("mary ann smith\r");
  ASSERT_EQ(Run(), -1);
  std::vector<std::string> want = {
      "",
      TL + H(31) + TR,
      V + "          Local Logon          " + V,
      BL + H(31) + BR,
      "",
      "Please enter your name below (or leave blank for DORAM KELVE):",
      ">mary ann smith",
  };
  EXPECT_EQ(LogLines(), want);
  EXPECT_EQ(door.firstname, "MARY");
  EXPECT_EQ(door.lastname, "ANNSMITH");
  EXPECT_TRUE(door.localmode);
  EXPECT_EQ(door.timelimit, 120);
  EXPECT_EQ(door.graphics, 3);
  EXPECT_TRUE(door.ansi);
  EXPECT_EQ(door.accesslevel, 255);
  EXPECT_EQ(door.comport, 0);
  EXPECT_EQ(door.baudrate, 0);
  // The box is also on the console screen, 33 cells wide.
  EXPECT_EQ(pc::CrtRowText(3), V + "          Local Logon          " + V);
}

TEST_F(LogonTest, LocalLogonWithEmptyAnswerTakesTheSysopsNames) {
  door.bbstype = 1;
  door.sysopfirst = "Doram";
  door.sysoplast = "Kelve";
  TypeKeys("\r");
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(door.firstname, "DORAM");
  EXPECT_EQ(door.lastname, "KELVE");
}

// The second Enter answers the last-name prompt. An empty answer there is accepted, so the log
// ends after nine lines.
TEST_F(LogonTest, LocalLogonAsksForTheLastNameOnce) {
  StartLog();
  door.bbstype = 1;
  TypeKeys("john\r\r");
  ASSERT_EQ(Run(), -1);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "Please enter your last name:");
  EXPECT_EQ(lines[8], ">");
  EXPECT_EQ(door.firstname, "JOHN");
  EXPECT_EQ(door.lastname, "");

  // An answer to the separate last-name prompt keeps its inner blank, unlike a last name cut from
  // the full-name line.
  TypeKeys("john\rvan dyke\r");
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(door.lastname, "VAN DYKE");
}

// The text before the first blank is empty, so the first name is too. The last name is not empty,
// and that is enough to suppress the second prompt.
TEST_F(LogonTest, LocalLogonAnswerBeginningWithABlank) {
  StartLog();
  door.bbstype = 1;
  TypeKeys(" john smith\r");
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(door.firstname, "");
  EXPECT_EQ(door.lastname, "JOHNSMITH");
  EXPECT_EQ(LogLines().size(), 7u);  // no last-name prompt
}

// The line goes "jx", "j", "jo", "joe"; three of the four backspaces empty it and the last one has
// nothing to remove. "joe doe" is then typed afresh.
TEST_F(LogonTest, LineEditingTakesBackspaceAndSkipsExtendedKeys) {
  door.bbstype = 1;
  TypeKeys("jx\bo");
  // Both bytes of the key must be skipped: 0x48 on its own is the letter H and would end up in the
  // name.
  pc::CrtPushKey(0, 0x48);  // Up
  TypeKeys("e\b\b\b\bjoe doe\r");
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(door.firstname, "JOE");
  EXPECT_EQ(door.lastname, "DOE");
}

TEST_F(LogonTest, LineIsCutAt255Characters) {
  TypeKeys(std::string(300, 'a') + "\r");
  EXPECT_EQ(LogonReadLine(), std::string(255, 'a'));
}

// A parameter from 1 to 255 replaces the node, with $ marking hexadecimal ($0C is 12). Anything
// else, or no parameter, leaves it alone.
TEST_F(LogonTest, LocalLogonNodeFromTheFirstParameter) {
  struct {
    std::vector<std::string> params;
    int node;
  } cases[] = {{{"3"}, 3}, {{"/L"}, 7}, {{"255"}, 255}, {{"256"}, 7}, {{"0"}, 7}, {{"-2"}, 7},
               {{}, 7},    {{"$0C"}, 12}};
  for (const auto& c : cases) {
    // Set afresh for every case, or a rejected parameter would show the node of the case before
    // it.
    door.node = 7;
    door.bbstype = 1;
    Params(c.params);
    TypeKeys("a b\r");
    ASSERT_EQ(Run(), -1);
    EXPECT_EQ(door.node, c.node) << (c.params.empty() ? "" : c.params[0]);
  }
}

// No keys are queued, since this path must not prompt. The sysop's names come out in capitals and
// the preset node stays.
TEST_F(LogonTest, SysopFastLogon) {
  StartLog();
  door.bbstype = 2;
  door.sysopfirst = "Jean";
  door.sysoplast = "Picard";
  door.node = 4;
  ASSERT_EQ(Run(), -1);
  std::vector<std::string> want = {
      "",
      TL + H(31) + TR,
      V + "        Sysop Fast Logon       " + V,
      BL + H(31) + BR,
      "",
      "Assuming user name of : JEAN PICARD",
  };
  EXPECT_EQ(LogLines(), want);
  EXPECT_EQ(door.firstname, "JEAN");
  EXPECT_EQ(door.lastname, "PICARD");
  EXPECT_EQ(door.accesslevel, 255);
  EXPECT_EQ(door.timelimit, 120);
  EXPECT_EQ(door.graphics, 3);
  EXPECT_TRUE(door.localmode);
  EXPECT_EQ(door.node, 4);
}

TEST_F(LogonTest, MaintenanceRunShowsNothing) {
  StartLog();
  door.bbstype = 0;
  door.maxtime = 60;
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(door.firstname, "SYSTEM");
  EXPECT_EQ(door.lastname, "MAINT");
  EXPECT_EQ(door.timelimit, 60);  // 120, capped at maxtime
  EXPECT_EQ(door.accesslevel, 0);
  EXPECT_EQ(door.graphics, 3);
  EXPECT_TRUE(door.localmode);
}

// The fields are set by hand, so the screen is checked without a drop file. Some lines are
// derived: type 7 gives the software name, node 12 goes into DORINFO12.DEF, and ctsrts being false
// selects the XON/XOFF text. A negative time is printed as it stands.
TEST_F(LogonTest, SystemInformationScreenLineForLine) {
  StartLog();
  door.bbstype = 7;
  door.baudrate = 2400;
  door.localmode = false;
  door.graphics = 3;
  door.timelimit = -5;
  door.comport = 2;
  door.firstname = "JOHN";
  door.lastname = "SMITH";
  door.accesslevel = 100;
  door.node = 12;
  door.lockbaud = 19200;
  door.ctsrts = false;
  door.droppath = "C:\\BBS\\NODE12\\";
  int64_t t0 = pc::ClockMs();
  ShowSysInfo();
  EXPECT_EQ(pc::ClockMs() - t0, 250);
  std::vector<std::string> want = {
      "",
      TL + H(28) + TR,
      V + " Current System Information " + V,
      BL + H(28) + BR,
      "",
      "   Baud rate: 2400",
      "       Local: FALSE",
      "    Graphics: 3",
      "   Time left: -5",
      "    Com Port: 2",
      "        User: JOHN SMITH",
      "Access level: 100",
      " Node number: 12",
      " Locked Baud: 19200",
      " Flow control: XON/XOFF Software",
      "Software....: RBBS 16+",
      "Drop file...: DORINFO12.DEF",
      "Drop Path...: C:\\BBS\\NODE12\\",
      "",
  };
  EXPECT_EQ(LogLines(), want);
  // The same lines stand on the console screen.
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(pc::CrtRowText(static_cast<int>(i) + 1), want[i]) << i;
}

TEST_F(LogonTest, SystemInformationOfALocalLogon) {
  door.bbstype = 1;
  TypeKeys("\r");
  ASSERT_EQ(Run(), -1);
  // Logging starts after the logon, so its box and prompt do not shift the line indexes below.
  StartLog();
  ShowSysInfo();
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[5], "   Baud rate: 0");
  EXPECT_EQ(lines[6], "       Local: TRUE");
  EXPECT_EQ(lines[8], "   Time left: 120");
  EXPECT_EQ(lines[10], "        User: DORAM KELVE");
  EXPECT_EQ(lines[11], "Access level: 255");
  EXPECT_EQ(lines[12], " Node number: 1");
  EXPECT_EQ(lines[13], " Locked Baud: Not Locked");
  EXPECT_EQ(lines[14], " Flow control: CTS/RTS Harware");
  EXPECT_EQ(lines[15], "Software....: Local");
  EXPECT_EQ(lines[16], "Drop file...: n/a");
  EXPECT_EQ(lines[17], "Drop Path...: ");
}

}  // namespace

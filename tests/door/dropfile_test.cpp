/*
 * Checks ReadDropFile against the drop files of many BBS packages: fixtures and hand-made lines go
 * to a scratch directory, the reader runs, and the global door record is compared with the
 * expected values. The path runs from door.bbstype and door.droppath, which choose the file,
 * through the reader to the door fields, or to the console log when the reader stops. DropTest
 * supplies that path in ReadAs and the usual comparison in Check. Settings such as door.maxtime or
 * door.forcecom must be in place before ReadAs. The fixture resets the state once per test, so a
 * test that reads several files carries the door record over unless it resets it.
 */
#include <gtest/gtest.h>

#include "door/doortest.h"
#include "door/config.h"
#include "door/dropfile.h"
#include "pc/uart.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

using doortest::CrLf;
using doortest::DoorTest;
using doortest::Fixture;
using doortest::WriteFile;

// Filled by position in the tests, so the order of access, time, port, baud and graphics must not
// change: five plain ints would swap without a compile error.
struct expected {
  const char* first;
  const char* last;
  int access, time, port, baud, graphics;
  bool local;
};

struct DropTest : DoorTest {
  // Lays a drop file out in bbs/node1 (lower case on disk) and reads it with
  // the drop path given in capitals with backslashes, as a DOS BBS passes it.
  int ReadAs(int kind, const std::string& name, const std::string& bytes) {
    // An earlier file of the same name is overwritten, so one test can call ReadAs repeatedly. A
    // file under another name or spelling stays beside it.
    WriteFile(dir.path() / "bbs" / "node1" / name, bytes);
    door.bbstype = static_cast<uint8_t>(kind);
    door.droppath = "BBS\\NODE1\\";
    // The result is -1 when ReadDropFile returns normally and 0 when it stops the program, so
    // tests assert -1 before they look at the door fields.
    return qbxtest::ExitCodeOf([] { ReadDropFile(); });
  }
  // Fits only reads that should end on node 1. The ansi flag has no column of its own because it
  // follows from graphics: levels 3 and up mean ansi.
  void Check(const expected& e) {
    EXPECT_EQ(door.firstname, e.first);
    EXPECT_EQ(door.lastname, e.last);
    EXPECT_EQ(door.accesslevel, e.access);
    EXPECT_EQ(door.timelimit, e.time);
    EXPECT_EQ(door.comport, e.port);
    EXPECT_EQ(door.baudrate, e.baud);
    EXPECT_EQ(door.graphics, e.graphics);
    EXPECT_EQ(door.ansi, e.graphics >= 3);
    EXPECT_EQ(door.localmode, e.local);
    EXPECT_EQ(door.node, 1);
  }
};

// The first blank ends the first name, and the remainder loses all its blanks: "MARY ANN SMITH"
// becomes "MARY" and "ANNSMITH". A leading blank therefore leaves the first name empty, as in "
// JOHN SMITH".
TEST(SplitNameTest, FirstWordAndTheRestWithoutBlanks) {
  struct {
    const char* text;
    const char* first;
    const char* last;
  } cases[] = {{"MARY ANN SMITH", "MARY", "ANNSMITH"}, {"JOHN", "JOHN", ""},
               {" JOHN SMITH", "", "JOHNSMITH"},      {"", "", ""},
               {"A  B  ", "A", "B"}};
  for (const auto& c : cases) {
    // Both outputs start non-empty, so a SplitName that left one untouched for empty text would be
    // noticed.
    std::string f = "x", l = "y";
    SplitName(c.text, f, l);
    EXPECT_EQ(f, c.first) << c.text;
    EXPECT_EQ(l, c.last) << c.text;
  }
}

// Covers the gaps as well as the named kinds. Kind 6 has the name "n/a" but an empty drop name,
// kind 1 has "n/a" as its drop name, and 200 checks that a number far beyond the named kinds still
// gets an answer.
TEST(KindTablesTest, NamesAndDropFiles) {
  EXPECT_EQ(BbsName(0), "Maint");
  EXPECT_EQ(BbsName(4), "PCBoard 12");
  EXPECT_EQ(BbsName(6), "n/a");
  EXPECT_EQ(BbsName(7), "RBBS 16+");
  EXPECT_EQ(BbsName(13), "2am-bbs");
  EXPECT_EQ(BbsName(14), "DOOR32");
  EXPECT_EQ(DropName(14), "DOOR32.SYS");
  EXPECT_EQ(BbsName(15), "n/a");
  EXPECT_EQ(BbsName(16), "n/a");
  EXPECT_EQ(BbsName(200), "n/a");
  EXPECT_EQ(DropName(3), "DORINFOx.DEF");
  EXPECT_EQ(DropName(6), "");
  EXPECT_EQ(DropName(9), "CALLINFO.BBS");
  EXPECT_EQ(DropName(1), "n/a");
}

// Guards the samples themselves. The readers find fields by line position, so a lost line or a
// changed line ending would make the reader tests fail for the wrong reason.
TEST(DropFixturesTest, TextFixturesHaveTheLineCountsOfTheRealFiles) {
  struct {
    const char* name;
    size_t lines;
  } cases[] = {{"DORINFO1.DEF", 13}, {"INFO.BBS", 9},    {"CHAIN.TXT", 32},  {"CALLINFO.BBS", 36},
               {"DOOR.SYS", 52},     {"SFDOORS.DAT", 32}, {"JUMPER.DAT", 16}};
  for (const auto& c : cases) {
    std::string f = Fixture(c.name);
    size_t crlf = 0, lf = 0;
    // A line feed counts as CR LF only when a carriage return stands right before it. The i > 0
    // test keeps a line feed at the very start from looking at f[-1].
    for (size_t i = 0; i < f.size(); i++)
      if (f[i] == '\n') (i > 0 && f[i - 1] == '\r' ? crlf : lf)++;
    EXPECT_EQ(crlf, c.lines) << c.name;
    EXPECT_EQ(lf, 0u) << c.name;
    EXPECT_EQ(f.substr(f.size() - 2), "\r\n") << c.name;
  }
  // The two PCBoard samples are binary records, so they are checked by size instead of by lines.
  EXPECT_EQ(Fixture("PCB12.SYS").size(), 128u);
  EXPECT_EQ(Fixture("PCB14.SYS").size(), 128u);
}

TEST_F(DropTest, DorinfoAsQuickBbsWritesIt) {
  ASSERT_EQ(ReadAs(7, "dorinfo1.def", Fixture("DORINFO1.DEF")), -1);
  Check({"JOHN", "SMITH", 100, 45, 2, 19200, 2, false});
}

// The fixture that gives graphics 2 without color1 gives 3 with it, which is just enough to switch
// ansi on.
TEST_F(DropTest, DorinfoWithColor1CountsOneLevelHigher) {
  door.color1 = true;
  ASSERT_EQ(ReadAs(3, "DORINFO1.DEF", Fixture("DORINFO1.DEF")), -1);
  Check({"JOHN", "SMITH", 100, 45, 2, 19200, 3, false});
}

TEST_F(DropTest, DorinfoWithoutTheReservedLineHasTheNamesOnLinesSixAndSeven) {
  // Eleven lines: no reserved " 0" before the caller's names.
  ASSERT_EQ(ReadAs(3, "DORINFO1.DEF",
                   "BBS\r\nDORAM\r\nKELVE\r\nCOM2\r\n9600 BAUD,N,8,1\r\nJOHN\r\nSMITH\r\nCity\r\n1\r\n100\r\n45\r\n"),
            -1);
  Check({"JOHN", "SMITH", 100, 45, 2, 9600, 2, false});
}

TEST_F(DropTest, InfoBbsAsPhoenixWritesIt) {
  ASSERT_EQ(ReadAs(8, "INFO.BBS", Fixture("INFO.BBS")), -1);
  Check({"MARY", "SMITH", 50, 37, 1, 2400, 3, false});
}

TEST_F(DropTest, ChainTxtAsWwivWritesIt) {
  ASSERT_EQ(ReadAs(5, "CHAIN.TXT", Fixture("CHAIN.TXT")), -1);
  // The caller's names are upper-cased, while the BBS and sysop names checked below keep their
  // mixed case.
  Check({"MARY", "ANNSMITH", 30, 60, 2, 14400, 3, false});
  EXPECT_EQ(door.bbsname, "The Cheese Cellar");
  EXPECT_EQ(door.sysopfirst, "Doram");
  EXPECT_EQ(door.sysoplast, "Kelve");
}

TEST_F(DropTest, CallinfoAsWildcatWritesIt) {
  ASSERT_EQ(ReadAs(9, "callinfo.bbs", Fixture("CALLINFO.BBS")), -1);
  Check({"JIM", "HARRER", 1000, 120, 2, 9600, 3, false});
}

TEST_F(DropTest, DoorSysWithAllFiftyTwoLines) {
  ASSERT_EQ(ReadAs(11, "door.sys", Fixture("DOOR.SYS")), -1);
  Check({"PETER", "VANDYKE", 110, 90, 1, 38400, 3, false});
}

TEST_F(DropTest, SfdoorsAsSpitfireWritesIt) {
  ASSERT_EQ(ReadAs(12, "SFDOORS.DAT", Fixture("SFDOORS.DAT")), -1);
  // Line 10 reads "true" in lower case: this reader upper-cases first.
  Check({"ANNA", "LEEBROWN", 20, 58, 3, 2400, 3, false});
}

// First and last name have a line each here, so no splitting takes place and inner blanks survive,
// unlike the "ANNSMITH" of the CHAIN.TXT test.
TEST_F(DropTest, JumperKeepsBothNameLinesWhole) {
  ASSERT_EQ(ReadAs(13, "JUMPER.DAT", Fixture("JUMPER.DAT")), -1);
  Check({"BILLY JO", "VAN HALEN", 0, 25, 4, 9600, 2, false});
}

TEST_F(DropTest, Pcboard14Record) {
  ASSERT_EQ(ReadAs(10, "pcboard.sys", Fixture("PCB14.SYS")), -1);
  // The blank in "VAN DYKE" survives in this record, where the PCBoard 12 reader gives "VANDYKE".
  Check({"JOHN", "VAN DYKE", 50, 55, 2, 9600, 3, false});
}

TEST_F(DropTest, Pcboard12RecordTakesTheConfiguredPort) {
  ASSERT_EQ(ReadAs(4, "PCBOARD.SYS", Fixture("PCB12.SYS")), -1);
  // 3600 s allowed, 1800 s used before the door: 30 minutes.  The record has
  // no port, so the remote call gets COMPORT's port (default 1).
  Check({"JOHN", "VANDYKE", 0, 30, 1, 2400, 3, false});
}

std::vector<std::string> Dorinfo(const std::string& port, const std::string& speed, const std::string& g = "1",
                                 const std::string& sec = "100", const std::string& min = "45") {
  return {"BBS", "DORAM", "KELVE", port, speed, " 0", "john", "smith", "City", g, sec, min, "-1"};
}

// Port 0 or speed 0 makes the call local, whatever the other one says: "COM0" at 2400 baud is
// local, and so is COM1 with "LOCAL". Graphics is the number plus one, so "2" gives 3 and the
// non-number "ANSI" gives 1. Values out of range are clamped: access 99999 becomes 65535, and
// 40000 minutes end at the 999 cap.
TEST_F(DropTest, DorinfoLineRules) {
  struct {
    std::vector<std::string> lines;
    int port, baud, graphics, access, time;
    bool local;
  } cases[] = {
      {Dorinfo("COM1", "2400 BAUD,N,8,1"), 1, 2400, 2, 100, 45, false},
      {Dorinfo("COM1", "LOCAL"), 1, 0, 2, 100, 45, true},
      {Dorinfo("COM1", "0 BAUD,N,8,1"), 1, 0, 2, 100, 45, true},
      {Dorinfo("COM1", " 9600 baud,n,8,1"), 1, 9600, 2, 100, 45, false},
      {Dorinfo("COM0", "2400 BAUD,N,8,1"), 0, 2400, 2, 100, 45, true},
      {Dorinfo("CO", "2400 BAUD,N,8,1"), 0, 2400, 2, 100, 45, true},
      {Dorinfo("COM1", "BAUD"), 1, 0, 2, 100, 45, true},
      {Dorinfo("COM1", "2400 BAUD", " 2  ", " 20 ", " -5  "), 1, 2400, 3, 20, -5, false},
      {Dorinfo("COM1", "2400 BAUD", "  2"), 1, 2400, 3, 100, 45, false},  // the number rule skips blanks
      {Dorinfo("COM1", "2400 BAUD", "ANSI"), 1, 2400, 1, 100, 45, false},
      {Dorinfo("COM1", "2400 BAUD", "999", "99999", "40000"), 1, 2400, 255, 65535, 999, false},
      {Dorinfo("COM1", "99999 BAUD", "-7", "-1", "-40000"), 1, 65535, 0, 0, -32768, false},
  };
  // The door state is not reset between cases, so a remote case after a local one also shows that
  // the reader sets localmode back to false.
  for (size_t i = 0; i < std::size(cases); i++) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(ReadAs(7, "DORINFO1.DEF", CrLf(c.lines)), -1);
    EXPECT_EQ(door.comport, c.port);
    EXPECT_EQ(door.baudrate, c.baud);
    EXPECT_EQ(door.graphics, c.graphics);
    EXPECT_EQ(door.accesslevel, c.access);
    EXPECT_EQ(door.timelimit, c.time);
    EXPECT_EQ(door.localmode, c.local);
  }
}

// The level is 254, plus one as for any DORINFO file, plus one for color1. That makes 256, which
// is 0 in eight bits, so ansi goes off as well.
TEST_F(DropTest, Color1WrapsWithinEightBits) {
  door.color1 = true;
  ASSERT_EQ(ReadAs(7, "DORINFO1.DEF", CrLf(Dorinfo("COM1", "2400 BAUD", "254"))), -1);
  EXPECT_EQ(door.graphics, 0);
  EXPECT_FALSE(door.ansi);
}

// The node number is part of the file name to open, so door.node has to be set before the read.
TEST_F(DropTest, DorinfoNameCarriesTheNode) {
  door.node = 12;
  ASSERT_EQ(ReadAs(7, "DORINFO12.DEF", CrLf(Dorinfo("COM1", "2400 BAUD"))), -1);
  EXPECT_EQ(door.node, 12);
  EXPECT_EQ(door.firstname, "JOHN");
  DoorStateReset();
  // Node 0 is used as it stands to find DORINFO0.DEF, and only afterwards becomes node 1.
  door.node = 0;  // /N0
  ASSERT_EQ(ReadAs(7, "DORINFO0.DEF", CrLf(Dorinfo("COM1", "2400 BAUD"))), -1);
  EXPECT_EQ(door.node, 1);
  EXPECT_EQ(door.lastname, "SMITH");
}

TEST_F(DropTest, DoorSysPortLine) {
  struct {
    const char* line;
    int port;
    bool local;
  } cases[] = {{"COM1:", 1, false},      {"COM2", 2, false},        {"COM0:", 0, true},
               {"COM10:", 0, true},      {"", 0, true},             {"COM", 0, true},
               // A name after the colon, as today's BBSes write it: the digit is
               // the port, and port 0 is a caller on the door's own line (COMPORT, 1).
               {"COM4:x", 4, false},     {"COM1:SOCKET", 1, false}, {"COM0:STDIO", 1, false},
               {"COM0:   ", 0, true},    {"COM1: ", 0, true},       {"COMX:SOCKET", 0, true}};
  for (const auto& c : cases) {
    std::string f = Fixture("DOOR.SYS");
    // Only the first line is exchanged. Cutting at its CR LF keeps the remaining lines in place,
    // so a difference in port or localmode comes from the port line alone.
    f = std::string(c.line) + f.substr(f.find("\r\n"));
    ASSERT_EQ(ReadAs(11, "DOOR.SYS", f), -1) << c.line;
    EXPECT_EQ(door.comport, c.port) << c.line;
    EXPECT_EQ(door.localmode, c.local) << c.line;
  }
}

TEST_F(DropTest, DoorSysGraphicsMustBeUpperCaseGr) {
  std::string f = Fixture("DOOR.SYS");
  // The line breaks are part of the search, so only a whole line "GR" matches. The replacement has
  // the same six characters and leaves the line count alone.
  size_t at = f.find("\r\nGR\r\n");
  ASSERT_NE(at, std::string::npos);
  f.replace(at, 6, "\r\ngr\r\n");
  ASSERT_EQ(ReadAs(11, "DOOR.SYS", f), -1);
  // Lower-case "gr" counts as no graphics, which is level 1 instead of 3.
  EXPECT_EQ(door.graphics, 1);
  EXPECT_FALSE(door.ansi);
}

std::vector<std::string> Chain(const std::string& seconds, const std::string& ansi = "1",
                               const std::string& remote = "1") {
  std::vector<std::string> l(31, "0");
  l[1] = "JOHN SMITH";
  l[13] = ansi;
  l[14] = remote;
  l[15] = seconds;
  l[19] = "2400";
  l[20] = "1";
  return l;
}

// The seconds line loses the three characters before its last one, so a line
// without ".00" (5400) keeps only "0".
TEST_F(DropTest, ChainTxtSecondsLine) {
  // Seconds become whole minutes, rounded down: "3600.00" gives 60 and "59.00" gives 0. A line
  // without decimals counts in full, so "5400" gives 90. Large values end at the 999-minute cap:
  // 99999 seconds would be 1666 minutes.
  struct {
    const char* seconds;
    int minutes;
  } cases[] = {{"3600.00", 60}, {"600.00", 10}, {"59.00", 0}, {"   600.00", 10},
               {"5400", 90},  // whole seconds, as Synchronet writes them
               {"9", 0},        {"", 0},        {"7200000.00", 999}, {"99999.00", 999}, {"99999", 999}};
  for (const auto& c : cases) {
    ASSERT_EQ(ReadAs(5, "CHAIN.TXT", CrLf(Chain(c.seconds))), -1) << c.seconds;
    EXPECT_EQ(door.timelimit, c.minutes) << c.seconds;
  }
}

// Only the exact text "0" switches a flag off. With a blank before or after it the flag counts as
// on, so "0 " gives graphics 3 and " 0" gives a remote call.
TEST_F(DropTest, ChainTxtFlagsAreComparedExactly) {
  ASSERT_EQ(ReadAs(5, "CHAIN.TXT", CrLf(Chain("60.00", "0", "0"))), -1);
  EXPECT_EQ(door.graphics, 1);
  EXPECT_TRUE(door.localmode);
  ASSERT_EQ(ReadAs(5, "CHAIN.TXT", CrLf(Chain("60.00", "0 ", " 0"))), -1);
  EXPECT_EQ(door.graphics, 3);
  EXPECT_FALSE(door.localmode);
}

TEST_F(DropTest, InfoBbsNameStopsAfterTwentyFiveCharactersAndNulSeparates) {
  std::string f = Fixture("INFO.BBS");
  std::string rest = f.substr(f.find("\r\n"));
  // The length 10 is given explicitly because a string built from the literal alone would end at
  // the NUL and lose "SMITH".
  ASSERT_EQ(ReadAs(8, "INFO.BBS", std::string("JOHN\0SMITH", 10) + rest), -1);
  EXPECT_EQ(door.firstname, "JOHN");
  EXPECT_EQ(door.lastname, "SMITH");
  // "ANNA " and twenty B's fill the 25 characters exactly, so the four C's must be dropped.
  ASSERT_EQ(ReadAs(8, "INFO.BBS", "ANNA " + std::string(20, 'B') + "CCCC" + rest), -1);
  EXPECT_EQ(door.lastname, std::string(20, 'B'));
}

// The limits here are narrower than for DORINFO: speed 57600 becomes 32767, where DORINFO keeps
// it. Port 300 becomes 255, access 40000 becomes 32767 and -99999 minutes become -32768.
TEST_F(DropTest, ValuesOutOfRangeAreClampedSoTheCallerGetsIn) {
  ASSERT_EQ(ReadAs(8, "INFO.BBS", CrLf({"A B", "57600", "300", "40000", "FALSE", "", "-99999", "TRUE"})), -1);
  EXPECT_EQ(door.baudrate, 32767);
  EXPECT_EQ(door.comport, 255);
  EXPECT_EQ(door.accesslevel, 32767);
  EXPECT_EQ(door.timelimit, -32768);
}

// MAXTIME is an upper bound only. The file's 58 minutes become 30 and then 0 as the limit drops,
// but -5 is already below it and is not raised to 0.
TEST_F(DropTest, TimeLimitIsCappedAtMaxtimeAndNegativeStays) {
  door.maxtime = 30;
  ASSERT_EQ(ReadAs(12, "SFDOORS.DAT", Fixture("SFDOORS.DAT")), -1);
  EXPECT_EQ(door.timelimit, 30);
  door.maxtime = 0;
  ASSERT_EQ(ReadAs(12, "SFDOORS.DAT", Fixture("SFDOORS.DAT")), -1);
  EXPECT_EQ(door.timelimit, 0);
  door.maxtime = 999;
  std::string f = Fixture("SFDOORS.DAT");
  f.replace(f.find("\r\n58\r\n"), 6, "\r\n-5\r\n");
  ASSERT_EQ(ReadAs(12, "SFDOORS.DAT", f), -1);
  EXPECT_EQ(door.timelimit, -5);
}

TEST_F(DropTest, NamesAreUpperCasedAndCutToThirty) {
  std::string f = Fixture("JUMPER.DAT");
  size_t at = f.find("Billy Jo");
  // 35 letters go in and 30 come out. JUMPER.DAT suits this because its name line is taken whole,
  // without a split at a blank.
  f.replace(at, 8, std::string(35, 'q'));
  ASSERT_EQ(ReadAs(13, "JUMPER.DAT", f), -1);
  EXPECT_EQ(door.firstname, std::string(30, 'Q'));
}

TEST_F(DropTest, ForceComReplacesTheDropFilesPortOnlyInRemoteCalls) {
  door.forcecom = 4;
  ASSERT_EQ(ReadAs(11, "DOOR.SYS", Fixture("DOOR.SYS")), -1);
  EXPECT_EQ(door.comport, 4);
  std::string f = Fixture("DOOR.SYS");
  // With "COM0:" the call is local. The forced port 4 must not be applied then, so the port stays
  // 0.
  f.replace(0, 5, "COM0:");
  ASSERT_EQ(ReadAs(11, "DOOR.SYS", f), -1);
  EXPECT_EQ(door.comport, 0);
  EXPECT_TRUE(door.localmode);
}

// The PCBoard 12 record has no port and takes the configured 3. DOOR.SYS brings its own port 1,
// which wins over the setting.
TEST_F(DropTest, ComportFillsInOnlyWhenTheDropFileHasNone) {
  door.cfgcomport = 3;
  ASSERT_EQ(ReadAs(4, "PCBOARD.SYS", Fixture("PCB12.SYS")), -1);
  EXPECT_EQ(door.comport, 3);
  ASSERT_EQ(ReadAs(11, "DOOR.SYS", Fixture("DOOR.SYS")), -1);
  EXPECT_EQ(door.comport, 1);
}

TEST_F(DropTest, ConfiguredPortIsDiscardedBeforeTheFileIsRead) {
  // Values left from before the read. The file has nothing on its port and speed lines, so zeros
  // afterwards mean these were cleared and not kept.
  door.comport = 3;
  door.baudrate = 1200;
  ASSERT_EQ(ReadAs(13, "JUMPER.DAT", CrLf({"", "", "", "", "A", "B", "", "10", "0", "0"})), -1);
  EXPECT_EQ(door.comport, 0);
  EXPECT_EQ(door.baudrate, 0);
  EXPECT_TRUE(door.localmode);
}

// The file ends after the access line. The missing speed and port read as 0, which makes the call
// local, the missing time is 0 and graphics falls to level 1.
TEST_F(DropTest, ShortFileReadsMissingLinesAsEmpty) {
  ASSERT_EQ(ReadAs(9, "CALLINFO.BBS", CrLf({"Jim Harrer", "0", "City", "10"})), -1);
  Check({"JIM", "HARRER", 10, 0, 0, 0, 1, true});
}

// A kind without a drop file stops the program with an error on the console, yet with exit code 0.
// The same code is expected for 99, a number beyond the named kinds.
TEST_F(DropTest, KindSixHasNoDropFile) {
  StartLog();
  door.bbstype = 6;
  EXPECT_EQ(qbxtest::ExitCodeOf([] { ReadDropFile(); }), 0);
  EXPECT_NE(Log().find("ERROR: "), std::string::npos);
  door.bbstype = 99;
  EXPECT_EQ(qbxtest::ExitCodeOf([] { ReadDropFile(); }), 0);
}

// The texts differ from kind to kind in quotes, full stops and capitals, and are compared byte for
// byte. Kinds 3, 4 and 10 print no opening line.
TEST_F(DropTest, MissingFileShowsTheOpeningLineAndTheErrorThenStops) {
  const std::string Q = "\"";
  struct {
    int kind;
    std::string opening, error;
  } cases[] = {
      {3, "", "Can't open DORINFO1.DEF"},
      {8, "Opening file " + Q + "info.bbs" + Q, "Error in opening " + Q + "info.bbs" + Q},
      {5, "Opening file " + Q + "Chain.txt" + Q, "Error in opening " + Q + "Chain.txt" + Q},
      {9, "Opening file " + Q + "Callinfo.bbs" + Q + ".", "Error in opening " + Q + "Callinfo.bbs" + Q},
      {11, "Opening " + Q + "DOOR.SYS" + Q + ".", "Cannot load DOOR.SYS"},
      {12, "Opening " + Q + "SFDOORS.DAT" + Q + ".", "Cannot load SFDOORS.DAT"},
      {13, "Opening JUMPER.DAT", "Cannot open JUMPER.DAT"},
      {10, "", "... Unable to open pcboard.sys file..."},
      {4, "", "Can't read system file PCBOARD.SYS"},
  };
  for (const auto& c : cases) {
    // Opening truncates the log, so each comparison sees the output of one case only.
    StartLog();
    door.bbstype = static_cast<uint8_t>(c.kind);
    door.droppath = "NOWHERE\\";
    EXPECT_EQ(qbxtest::ExitCodeOf([] { ReadDropFile(); }), 0) << c.kind;
    // The error line stands between two pairs of bell characters, and the second pair comes after
    // the line end.
    std::string want = (c.opening.empty() ? "" : c.opening + "\r\n") + "\a\aERROR: " + c.error + "\r\n\a\a";
    EXPECT_EQ(Log(), want) << c.kind;
    // StartLog stores a new descriptor without closing the old one, so the loop closes it here.
    // The -1 keeps TearDown from closing it a second time.
    close(pc::crt.logfd);
    pc::crt.logfd = -1;
  }
}

}  // namespace

namespace {

// What today's Linux BBSes write (tests/door/fixtures/bbs/, each file laid
// out as that BBS's own writer makes it).
TEST_F(DropTest, DropFilesAsTodaysBbsesWriteThem) {
  struct {
    const char* file;  // under fixtures/bbs/
    int kind;
    int node;          // the node the command line gives (/N), 0 for none
    expected e;
    // The command line's node wins when one is given. Otherwise the number comes from the file, as
    // with the 3 in ENiGMA's door32.sys.
    int wantnode;
  } cases[] = {
      // DOOR32.SYS: no port in the file, so COMPORT's 1; 115200 is kept as 65535.
      {"enigma/door32.sys", 14, 0, {"JOHN", "SMITH", 30, 546, 1, 65535, 3, false}, 3},
      {"synchronet/DOOR32.SYS", 14, 0, {"JOHN", "SMITH", 50, 45, 1, 65535, 3, false}, 2},
      {"magicka/door32.sys", 14, 0, {"JOHN", "SMITH", 10, 45, 1, 38400, 3, false}, 4},
      {"mystic/DOOR32.SYS", 14, 7, {"JOHN", "SMITH", 255, 58, 1, 38400, 3, false}, 7},  // /N7 wins
      // WWIV's DOOR32.SYS says local and puts seconds on the minutes line (cut to MAXTIME).
      {"wwiv/door32.sys", 14, 0, {"JOHN", "SMITH", 50, 999, 0, 38400, 3, true}, 1},
      {"wwiv/chain.txt", 5, 1, {"JOHN", "SMITH", 50, 45, 1, 38400, 3, false}, 1},
      // Synchronet's CHAIN.TXT: whole seconds, port 0 on a telnet node (COMPORT's 1).
      {"synchronet/CHAIN.TXT", 5, 2, {"JOHN", "SMITH", 50, 45, 1, 65535, 3, false}, 2},
      // ENiGMA's DORINFO: the speed alone ("57600") and the user name on both name lines.
      {"enigma/DORINFO3.DEF", 7, 3, {"CHEDDAR", "CHEDDAR", 30, 546, 1, 57600, 3, false}, 3},
      {"enigma/DOOR.SYS", 11, 3, {"JOHN", "SMITH", 30, 256, 1, 57600, 3, false}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Both resets are needed: the node and the node switch set for one case would otherwise decide
    // the next one's result.
    DoorStateReset();
    CfgReset();
    door.node = static_cast<uint8_t>(c.node != 0 ? c.node : 1);
    // Marks the node as given on the command line. Without it the Mystic case would not show that
    // 7 overrides the file's own number.
    cfg.nodeswitch = c.node != 0;
    std::string path = c.file;
    // The part after the slash keeps the BBS's own spelling, so upper-case and lower-case file
    // names are both looked up.
    std::string name = path.substr(path.find('/') + 1);
    std::filesystem::remove_all(dir.path() / "bbs");  // no file of another case left behind
    ASSERT_EQ(ReadAs(c.kind, name, Fixture("bbs/" + path)), -1);
    // Written out instead of calling Check, which accepts node 1 only.
    EXPECT_EQ(door.firstname, c.e.first);
    EXPECT_EQ(door.lastname, c.e.last);
    EXPECT_EQ(door.accesslevel, c.e.access);
    EXPECT_EQ(door.timelimit, c.e.time);
    EXPECT_EQ(door.comport, c.e.port);
    EXPECT_EQ(door.baudrate, c.e.baud);
    EXPECT_EQ(door.graphics, c.e.graphics);
    EXPECT_EQ(door.ansi, c.e.graphics >= 3);
    EXPECT_EQ(door.localmode, c.e.local);
    EXPECT_EQ(door.node, c.wantnode);
  }
}

TEST_F(DropTest, Door32HandleThatIsNoInheritedDescriptorLeavesTheCallWithoutALine) {
  // ENiGMA keeps the socket itself and writes -1; 7 was not open when this
  // program started.  Neither becomes the line, and the reason is kept for the stop.
  struct {
    // Text that is no number counts as 0, which is why "x" is reported as descriptor 0.
    const char* handle;
    const char* why;
  } cases[] = {{"-1", "as descriptor -1, but that is no descriptor number."},
               {"7", "as descriptor 7, but no such descriptor was open when the door started."},
               {"x", "as descriptor 0, but no such descriptor was open when the door started."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    ASSERT_EQ(ReadAs(14, "DOOR32.SYS", CrLf({"2", c.handle, "38400", "BBS", "1", "JOHN SMITH", "JS", "10", "30", "1", "1"})),
              -1);
    // The call stays remote although no line was found. It must not turn into a local call just
    // because the handle is unusable.
    EXPECT_FALSE(door.localmode);
    EXPECT_FALSE(pc::SerialLinePresent());
    EXPECT_EQ(door.linehint, std::string("DOOR32.SYS hands over the caller's socket ") + c.why);
  }
  // The first line gives the type of connection: with 1 the hint speaks of a serial line, with 2
  // of a socket. Lines after the second are left out here and read as empty.
  ASSERT_EQ(ReadAs(14, "DOOR32.SYS", CrLf({"1", "-1"})), -1);
  EXPECT_NE(door.linehint.find("caller's serial line as descriptor -1"), std::string::npos);
}

// ON and OFF decide without regard to the name, while AUTO gives the opposite of Door32Relays.
// That function skips leading blanks and ignores case, but needs the whole word: "Synchrone" does
// not match.
TEST_F(DropTest, Door32TelnetFollowsTheSettingAndForAutoTheBbssName) {
  struct {
    const char* bbsid;
    bool relays;
    bool on, off, autotelnet;  // telnet with DOOR32TELNET ON, OFF, AUTO
  } cases[] = {
      {"Synchronet BBS for Linux  Version 3.20a", true, true, false, false},
      {"  SYNCHRONET 3.22a", true, true, false, false},
      {"Mystic 1.12 A48", false, true, false, true},
      {"Magicka 0.13", false, true, false, true},
      {"The Cheese Cellar", false, true, false, true},
      {"Synchrone", false, true, false, true},
      {"", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bbsid);
    EXPECT_EQ(Door32Relays(c.bbsid), c.relays);
    door.door32telnet = DOOR32TELNET_ON;
    EXPECT_EQ(Door32Telnet(c.bbsid), c.on);
    door.door32telnet = DOOR32TELNET_OFF;
    EXPECT_EQ(Door32Telnet(c.bbsid), c.off);
    door.door32telnet = DOOR32TELNET_AUTO;
    EXPECT_EQ(Door32Telnet(c.bbsid), c.autotelnet);
  }
}

// Graphics 0 gives level 1, while 2 and 4 both give 3. The node is held between 1 and 255, so 300
// becomes 255. A negative or unreadable type counts as 0, a local call, and a local call leaves no
// hint about a missing line.
TEST_F(DropTest, Door32LineRules) {
  struct {
    std::vector<std::string> lines;
    bool local;
    int graphics, time, node;
    bool hint;
  } cases[] = {
      {{"0", "0", "0", "BBS", "1", "JOHN SMITH", "JS", "10", "30", "0", "1"}, true, 1, 30, 1, false},
      {{"0", "0", "0", "BBS", "1", "JOHN SMITH", "JS", "10", "-5", "4", "0"}, true, 3, -5, 1, false},  // node 0 -> 1
      {{"9", "5", "0", "BBS", "1", "JOHN SMITH", "JS", "10", "30", "2", "300"}, false, 3, 30, 255, true},
      {{"-1"}, true, 1, 0, 1, false},   // damaged: type below 0 is a local call
      {{"2 "}, true, 1, 0, 1, false},   // a trailing blank is no number
      {{}, true, 1, 0, 1, false},       // empty file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    DoorStateReset();
    CfgReset();
    ASSERT_EQ(ReadAs(14, "door32.sys", CrLf(c.lines)), -1);
    EXPECT_EQ(door.localmode, c.local);
    EXPECT_EQ(door.graphics, c.graphics);
    EXPECT_EQ(door.timelimit, c.time);
    EXPECT_EQ(door.node, c.node);
    // The file carries no port, so a remote call gets the default COMPORT of 1 and a local call
    // gets 0.
    EXPECT_EQ(door.comport, c.local ? 0 : 1);
    EXPECT_EQ(!door.linehint.empty(), c.hint);
  }
}

TEST_F(DropTest, MissingDoor32FailsLikeTheOtherKinds) {
  StartLog();
  EXPECT_EQ(qbxtest::ExitCodeOf([] {
              door.bbstype = 14;
              ReadDropFile();
            }),
            0);
  EXPECT_NE(Log().find("Opening \"DOOR32.SYS\".\r\n"), std::string::npos);
  EXPECT_NE(Log().find("ERROR: Cannot load DOOR32.SYS\r\n"), std::string::npos);
}

// A speed without the word BAUD counts only if the line is digits from start to end. "57600,N,8,1"
// and " 57600" both give speed 0 and so a local call, although a leading blank is accepted when
// BAUD follows.
TEST_F(DropTest, DorinfoBareSpeedIsASpeed) {
  struct {
    const char* line;
    int baud;
    bool local;
  } cases[] = {{"57600", 57600, false}, {"19200 BAUD,N,8,1", 19200, false}, {"LOCAL", 0, true},
               {"0", 0, true},          {"57600,N,8,1", 0, true},           {" 57600", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(ReadAs(7, "DORINFO1.DEF", CrLf({"BBS", "A", "B", "COM1", c.line, "0", "JOHN", "SMITH", "X", "1", "10", "30"})),
              -1);
    EXPECT_EQ(door.baudrate, c.baud);
    EXPECT_EQ(door.localmode, c.local);
  }
}

}  // namespace

namespace {

TEST_F(DropTest, Door32HandleIsNotUsedWhenTheLineIsGiven) {
  // --line=stdio (or fd:N): the handle in the file is left alone, even a usable one.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // An empty string means that the line was started; otherwise the test cannot go on.
  ASSERT_EQ(pc::SerialLineStart("fd:" + std::to_string(sv[0]), false), "");
  ASSERT_EQ(ReadAs(14, "DOOR32.SYS", CrLf({"2", "-1", "38400", "BBS", "1", "JOHN SMITH", "JS", "10", "30", "1", "1"})), -1);
  EXPECT_FALSE(door.localmode);
  EXPECT_TRUE(pc::SerialLinePresent());
  // A handle of -1 would leave a hint if the reader looked at it, so the empty hint shows that the
  // file's handle was passed over.
  EXPECT_EQ(door.linehint, "");
  // The line is stopped before its descriptor is closed. The test made both ends of the pair and
  // closes them itself.
  pc::SerialLineStop();
  close(sv[0]);
  close(sv[1]);
}

}  // namespace

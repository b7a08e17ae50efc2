/*
 * Runs the configuration reader on a control file written into the scratch directory and a command
 * line placed in pc::sys.params, then checks the globals door and cfg that it fills. The tests of
 * the word, number, rest-of-line and line-splitting helpers call them directly; those that need a
 * file use the fixture, whose set-up resets the shared door, configuration, console and clock
 * state. A read that runs through gives -1, so a stop with code 0 still counts as a stop. Console
 * output is captured only when StartLog comes before the read, and Log is taken after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "door/config.h"
#include "door/doorrec.h"
#include "door/doortest.h"

namespace {

using doortest::CrLf;
using doortest::DoorTest;
using doortest::WriteFile;

struct ConfigTest : DoorTest {
  // Writes QBX93.CTL and reads it with the given command line; returns the exit
  // code of a stop, or -1.
  int Read(const std::vector<std::string>& lines, std::vector<std::string> params = {}) {
    // The file is truncated and the parameter list replaced on each call, so a test may read
    // several times without lines or switches carrying over from the previous call.
    WriteFile("QBX93.CTL", CrLf(lines));
    Params(std::move(params));
    return qbxtest::ExitCodeOf([] { ReadConfig("QBX93.CTL"); });
  }
};

// An optional sign may precede either decimal digits or $ and hex digits: $220 is 2*256 + 2*16 =
// 544. Leading blanks are accepted, but a leading tab or a trailing blank spoils the number. Text
// that fails gives 0, the same as a real zero, so a caller cannot tell them apart. Hex may fill
// all 32 bits, which is why $FFFFFFFF reads as -1 while decimal 2147483648 is too large.
TEST(CfgNumberTest, FollowsTheNumberRule) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},          {"42", 42},        {"  42", 42},       {"+42", 42},
      {"-42", -42},      {"$0f", 15},       {"$0F", 15},        {"$220", 544},
      {"-$10", -16},     {"42 ", 0},        {"4x2", 0},         {"", 0},
      {"$", 0},          {"-", 0},          {"x", 0},           {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {"$100000000", 0},
      {"99999999999999999999", 0}, {"\t5", 0}, {"12.5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CfgNumber(c.text), c.value) << '"' << c.text << '"';
}

// Words are counted from 1, and a word that is not there comes back empty. Blanks separate words
// but a tab does not, so "maxtime\t60" stays a single word. The result is cut at 80 characters: of
// the 100 letters in the last case, 80 remain.
TEST(CfgWordTest, TakesBlankSeparatedWordsUpperCased) {
  EXPECT_EQ(CfgWord("  bbstype   wildcat  extra ", 1), "BBSTYPE");
  EXPECT_EQ(CfgWord("  bbstype   wildcat  extra ", 2), "WILDCAT");
  EXPECT_EQ(CfgWord("  bbstype   wildcat  extra ", 3), "EXTRA");
  EXPECT_EQ(CfgWord("BBSTYPE", 2), "");
  EXPECT_EQ(CfgWord("maxtime\t60", 1), "MAXTIME\t60");
  EXPECT_EQ(CfgWord("", 1), "");
  EXPECT_EQ(CfgWord("   ", 1), "");
  EXPECT_EQ(CfgWord("A " + std::string(100, 'b'), 2), std::string(80, 'B'));
}

// This is the reading for free text such as a board name: the first word and the blanks around the
// remainder go, while case and inner spacing stay. The 80-character limit holds here too.
TEST(CfgRestTest, KeepsInnerBlanksAndCaseAndDropsOuterBlanks) {
  EXPECT_EQ(CfgRest("  BBSNAME   The  Cheese Cellar   "), "The  Cheese Cellar");
  EXPECT_EQ(CfgRest("BBSNAME"), "");
  EXPECT_EQ(CfgRest("BBSNAME " + std::string(100, 'x')), std::string(80, 'x'));
}

TEST(CfgTextLinesTest, SplitsAtLineEndsCutsLongLinesAndStopsAtCtrlZ) {
  // CR LF counts as one line end, while a lone CR or LF also ends a line; the second CR LF after
  // "four" therefore yields the empty fifth line. The last 45 of the 300 y's are dropped, not
  // moved to a new line. The literal is split after \x1A because the "af" of "after" would
  // otherwise be taken as more hex digits of the escape.
  auto l = CfgTextLines("one\r\ntwo\nthree\rfour\r\n\r\n" + std::string(300, 'y') + "\r\nlast\x1A" + "after\r\n");
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0], "one");
  EXPECT_EQ(l[1], "two");
  EXPECT_EQ(l[2], "three");
  EXPECT_EQ(l[3], "four");
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l[5], std::string(255, 'y'));
  EXPECT_EQ(l[6], "last");
  // The length is passed explicitly because a string built from the bare literal would end at the
  // NUL; the byte must survive inside the line.
  EXPECT_EQ(CfgTextLines(std::string("a\0b", 3))[0], std::string("a\0b", 3));
}

TEST_F(ConfigTest, EmptyFileLeavesEveryDefault) {
  // These three fields are set away from their defaults first, so the checks below prove that
  // reading restores them even when the file has no lines.
  door.comport = 9;
  door.maxtime = 5;
  door.usefossil = false;
  ASSERT_EQ(Read({}), -1);
  EXPECT_EQ(door.bbstype, 1);
  EXPECT_EQ(door.sysopfirst, "DORAM");
  EXPECT_EQ(door.sysoplast, "KELVE");
  EXPECT_EQ(door.bbsname, "The Not-Yet-Named bbs");
  EXPECT_EQ(door.maxtime, 999);
  EXPECT_FALSE(door.quiet);
  EXPECT_TRUE(door.localcolor);
  EXPECT_EQ(door.statfore, 0);
  EXPECT_EQ(door.statback, 7);
  EXPECT_TRUE(door.statuson);
  EXPECT_FALSE(door.line43);
  EXPECT_TRUE(door.usefossil);
  EXPECT_FALSE(door.nodirect);
  EXPECT_FALSE(door.color1);
  EXPECT_EQ(door.comport, 1);
  EXPECT_EQ(door.lockbaud, 0);
  EXPECT_FALSE(door.soundblaster);
  EXPECT_EQ(door.sbint, 7);
  EXPECT_EQ(door.sbaddr, 0x220);
  EXPECT_EQ(door.droppath, "");
  EXPECT_EQ(door.node, 1);
  EXPECT_TRUE(door.ctsrts);
}

TEST_F(ConfigTest, EveryKeywordSetsItsField) {
  ASSERT_EQ(Read({"NODIRECT", "QUIET", "MONO", "SYSOPFIRST  Jean Luc ", "SYSOPLAST Picard",
                  "BBSNAME   The  Cheese Cellar  ", "BBSTYPE doorsys", "STATUS off", "MAXTIME 60",
                  "INTERNAL", "STATFORE 14", "STATBACK $01", "COLOR1", "43LINE", "COMPORT 3",
                  "SOUNDBLASTER", "SBINT 5", "SBADDR $240", "LOCKBAUD 38400"}),
            -1);
  EXPECT_TRUE(door.nodirect);
  EXPECT_TRUE(door.quiet);
  EXPECT_FALSE(door.localcolor);
  EXPECT_EQ(door.sysopfirst, "Jean Luc");
  EXPECT_EQ(door.sysoplast, "Picard");
  EXPECT_EQ(door.bbsname, "The  Cheese Cellar");
  EXPECT_EQ(door.bbstype, 11);
  EXPECT_FALSE(door.statuson);
  EXPECT_EQ(door.maxtime, 60);
  EXPECT_FALSE(door.usefossil);
  EXPECT_EQ(door.statfore, 14);
  EXPECT_EQ(door.statback, 1);
  EXPECT_TRUE(door.color1);
  EXPECT_TRUE(door.line43);
  EXPECT_EQ(door.comport, 3);
  // COMPORT fills both comport and cfgcomport. They can part later: a FORCECOM line changes
  // comport and leaves cfgcomport at the value COMPORT gave.
  EXPECT_EQ(door.cfgcomport, 3);
  EXPECT_EQ(door.forcecom, 0);
  EXPECT_TRUE(door.soundblaster);
  EXPECT_EQ(door.sbint, 5);
  EXPECT_EQ(door.sbaddr, 0x240);
  EXPECT_EQ(door.lockbaud, 38400);
}

TEST_F(ConfigTest, AnsiPlayIsOnUnlessTurnedOff) {
  struct {
    std::vector<std::string> lines;
    bool on;
  } cases[] = {{{}, true},
               {{"ANSIPLAY OFF"}, false},
               {{"ansiplay off"}, false},
               {{"ANSIPLAY OFF", "ANSIPLAY ON"}, true},
               {{"ANSIPLAY ON"}, true}};
  for (const auto& c : cases) {
    door.ansiplay = !c.on;  // a value left from before must not count
    ASSERT_EQ(Read(c.lines), -1);
    EXPECT_EQ(door.ansiplay, c.on) << (c.lines.empty() ? "(none)" : c.lines.back());
  }
}

// Lines take effect in file order, so the later setting replaces the earlier one: MAXTIME ends at
// 20, not 10. FORCECOM also writes comport, which is why both hold 2.
TEST_F(ConfigTest, ColorAfterMonoAndLastOfTwoLinesWin) {
  ASSERT_EQ(Read({"MONO", "COLOR", "MAXTIME 10", "MAXTIME 20", "FORCECOM 2"}), -1);
  EXPECT_TRUE(door.localcolor);
  EXPECT_EQ(door.maxtime, 20);
  EXPECT_EQ(door.forcecom, 2);
  EXPECT_EQ(door.comport, 2);
}

// Words match in either case, and two words may share a kind, as QUICK and RBBS do with 7. Kind 0
// is not in this table; the /M switch selects it.
TEST_F(ConfigTest, BbsTypeWordsSelectTheirKinds) {
  struct {
    const char* word;
    int kind;
  } cases[] = {{"LOCAL", 1}, {"sysop", 2}, {"PCB12", 4}, {"WWIV", 5}, {"QUICK", 7}, {"rbbs", 7},
               {"PHOENIX", 8}, {"wildcat", 9}, {"PCB14", 10}, {"DOORSYS", 11}, {"Spitfire", 12},
               {"2am", 13}, {"door32", 14}};
  for (const auto& c : cases) {
    ASSERT_EQ(Read({std::string("BBSTYPE ") + c.word}), -1) << c.word;
    EXPECT_EQ(door.bbstype, c.kind) << c.word;
  }
}

TEST_F(ConfigTest, CommentsAndWordlessLinesAreSkipped) {
  ASSERT_EQ(Read({"; MAXTIME 1", "x; MAXTIME 2", " ;MAXTIME 3", "", "     ", "MAXTIME 4"}), -1);
  EXPECT_EQ(door.maxtime, 4);
  // Two blanks then ";": no comment, but its keyword matches nothing.
  ASSERT_EQ(Read({"  ;MAXTIME 5"}), -1);
  // The value is back at 999 because the second read starts from the defaults, not from the 4 left
  // by the first. The keyword kept in cfg.extkeyword shows that this line was parsed as an unknown
  // keyword rather than skipped.
  EXPECT_EQ(door.maxtime, 999);
  EXPECT_EQ(cfg.extkeyword, ";MAXTIME");
}

// Since a tab does not end a word, the whole text becomes the keyword and matches nothing. An
// unknown keyword is no error, so the read goes on and the defaults stand.
TEST_F(ConfigTest, TabAfterKeywordMakesOneWordWithNoEffect) {
  ASSERT_EQ(Read({"MAXTIME\t60", "QUIET\t"}), -1);
  EXPECT_EQ(door.maxtime, 999);
  EXPECT_FALSE(door.quiet);
}

TEST_F(ConfigTest, HexNumberInEitherCase) {
  ASSERT_EQ(Read({"STATFORE $0f", "STATBACK $0F"}), -1);
  EXPECT_EQ(door.statfore, 15);
  EXPECT_EQ(door.statback, 15);
}

// Text that is no number, or no text at all, counts as 0, and 0 lies within the range of MAXTIME.
// The line is therefore accepted and replaces the default of 999 instead of stopping the door.
TEST_F(ConfigTest, MaxtimeWithoutANumberIsZero) {
  ASSERT_EQ(Read({"MAXTIME sixty"}), -1);
  EXPECT_EQ(door.maxtime, 0);
  ASSERT_EQ(Read({"MAXTIME"}), -1);
  EXPECT_EQ(door.maxtime, 0);
}

TEST_F(ConfigTest, UnknownKeywordGoesToTheExtensionHandler) {
  // Static storage lets the lambda count without capturing anything. The counter outlives one run
  // of the test, so it is set to zero before use.
  static int calls;
  calls = 0;
  cfg.extension = [] { calls++; };
  ASSERT_EQ(Read({"cheese   Gouda  Old Dutch  "}), -1);
  EXPECT_EQ(calls, 1);
  // The keyword and first argument arrive upper-cased, while extrest keeps the case and inner
  // blanks of the text, so a handler that needs the original spelling must take it from there.
  EXPECT_EQ(cfg.extkeyword, "CHEESE");
  EXPECT_EQ(cfg.extargument, "GOUDA");
  EXPECT_EQ(cfg.extrest, "Gouda  Old Dutch");
}

TEST_F(ConfigTest, MissingFileStopsWith104) {
  StartLog();
  Params({});
  // ReadConfig is called directly because Read would first create the file whose absence is being
  // tested.
  EXPECT_EQ(qbxtest::ExitCodeOf([] { ReadConfig("QBX93.CTL"); }), 104);
  EXPECT_EQ(Log(), "\a\aERROR: Configuration file, QBX93.CTL, is missing!\r\n\a\a");
  EXPECT_EQ(pc::crt.bells, 4);
}

// A configuration file that is there but no regular file is not called
// missing, and the door does not promise to make it again (it never does).
TEST_F(ConfigTest, AFifoOrDirectoryInPlaceOfTheFileIsSaidAsItIs) {
  struct kindcase {
    const char* kind;
    int (*make)();
  } cases[] = {{"a FIFO", [] { return mkfifo("QBX93.CTL", 0600); }},
               {"a directory", [] { return mkdir("QBX93.CTL", 0700); }}};
  for (const kindcase& c : cases) {
    SCOPED_TRACE(c.kind);
    // The FIFO from the first pass must go before the second, or mkdir would fail on the existing
    // name. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove("QBX93.CTL");
    ASSERT_EQ(c.make(), 0);
    // StartLog overwrites the descriptor without closing the old one, so a log left open by the
    // previous pass is closed here; TearDown closes just the last.
    if (pc::crt.logfd >= 0) close(pc::crt.logfd);
    StartLog();
    Params({});
    EXPECT_EQ(qbxtest::ExitCodeOf([] { ReadConfig("QBX93.CTL"); }), 104);
    EXPECT_NE(Log().find(std::string("QBX93.CTL is ") + c.kind +
                         ", not the configuration file, which the door needs and never makes itself: put the "
                         "configuration file there in its place (qbx93 --setup=DIR writes a sample one)"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("makes the file again"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("is missing"), std::string::npos);
  }
}

TEST_F(ConfigTest, FileIsFoundWhateverTheCaseOfItsName) {
  WriteFile("qbx93.ctl", "MAXTIME 7\r\n");
  EXPECT_EQ(qbxtest::ExitCodeOf([] { ReadConfig("QBX93.CTL"); }), -1);
  EXPECT_EQ(door.maxtime, 7);
}

TEST_F(ConfigTest, ShowErrorWaitsTwoSeconds) {
  int64_t t0 = pc::ClockMs();
  ShowError("x");
  // The fixture's clock is manual, so the wait shows up as an exact step of 2000 ms and can be
  // compared for equality.
  EXPECT_EQ(pc::ClockMs() - t0, 2000);
}

TEST_F(ConfigTest, BadValuesStopWithInvalidParameter) {
  // Several values sit one step outside their range: 256 for a byte, 65536 or $10000 for a 16-bit
  // value, -1 below zero. Words outside the accepted set stop as well. The QUIET line put before
  // each of them does not suppress the message.
  const char* lines[] = {"BBSTYPE",       "BBSTYPE MAINT",  "BBSTYPE QBBS", "STATUS",
                         "STATUS maybe",  "COMPORT 300",    "FORCECOM -1",  "STATFORE 256",
                         "MAXTIME 65536", "SBINT -1",       "SBADDR $10000", "LOCKBAUD 70000",
                         "STATBACK -$1",  "ANSIPLAY",       "ANSIPLAY YES"};
  for (const char* line : lines) {
    StartLog();
    EXPECT_EQ(Read({"QUIET", line, "MAXTIME 5"}), 0) << line;
    EXPECT_EQ(Log(), "\a\aERROR: Invalid parameter\r\n\a\a") << line;
    close(pc::crt.logfd);
    // Setting -1 after the close keeps TearDown from closing the same descriptor number a second
    // time.
    pc::crt.logfd = -1;
  }
}

// Pairs the lines of one file with both values expected after reading it; an empty list stands for
// the defaults.
struct framingcase {
  std::vector<std::string> lines;
  bool textframing;
  uint8_t door32telnet;
};

TEST_F(ConfigTest, TextFramingAndDoor32TelnetTakeTheirWordsInEitherCase) {
  const framingcase cases[] = {
      {{}, true, DOOR32TELNET_AUTO},
      {{"TEXTFRAMING OFF"}, false, DOOR32TELNET_AUTO},
      {{"textframing off", "TEXTFRAMING on"}, true, DOOR32TELNET_AUTO},
      {{"DOOR32TELNET OFF"}, true, DOOR32TELNET_OFF},
      {{"door32telnet on"}, true, DOOR32TELNET_ON},
      {{"DOOR32TELNET ON", "DOOR32TELNET Auto"}, true, DOOR32TELNET_AUTO},
  };
  for (const framingcase& c : cases) {
    // The whole record is renewed between cases, so a value set by the previous case cannot pass
    // for the result of this one.
    door = doorrec{};
    ASSERT_EQ(Read(c.lines), -1) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(door.textframing, c.textframing) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(door.door32telnet, c.door32telnet) << ::testing::PrintToString(c.lines);
  }
  for (const char* line : {"TEXTFRAMING", "TEXTFRAMING 1", "DOOR32TELNET", "DOOR32TELNET YES"}) {
    StartLog();
    EXPECT_EQ(Read({line}), 0) << line;
    EXPECT_EQ(Log(), "\a\aERROR: Invalid parameter\r\n\a\a") << line;
    close(pc::crt.logfd);
    pc::crt.logfd = -1;
  }
}

struct charsetcase {
  std::vector<std::string> lines;
  uint8_t charset;
};

TEST_F(ConfigTest, CharsetTakesAutoCp437OrUtf8InEitherCase) {
  const charsetcase cases[] = {
      {{}, CHARSET_AUTO},
      {{"CHARSET CP437"}, CHARSET_CP437},
      {{"charset utf8"}, CHARSET_UTF8},
      {{"CHARSET UTF8", "Charset Auto"}, CHARSET_AUTO},
  };
  for (const charsetcase& c : cases) {
    door = doorrec{};
    ASSERT_EQ(Read(c.lines), -1) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(door.charset, c.charset) << ::testing::PrintToString(c.lines);
  }
  // The word must match in full: neither "UTF-8" with its hyphen nor the bare number 437 is taken
  // for a known character set.
  for (const char* line : {"CHARSET", "CHARSET UTF-8", "CHARSET 437"}) {
    StartLog();
    EXPECT_EQ(Read({line}), 0) << line;
    EXPECT_EQ(Log(), "\a\aERROR: Invalid parameter\r\n\a\a") << line;
    close(pc::crt.logfd);
    pc::crt.logfd = -1;
  }
}

TEST_F(ConfigTest, EdgeValuesOfEachRangeAreAccepted) {
  ASSERT_EQ(Read({"COMPORT 255", "FORCECOM 0", "MAXTIME 65535", "LOCKBAUD $FFFF", "STATFORE +255"}), -1);
  EXPECT_EQ(door.comport, 0);  // the later FORCECOM line
  EXPECT_EQ(door.cfgcomport, 255);
  EXPECT_EQ(door.maxtime, 65535);
  EXPECT_EQ(door.lockbaud, 65535);
  EXPECT_EQ(door.statfore, 255);
}

// A mode switch beats the file's BBSTYPE, and of several the last wins: /M then /L gives 1. The
// letter right after the slash decides, so /Lfoo acts as /L, while an unknown letter, a lone slash
// or an L without a slash leaves the file's 9.
TEST_F(ConfigTest, ModeSwitchesOverrideBbsType) {
  struct {
    std::vector<std::string> params;
    int kind;
  } cases[] = {{{}, 9},          {{"/L"}, 1},        {{"/m"}, 0},        {{"/S"}, 2},
               {{"/M", "/L"}, 1}, {{"/L", "/S"}, 2},  {{"/X", "L"}, 9},   {{"/"}, 9},
               {{"/Lfoo"}, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(Read({"BBSTYPE WILDCAT"}, c.params), -1);
    EXPECT_EQ(door.bbstype, c.kind) << (c.params.empty() ? "" : c.params[0]);
  }
}

// The path is upper-cased and given a closing backslash unless it already has one. An empty path
// therefore becomes a lone backslash, and forward slashes stay as they are.
TEST_F(ConfigTest, DropPathSwitch) {
  struct {
    const char* param;
    const char* path;
  } cases[] = {{"/Pc:\\bbs\\node1", "C:\\BBS\\NODE1\\"},
               {"/PC:\\BBS\\", "C:\\BBS\\"},
               {"/P", "\\"},
               {"/p/home/bbs", "/HOME/BBS\\"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Read({}, {c.param}), -1);
    EXPECT_EQ(door.droppath, c.path) << c.param;
  }
  // The closing backslash counts towards the 255-character limit, so an overlong path keeps 254 of
  // its own characters and still ends as a directory.
  ASSERT_EQ(Read({}, {"/P" + std::string(300, 'a')}), -1);
  EXPECT_EQ(door.droppath.size(), 255u);
  EXPECT_EQ(door.droppath.back(), '\\');
}

TEST_F(ConfigTest, NodeBaudAndFlowSwitches) {
  // The switch wins over the file here: LOCKBAUD 2400 gives way to /B19200. Flow control is on by
  // default, so the later reads show that /F without an H turns it off.
  ASSERT_EQ(Read({"LOCKBAUD 2400"}, {"/N12", "/B19200", "/Fh"}), -1);
  EXPECT_EQ(door.node, 12);
  EXPECT_EQ(door.lockbaud, 19200);
  EXPECT_TRUE(door.ctsrts);
  ASSERT_EQ(Read({}, {"/N0", "/F"}), -1);
  EXPECT_EQ(door.node, 0);
  EXPECT_FALSE(door.ctsrts);
  // A bare /N is not an error, and the later /N$0A replaces whatever it set: hex 0A is node 10.
  ASSERT_EQ(Read({}, {"/N", "/FX", "/N$0A"}), -1);
  EXPECT_EQ(door.node, 10);
  EXPECT_FALSE(door.ctsrts);
}

// A node must fit 0 to 255 and a locked rate 0 to 65535; each value here is one step outside. Node
// 0 itself is accepted, as the test before shows.
TEST_F(ConfigTest, OutOfRangeSwitchValuesStop) {
  EXPECT_EQ(Read({}, {"/N256"}), 0);
  EXPECT_EQ(Read({}, {"/N-1"}), 0);
  EXPECT_EQ(Read({}, {"/B65536"}), 0);
}

TEST_F(ConfigTest, SampleConfigurationReadsCleanlyForLocalPlay) {
  // The relative path climbs from the fixtures directory to the source root, so the shipped sample
  // itself is read rather than a copy kept for the tests.
  WriteFile("QBX93.CTL", doortest::Fixture("../../../data/QBX93.CTL"));
  ASSERT_EQ(qbxtest::ExitCodeOf([] { ReadConfig("QBX93.CTL"); }), -1);
  EXPECT_EQ(door.bbstype, 1);
  // The mixed case matters: the built-in default is "DORAM", so this spelling proves the name came
  // from the file.
  EXPECT_EQ(door.sysopfirst, "Doram");
  EXPECT_EQ(door.bbsname, "The Not-Yet-Named bbs");
  EXPECT_EQ(door.maxtime, 999);
  EXPECT_TRUE(door.statuson);
  EXPECT_TRUE(door.localcolor);
  EXPECT_TRUE(door.ansiplay);
  EXPECT_TRUE(cfg.extkeyword.empty());  // every line is a known keyword or a comment
}

// A SCOREDIR over 80 characters is not cut (that would be another
// directory): the door runs with the score files off and says so once.
TEST_F(ConfigTest, ASCOREDIROverEightyCharactersTurnsTheScoreFilesOffWithAWord) {
  // "/srv/" is 5 characters and 75 more make exactly 80, the longest directory accepted; the added
  // "c" in later cases makes 81.
  const std::string eighty = "/srv/" + std::string(75, 'b');
  const struct {
    std::string lines;
    bool on;
    std::string dir;
  } cases[] = {{"SCOREDIR " + eighty, true, eighty},
               {"SCOREDIR " + eighty + "c", false, ""},
               {"SCOREDIR " + eighty + "c\r\nSCOREFILES ON", false, ""},  // still off: the directory is unknown
               {"SCOREDIR " + eighty + "   ", true, eighty}};               // trailing blanks do not count
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    if (pc::crt.logfd >= 0) close(pc::crt.logfd);
    StartLog();
    ASSERT_EQ(Read({c.lines}), -1);
    EXPECT_EQ(door.scorefiles, c.on);
    EXPECT_EQ(door.scoredir, c.dir);
    const std::string log = Log();
    const size_t at = log.find(SCOREDIR_TOO_LONG);
    // The notice must appear exactly when the score files were turned off, so a valid directory
    // also has to stay silent.
    EXPECT_EQ(at != std::string::npos, !c.on) << log;
    if (at != std::string::npos) {
      EXPECT_EQ(log.find(SCOREDIR_TOO_LONG, at + 1), std::string::npos) << "said once";
    }
  }
}

// Unlike the drop path switch, SCOREDIR keeps the case, inner blanks and slashes as written and
// adds no closing separator.
TEST_F(ConfigTest, TheScoreBulletinsAreOnUnlessTurnedOffAndGoWhereSCOREDIRSays) {
  ASSERT_EQ(Read({}), -1);
  EXPECT_TRUE(door.scorefiles);
  EXPECT_EQ(door.scoredir, "");
  const struct {
    const char* line;
    bool on;
    const char* dir;
  } cases[] = {{"SCOREFILES OFF", false, ""},
               {"scorefiles off", false, ""},
               {"SCOREFILES ON", true, ""},
               {"SCOREDIR  /srv/BBS/Text Files  ", true, "/srv/BBS/Text Files"},
               {"SCOREDIR ..\\Bulletins", true, "..\\Bulletins"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Read({c.line}), -1) << c.line;
    EXPECT_EQ(door.scorefiles, c.on) << c.line;
    EXPECT_EQ(door.scoredir, c.dir) << c.line;
  }
  // A second run starts from the defaults again.
  ASSERT_EQ(Read({"SCOREFILES OFF", "SCOREDIR x"}), -1);
  ASSERT_EQ(Read({"BBSNAME A"}), -1);
  EXPECT_TRUE(door.scorefiles);
  EXPECT_EQ(door.scoredir, "");
  for (const char* bad : {"SCOREFILES", "SCOREFILES maybe", "SCOREFILES 1"}) {
    StartLog();
    EXPECT_EQ(Read({bad}), 0) << bad;
    EXPECT_EQ(Log(), "\a\aERROR: Invalid parameter\r\n\a\a") << bad;
    close(pc::crt.logfd);
    pc::crt.logfd = -1;
  }
}

}  // namespace

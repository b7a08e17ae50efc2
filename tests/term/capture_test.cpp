// Capture: the file's name, its limit, a failed write, and a session's
// capture compared with what the BBS sent, without an activation's blocks or
// a ZMODEM transfer.
#include "term/capture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pc/clock.h"
#include "pc/host/options.h"
#include "support/halting.h"
#include "term/session.h"
#include "termmodefixture.h"

namespace {

using termmodetest::E;
using termmodetest::Slurp;
using termmodetest::StartSz;
using termmodetest::TermMode;


TEST(CaptureName, TheBbsTagIsMadeANameAsTheTerminalsOtherFilesAre) {
  struct Case {
    const char* line;
    const char* tag;
  } cases[] = {
      {"tcp:bbs.example.org:23", "bbsXexampleXorg"},
      {"tcp:[::1]:2323", "XX1"},
      {"ssh:guest@cheese.example.net:22", "cheeseXexampleXnet"},
      {"rlogin:joe@10.0.0.5", "10X0X0X5"},
      {"ws://bbs.example.org:1123/", "bbsXexampleXorg"},
      {"wss://cheese.example.net/telnet/ws", "cheeseXexampleXnet"},
      {"ws://[::1]:8080/", "XX1"},
      {"ws:///", "BBS"},
      {"tty:/dev/ttyUSB0", "ttyUSB0"},
      {"fd:5", "fd5"},
      {"stdio", "stdio"},
      {"tcp:../../etc/x:23", "XXXXXXetcXx"},
      {"tcp::23", "BBS"},
      {"tcp:aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd:23", "aaaaaaaaaabbbbbbbbbbccccccccccdd"},
  };
  // The name carries the date and time, so the clock is pinned: 26 December 2026, 1:30:05 must
  // read 20261226-013005.
  pc::ClockSetManual(1, 30, 5);
  pc::ClockSetManualDate(2026, 12, 26);
  for (const Case& c : cases) {
    CaptureSetTag(CaptureTagOfLine(c.line));
    EXPECT_EQ(capture.tag, c.tag) << c.line;
    EXPECT_EQ(CaptureName(), "capture-" + std::string(c.tag) + "-20261226-013005.ans") << c.line;
  }
  // The capture state and the clock are global to the process; left as they are, they would leak
  // into later tests.
  CaptureReset();
  pc::ClockSetReal();
}

// Pins what a capture's name is made of, so each test here can expect
// capture-Cellar-20261231-235959.ans literally.
struct CaptureFile : ::testing::Test {
  void SetUp() override {
    CaptureReset();
    pc::ClockSetManual(23, 59, 59);
    pc::ClockSetManualDate(2026, 12, 31);
    CaptureSetTag("Cellar");
  }
  void TearDown() override {
    CaptureReset();
    pc::ClockSetReal();
  }
  // The tests use bare file names, which land in this directory. As a member it is built before
  // SetUp and destroyed after TearDown, so the capture is reset first.
  qbxtest::ScratchDir here;
};

TEST_F(CaptureFile, TheLimitEndsItWithWhatFitsWritten) {
  // Set after SetUp, whose CaptureReset puts the default limit back.
  capture.limit = 10;
  EXPECT_EQ(CaptureStart(), "Capture on: what the BBS sends goes to capture-Cellar-20261231-235959.ans (Alt-C ends it).");
  EXPECT_TRUE(capture.on);
  EXPECT_EQ(CaptureWrite("0123456"), "");
  // Seven bytes are in the file and the limit is 10, so of these six only "789" fits; "abc" is
  // dropped and the capture ends.
  EXPECT_EQ(CaptureWrite("789abc"),
            "Capture ended: capture-Cellar-20261231-235959.ans reached the limit of 10 bytes (--capture-limit).");
  EXPECT_FALSE(capture.on);
  EXPECT_EQ(CaptureWrite("more"), "");
  EXPECT_EQ(Slurp("capture-Cellar-20261231-235959.ans"), "0123456789");
}

// The older file differs from the wanted name only in case, yet it counts as taken, so the new
// capture gets the suffix -2 and the old contents stay.
TEST_F(CaptureFile, ASecondCaptureInTheSameSecondGetsANameOfItsOwn) {
  std::ofstream("CAPTURE-CELLAR-20261231-235959.ANS") << "an older one, of another case";
  EXPECT_NE(CaptureStart().find("capture-Cellar-20261231-235959-2.ans"), std::string::npos);
  EXPECT_EQ(CaptureWrite("new"), "");
  EXPECT_EQ(CaptureStop(), "Capture off: capture-Cellar-20261231-235959-2.ans holds 3 bytes.");
  EXPECT_EQ(CaptureStop(), "");
  EXPECT_EQ(Slurp("CAPTURE-CELLAR-20261231-235959.ANS"), "an older one, of another case");
  // A link left at the name is not followed.
  std::filesystem::create_symlink("/tmp/qbx-capture-target-never", "capture-Cellar-20261231-235959-3.ans");
  // -2 is the first capture and -3 the dangling link, so -4 is the first free name. A check that
  // follows links would report -3 as free, and creating through it would make the target file.
  EXPECT_NE(CaptureStart().find("-4.ans"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("/tmp/qbx-capture-target-never"));
}

TEST_F(CaptureFile, AFileThatCannotBeWrittenEndsItWithTheReason) {
  ASSERT_NE(CaptureStart().find("Capture on"), std::string::npos);
  EXPECT_EQ(CaptureWrite("abc"), "");
  // The disk is full from here on.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // Puts /dev/full behind the handle number the capture already holds, so its next write fails as
  // on a full disk while the capture's own state is unchanged.
  ASSERT_GE(dup2(full, capture.handle), 0);
  close(full);
  // The failed "def" is not counted: the message gives the 3 bytes of "abc".
  EXPECT_EQ(CaptureWrite("def"), "Capture ended: capture-Cellar-20261231-235959.ans could not be written (DOS error 101: "
                                 "is the disk full?); it holds 3 bytes.");
  EXPECT_FALSE(capture.on);
}

TEST_F(CaptureFile, ADirectoryWhereNothingCanBeCreatedIsSaidSo) {
  std::filesystem::create_directory("sub");
  std::filesystem::current_path("sub");
  // With its working directory removed, the process can create no file by a relative name; this
  // holds for root too, whom permission bits would not stop.
  std::filesystem::remove(std::filesystem::current_path());  // the directory is gone under us
  const std::string msg = CaptureStart();
  // Back to a directory that exists before anything is checked, since later file work needs a
  // valid working directory.
  std::filesystem::current_path(here.path());
  EXPECT_EQ(msg.rfind("Capture failed: cannot create capture-Cellar-20261231-235959.ans", 0), 0u) << msg;
  EXPECT_FALSE(capture.on);
}

TEST(CaptureOption, CaptureLimitTakesAWholeNumberOfBytes) {
  struct Case {
    const char* arg;
    bool ok;
    uint64_t limit;
  } cases[] = {
      {"--capture-limit=1", true, 1},
      {"--capture-limit=1048576", true, 1048576},
      {"--capture-limit=0", false, 0},
      {"--capture-limit=-5", false, 0},
      {"--capture-limit=16M", false, 0},
      {"--capture-limit=", false, 0},
      {"--capture-limit=99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // Each row starts from the default, so a refused argument is compared with that and not with
    // the limit of the row before, such as 1048576.
    CaptureReset();
    pc::host::hostopts opts;
    std::vector<std::string> params;
    const std::string err = pc::host::ParseHostOptions({"--line=stdio", c.arg}, opts, params, TermProgram());
    EXPECT_EQ(err.empty(), c.ok) << c.arg << ": " << err;
    EXPECT_EQ(capture.limit, c.ok ? c.limit : CAPTURE_LIMIT_DEFAULT) << c.arg;
    if (!c.ok) {
      EXPECT_NE(err.find("--capture-limit"), std::string::npos) << err;
    }
  }
  CaptureReset();
}

// Leaving or hanging up ends a capture with its message; what came before is in the file.
TEST_F(TermMode, LeavingOrHangingUpEndsTheCapture) {
  struct Case {
    const char* keys;
    const char* file;
  } cases[] = {
      {"<Alt-C>x<until Menu 1><Alt-X>", "capture-Cellar-20261226-120000.ans"},
      {"<Alt-C>x<until Menu 1><Alt-H><until Alt-R calls again><Alt-X>", "capture-Cellar-20261226-120000.ans"},
  };
  for (const Case& c : cases) {
    Restart();
    // Made anew for each row: both expect the same file name, and a file left by the first would
    // push the second to -2.
    qbxtest::ScratchDir here;
    pc::ClockSetManual(12, 0, 0);
    pc::ClockSetManualDate(2026, 12, 26);
    CaptureSetTag("Cellar");
    // Plays the BBS on its own thread while Run types the keys. It waits for the x, which is typed
    // after Alt-C, so the capture is on before any text arrives.
    std::thread door([&] {
      char ch = 0;
      while (read(bbs, &ch, 1) == 1 && ch != 'x') {
      }
      BbsSends("Menu 1\r\n");
    });
    EXPECT_EQ(Run(c.keys), 0) << c.keys;
    door.join();
    EXPECT_FALSE(capture.on) << c.keys;
    EXPECT_EQ(Slurp(c.file), "Menu 1\r\n") << c.keys;
    EXPECT_NE(Screen().find(std::string("Capture off: ") + c.file + " holds 8 bytes."), std::string::npos) << Screen();
  }
}

// A whole session: Alt-C, text, an activation that the caller ends after the
// door's answer, more text; the file holds the BBS's text byte for byte.
TEST_F(TermMode, ACaptureHoldsWhatTheBbsShowedAndNoActivation) {
  qbxtest::ScratchDir here;
  pc::ClockSetManual(12, 0, 0);
  pc::ClockSetManualDate(2026, 12, 26);
  CaptureSetTag("Cellar");
  // Escape sequences, high bytes and a control byte show that the file takes the raw bytes and not
  // the text as drawn.
  const std::string text1 = E + "2J" + E + "1;33mWelcome\x1b[0m to the \xcd\xcd Cellar \xff\x01\r\n";
  const std::string prompt = "\r\n               " + std::string(TERM_PROMPT) + ", or press [ESC]!\r\n";
  const std::string text2 = E + "0mGoodbye\r\n";
  std::thread door([&] {
    char c = 0;
    while (read(bbs, &c, 1) == 1 && c != 'x') {
    }
    BbsSends(text1 + prompt);
    std::string greeting;
    while (read(bbs, &c, 1) == 1 && c != '\r') greeting += c;
    BbsSends("10205039 ");
    // The y is typed only once the terminal says it is back, so text2 cannot arrive while the
    // activation is still under way.
    while (read(bbs, &c, 1) == 1 && c != 'y') {
    }
    BbsSends(text2);
  });
  EXPECT_EQ(Run("<Alt-C>x<until Receiving the game from the BBS><Esc><until Back to the terminal.>y<until Goodbye><Alt-C><Alt-X>"), 0)
      << Screen();
  door.join();
  // Without this, the comparison below would also pass if the prompt had started nothing.
  EXPECT_EQ(termmode.activations, 1u);
  EXPECT_FALSE(capture.on);
  // An exact match: the prompt is kept, while the door's "10205039 " is not in the file.
  EXPECT_EQ(Slurp("capture-Cellar-20261226-120000.ans"), text1 + prompt + text2);
  EXPECT_NE(Screen().find("Capture off: capture-Cellar-20261226-120000.ans holds"), std::string::npos) << Screen();
}

TEST_F(TermMode, ACaptureLeavesAZmodemTransferOut) {
  qbxtest::ScratchDir here;
  std::filesystem::create_directory("bbs");
  std::string data;
  // 131 is odd, so every 256 bytes in a row hold each byte value once, including the control bytes
  // ZMODEM must escape.
  for (int i = 0; i < 50000; i++) data += static_cast<char>((i * 131) & 0xFF);
  std::ofstream("bbs/FILES.ZIP", std::ios::binary) << data;
  pc::ClockSetManual(12, 0, 0);
  pc::ClockSetManualDate(2026, 12, 26);
  CaptureSetTag("Cellar");
  std::thread door([&] {
    char c = 0;
    while (read(bbs, &c, 1) == 1 && c != 'x') {
    }
    BbsSends("Sending FILES.ZIP\r\n");
    pid_t sz = StartSz(bbs, "bbs", {"FILES.ZIP"});
    // The sender must have ended before this thread reads from bbs again, or the two would take
    // each other's bytes.
    waitpid(sz, nullptr, 0);
    while (read(bbs, &c, 1) == 1 && c != 'y') {
    }
    BbsSends("Thanks for downloading\r\n");
  });
  EXPECT_EQ(Run("<Alt-C>x<until Download complete>y<until Thanks for downloading><Alt-X>"), 0) << Screen();
  door.join();
  EXPECT_EQ(Slurp("FILES.ZIP"), data);
  const std::string got = Slurp("capture-Cellar-20261226-120000.ans");
  EXPECT_EQ(got.rfind("Sending FILES.ZIP\r\n", 0), 0u) << got;
  const std::string end = "Thanks for downloading\r\n";
  ASSERT_GE(got.size(), end.size());
  EXPECT_EQ(got.substr(got.size() - end.size()), end) << got;
  // 0x18 is ZMODEM's escape byte, which introduces its frame headers.
  EXPECT_EQ(got.find('\x18'), std::string::npos) << "no ZMODEM frame";
  // The two text lines are 19 and 24 bytes, 43 together, so the bound leaves little room for
  // anything else, far less for the 50000 bytes of the file.
  EXPECT_LT(got.size(), 100u) << got;
}

}  // namespace

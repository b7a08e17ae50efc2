/*
 * Runs the built door as a separate process with a remote caller on a socket pair, and checks what
 * that caller and the console log are shown up to the point of refusal. One helper writes the
 * configuration and drop file, plays the caller in a thread and returns the exit code. The tests
 * prepare the scratch directory beforehand, with a batch file or a full player file, and
 * afterwards compare the texts and the files left there. None of these callers is admitted, so no
 * maze file may appear.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/halting.h"
#include "support/runexe.h"

namespace {

namespace fs = std::filesystem;

// A remote caller on COM1 (a QuickBBS drop file) whose line is one end of a
// socket pair.  At the other end no terminal answers: the caller presses ESC
// at the prompt.  Returns the program's exit code; `line` gets what the
// caller saw.  The drop file names the caller with the two names given.
int RemoteCallerPressesEsc(const fs::path& d, std::string& line, const std::string& first = "JOHN",
                           const std::string& last = "SMITH") {
  std::ofstream(d / "QBX93.CTL") << "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n";
  std::ofstream(d / "DORINFO1.DEF") << "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n"
                                       "38400 BAUD,N,8,1\r\n 0\r\n"
                                    << first << "\r\n" << last << "\r\nSpringfield, IL\r\n"
                                    << "1\r\n100\r\n45\r\n-1\r\n";
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // The program must not inherit the caller's end, or it would itself hold open the far side of
  // its own line. The other end stays inheritable, because its number is passed in --line=fd:.
  fcntl(sv[1], F_SETFD, FD_CLOEXEC);
  const int peer = sv[1];
  line.clear();
  // The caller needs its own thread because RunExe does not return until the program has ended or
  // timed out, while the prompt has to be answered during the run.
  std::thread caller([peer, &line] {
    bool pressed = false;
    for (int i = 0; i < 2000; i++) {  // bounded: at most about 20 s
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[512];
      const ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, size_t(n));
      // The search covers all text so far, not just this buffer, since the prompt may be split
      // between two reads. `pressed` keeps ESC from being sent again while the prompt is still in
      // `line`.
      if (!pressed && line.find("Please activate QBX-TERM NOW, or press [ESC]!") != std::string::npos) {
        const char esc = 27;
        EXPECT_EQ(write(peer, &esc, 1), 1);
        pressed = true;
      }
    }
  });
  const auto r = qbxtest::RunExe({"--console=none", "--console-log=" + (d / "log.txt").string(),
                                  "--line=fd:" + std::to_string(sv[0]), "/N1"},
                                 d.string());
  // The order counts. Closing this last copy of the program's end makes the thread's read return 0
  // and leave its loop; the join then makes `line` complete for the test, and only after that may
  // the thread's descriptor be closed.
  close(sv[0]);
  caller.join();
  close(peer);
  EXPECT_FALSE(r.timedout);
  return r.code;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A caller the drop file knows by one name (an alias) is greeted without a
// blank before the "!".
TEST(RemoteGreeting, ACallerOfOneNameIsGreetedWithoutABlank) {
  // An empty last name still writes its own line to the drop file, so the lines after it keep
  // their places.
  struct tcase {
    const char *first, *last, *greeting;
  } cases[] = {{"ALICE", "", "Hello, ALICE!\r\n"}, {"JOHN", "SMITH", "Hello, JOHN SMITH!\r\n"}};
  for (const tcase& c : cases) {
    qbxtest::ScratchDir dir;
    std::string line;
    EXPECT_EQ(RemoteCallerPressesEsc(dir.path(), line, c.first, c.last), 0);
    EXPECT_NE(line.find(c.greeting), std::string::npos) << line;
    EXPECT_NE(Read(dir.path() / "log.txt").find(c.greeting), std::string::npos);
  }
}

// The parameter says whether the download batch file exists in the program's directory.
class RemoteTitle : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteTitle, ShowsTheTerminalNoticeWithTheDownloadLinesOnlyWhenTheBatchFileExistsThenTheReminder) {
  qbxtest::ScratchDir dir;
  const bool zmodem = GetParam();
  if (zmodem) std::ofstream(dir.path() / "qbxzmodm.bat") << "@echo off\r\n";
  std::string line;
  EXPECT_EQ(RemoteCallerPressesEsc(dir.path(), line), 0);
  const std::string log = Read(dir.path() / "log.txt");
  const size_t title = log.find("                              QUIBRIX '93\r\n");
  ASSERT_NE(title, std::string::npos);
  // The lines from the title to the prompt, with the free heap's size as "N".
  std::vector<std::string> got;
  // Cuts the log at each CR LF and steps over both characters. It stops after the prompt's line;
  // if the log ends before that, the assertion fails instead of looping on.
  for (size_t at = title;;) {
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string l = log.substr(at, end - at);
    const size_t free = l.find(" Bytes Free");
    // The line is replaced only if everything before " Bytes Free" is digits. In "234567 Bytes
    // Free" both searches give 6; a line with no number gives 0 and is kept, so it fails the
    // comparison.
    if (free != std::string::npos && free > 0 && l.find_first_not_of("0123456789") == free) l = "N Bytes Free";
    got.push_back(l);
    at = end + 2;
    if (l.find("Please activate") != std::string::npos) break;
  }
  std::vector<std::string> want = {"                              QUIBRIX '93",
                                   "           A shared maze for the callers of this board, made in 1993",
                                   "                             Version A.01 ",
                                   "",
                                   "  Game concept:  the Quibrix players of the first board",
                                   "  Programming:   the Quibrix team",
                                   "  Graphics:      the Quibrix team",
                                   "",
                                   "  Thanks to everyone who tested the maze,",
                                   "  to the sysops who ran it first,",
                                   "  to the callers who lost cheese to the cats,",
                                   "  and to the cats.",
                                   "",
                                   "N Bytes Free",
                                   "",
                                   "Hello, JOHN SMITH!",
                                   "",
                                   "",
                                   "This program requires the CURRENT version of QBXTERM (Version A.01 05/02/93)"};
  if (zmodem) {
    want.push_back(" If you wish to download the current version of QBX-TERM using ZModem Protocol,");
    want.push_back(" press 'D'.");
    want.push_back(" To download using another protocol, D/L QBX-TERM from the BBS File Areas.");
    want.push_back("");
  }
  // The prompt ends both variants, which makes 20 lines without the batch file and 24 with it.
  want.push_back("               Please activate QBX-TERM NOW, or press [ESC]!");
  EXPECT_EQ(got, want);
  // ESC is no greeting: the caller is not admitted and is reminded to install the terminal.
  const std::string reminder = "You must install QbxTerm on your computer to play Quibrix 93 over the BBS\r\n";
  EXPECT_NE(log.find(reminder, title), std::string::npos);
  EXPECT_NE(line.find(reminder), std::string::npos);
  // The download lines must reach the caller exactly when the batch file exists, so this one
  // comparison covers both parameters.
  EXPECT_EQ(line.find("press 'D'.") != std::string::npos, zmodem);
  EXPECT_EQ(log.find("Sorry, but this game is full!"), std::string::npos);
  // Nothing of the game is written for a caller who was not admitted.
  EXPECT_FALSE(fs::exists(dir.path() / "QBXUSERS.DAT"));
  EXPECT_FALSE(fs::exists(dir.path() / "QBXMAZE.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Both, RemoteTitle, ::testing::Bool());

}  // namespace

namespace {

TEST(RemoteFullGame, IsRefusedWithTheInstallReminderAndNoPromptAndLeavesThePlayerFileAlone) {
  qbxtest::ScratchDir dir;
  // Twelve records of 32 bytes take bytes 0 to 383, and two more bytes follow them, which gives
  // 386.
  std::string users(386, '\0');
  for (int i = 0; i < 12; i++) {
    char* p = &users[size_t(i) * 32];
    p[0] = p[2] = p[4] = p[6] = 5;
    // Byte 11 holds the length of the two-letter name after it, so the players are called "PA" to
    // "PL".
    p[11] = 2;
    p[12] = 'P';
    p[13] = char('A' + i);
  }
  // The byte after the last record holds the number of players, and 12 of them fill the game.
  users[384] = 12;
  std::ofstream(dir.path() / "QBXUSERS.DAT", std::ios::binary) << users;
  std::string line;
  // The prompt never comes in this run, so the helper never sends ESC and the program has to end
  // by itself.
  EXPECT_EQ(RemoteCallerPressesEsc(dir.path(), line), 0);
  const std::string log = Read(dir.path() / "log.txt");
  // Greeting and refusal are searched for as one string, so any terminal notice between them would
  // make the test fail.
  const size_t sorry = log.find("Hello, JOHN SMITH!\r\n\r\nSorry, but this game is full!  Try again some other day...\r\n");
  ASSERT_NE(sorry, std::string::npos);
  EXPECT_NE(log.find("You must install QbxTerm on your computer to play Quibrix 93 over the BBS\r\n", sorry),
            std::string::npos);
  EXPECT_EQ(log.find("QBXTERM (Version A.01 05/02/93)"), std::string::npos);
  EXPECT_EQ(log.find("Please activate"), std::string::npos);
  // The whole file is compared byte for byte, so even a rewrite that keeps the size but changes a
  // field is noticed.
  EXPECT_EQ(Read(dir.path() / "QBXUSERS.DAT"), users);
  EXPECT_FALSE(fs::exists(dir.path() / "QBXMAZE.DAT"));
}

}  // namespace

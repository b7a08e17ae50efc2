// The terminal's game mode in the text view: the built qbxterm on a terminal
// of 80 x 25 and of 80 x 24 without a display, called by the built door over
// a socket pair; a whole game read back as the caller's terminal shows it,
// then what the door saved from the terminal's reports.  The terminal's
// directory holds no driver or sprite file: the text view needs none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/gamestate.h"
#include "link/block.h"
#include "support/execargs.h"
#include "support/fieldgame.h"
#include "support/halting.h"
#include "support/ptyscreen.h"
#include "support/textviewplay.h"

namespace {

namespace fs = std::filesystem;

#ifdef QBX_TERM_EXE
const char* const kTermExe = QBX_TERM_EXE;
#else
const char* const kTermExe = "";
#endif

// The BBS's side of a call: the door's configuration, JOHN SMITH's drop file
// and the open field game.
void WriteBbs(const fs::path& bbs) {
  std::ofstream(bbs / "QBX93.CTL") << "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n";
  std::ofstream(bbs / "DORINFO1.DEF") << "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n"
                                         "38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\nSpringfield, IL\r\n"
                                         "1\r\n100\r\n45\r\n-1\r\n";
  qbxtest::WriteFieldGame(bbs, 120);
}

// The door, headless, on line descriptor linefd in dir.
pid_t StartDoor(const fs::path& dir, int linefd) {
  const qbxtest::execargs door(QBX_EXE,
                               {"--console=none", "--console-log=door.log", "--line=fd:" + std::to_string(linefd), "/N1"});
  const std::string where = dir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    fcntl(linefd, F_SETFD, 0);
    if (chdir(where.c_str()) != 0) _exit(126);
    setsid();
    door.Exec();
    _exit(127);
  }
  return pid;
}

// The door's exit status, or -1 when it was still running after the time limit (then killed).
int WaitDoor(pid_t pid, int limitms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitms);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);  // no descriptor tells of a child's end; the limit bounds this
  }
}

struct termcase {
  int rows;
  const char* view;  // the terminal's --view, or "" for auto (a terminal without a display)
};

class termtextview : public ::testing::TestWithParam<termcase> {};

TEST_P(termtextview, AWholeGameIsPlayedAndTheDoorSavesWhatTheTerminalReported) {
  if (std::string(kTermExe).empty()) GTEST_SKIP() << "qbxterm is not built";
  qbxtest::ScratchDir dir;
  const fs::path bbs = dir.path() / "bbs", home = dir.path() / "home";
  fs::create_directories(bbs);
  fs::create_directories(home);
  WriteBbs(bbs);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::vector<std::string> args = {"--line=fd:" + std::to_string(sv[1]), "--seed=11", "--console-log=term.log"};
  if (*GetParam().view) args.push_back(std::string("--view=") + GetParam().view);
  qbxtest::ptyscreen s(kTermExe, args, home.string(), GetParam().rows, 80, sv[1]);
  const pid_t door = StartDoor(bbs, sv[0]);
  close(sv[0]);
  close(sv[1]);
  ASSERT_TRUE(s.started());
  qbxtest::PlayFieldGame(s, "QBX-TERM game");
  const int doorcode = WaitDoor(door, 30000);
  const int termcode = s.Wait(30000);
  if (HasFatalFailure()) return;
  EXPECT_EQ(doorcode, 0);
  EXPECT_EQ(termcode, 0) << s.Screen();
  EXPECT_TRUE(s.cursorvisible()) << "the cursor is back";

  // The door's files hold what the terminal reported; the terminal keeps the
  // mini-map of this BBS and caller.
  qbxtest::ExpectFieldGameSaved(bbs, home / "TheXCheeJOHNSMIT.MAP");
  EXPECT_FALSE(fs::exists(home / "SVGA256.BGI"));
}

// Alt-X and Alt-H typed on the terminal (ESC and the letter, as a terminal
// sends Alt) in game mode, at the turn's wait and at the standings' key: the
// game ends at once, the door sees the line go and keeps the turns played
// before the key, the terminal keeps its mini-map; Alt-X leaves, Alt-H stays
// offline ("Alt-R calls again") until Alt-X.  The key comes after "?", which
// the game reads only once the moves before it were reported to the door.
TEST(termtextviewkeys, AltXAndAltHOnTheTerminalEndTheGameWithWhatWasPlayedSaved) {
  if (std::string(kTermExe).empty()) GTEST_SKIP() << "qbxterm is not built";
  const struct {
    const char* what;
    bool atstandings;  // at the standings' first key, else at the turn's wait after them
    const char* key;
    bool leaves;
  } rows[] = {
      {"Alt-X at the turn's wait", false, "\x1bx", true},
      {"Alt-H at the turn's wait", false, "\x1bh", false},
      {"Alt-X at the standings' key", true, "\x1bx", true},
      {"Alt-H at the standings' key", true, "\x1bh", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    qbxtest::ScratchDir dir;
    const fs::path bbs = dir.path() / "bbs", home = dir.path() / "home";
    fs::create_directories(bbs);
    fs::create_directories(home);
    WriteBbs(bbs);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    qbxtest::ptyscreen s(
        kTermExe,
        {"--line=fd:" + std::to_string(sv[1]), "--seed=11", "--console-log=term.log", "--view=text"},
        home.string(), 25, 80, sv[1]);
    const pid_t door = StartDoor(bbs, sv[0]);
    close(sv[0]);
    close(sv[1]);
    ASSERT_TRUE(s.started());
    const int viewx = 7, viewy = 7;
    ASSERT_TRUE(s.Until([&] {
      return qbxtest::ShowsTurn(s, {"", 10, 10, "@>", 5, 0, 120}, viewx, viewy);
    })) << s.Screen();
    const qbxtest::fieldturn turns[] = {
        {"6", 11, 10, "@>", 5, 1, 119}, {"6", 12, 10, "@>", 6, 0, 119}, {"\x1b[A", 12, 9, "@^", 6, 0, 119}};
    for (const qbxtest::fieldturn& t : turns) {
      s.Send(t.key);
      ASSERT_TRUE(s.Until([&] { return qbxtest::ShowsTurn(s, t, viewx, viewy); })) << s.Screen();
    }
    s.Send("?");
    ASSERT_TRUE(s.UntilText("Press a key to see the winner")) << s.Screen();
    if (!r.atstandings) {
      for (const char* wait : {"Press a key to see the Top Ten", "Press any key"}) {
        s.Send(" ");
        ASSERT_TRUE(s.UntilText(wait)) << wait << "\n" << s.Screen();
      }
      s.Send(" ");
      ASSERT_TRUE(s.Until([&] { return s.Shows("Cells seen:"); })) << "the view is back\n" << s.Screen();
    }
    s.Send(r.key);
    if (!r.leaves) {
      ASSERT_TRUE(s.UntilText("Alt-R calls again")) << s.Screen();
      EXPECT_FALSE(s.Shows("Cells seen:")) << "the game is gone\n" << s.Screen();
      s.Send("\x1bx");
    }
    const int termcode = s.Wait();  // bounded: a key that did not act fails here
    const int doorcode = WaitDoor(door, 20000);
    EXPECT_EQ(termcode, 0) << "the terminal ended\n" << s.Screen();
    EXPECT_EQ(doorcode, CARRIER_EXIT) << "the door's end on a lost line";
    EXPECT_TRUE(s.cursorvisible()) << "the cursor is back";
    std::ifstream logfile(home / "term.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(logfile)), {});
    EXPECT_NE(log.find(r.leaves ? "Leaving QBX-TERM." : "You hung up."), std::string::npos) << log;
    // What the door saved: the turns before the key; the terminal's mini-map.
    auto read = [](const fs::path& p) {
      std::ifstream in(p, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    rosterrec roster;
    const std::vector<uint8_t> users = read(bbs / "QBXUSERS.DAT");
    ASSERT_EQ(users.size(), ROSTER_SIZE);
    LoadRoster(users.data(), roster);
    EXPECT_EQ(roster.slots[1].x, 12);
    EXPECT_EQ(roster.slots[1].y, 9);
    EXPECT_EQ(roster.slots[1].stored, 6);
    EXPECT_EQ(roster.slots[1].carried, 0);
    const std::vector<uint8_t> map = read(home / "TheXCheeJOHNSMIT.MAP");
    ASSERT_EQ(map.size(), GRID_BYTES) << "the terminal saved its mini-map";
    EXPECT_TRUE(map[CellIndex(12, 9)] & CELL_SEEN);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, termtextview, ::testing::Values(termcase{25, "text"}, termcase{24, "text"}, termcase{24, ""}),
                         [](const ::testing::TestParamInfo<termcase>& info) {
                           return std::to_string(info.param.rows) + "Rows" + (*info.param.view ? "Text" : "Auto");
                         });

}  // namespace

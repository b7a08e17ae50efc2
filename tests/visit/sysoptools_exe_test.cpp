// The sysop's tools as the built program runs them from the shell: what the
// command line may combine, the door's missing-configuration stop, and the
// question a reset asks on the sysop's terminal (and refuses without one).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte, with no text translation; a file that cannot be opened reads as an
// empty string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A game directory with a game of one player.
void GameDir() {
  // The configuration has to be in place before the program runs, since a reset without it stops
  // with exit 104.
  std::ofstream("QBX93.CTL", std::ios::binary) << "BBSNAME The Cheese Cellar BBS\r\n";
  // The program makes the maze file itself, the same one each time because of the seed; --yes is
  // needed because RunExe offers no terminal to ask on.
  const qbxtest::exeresult r = qbxtest::RunExe({"--reset", "--yes", "--seed=3"});
  ASSERT_EQ(r.code, 0) << r.err;
  rosterrec roster;
  playerrec free;
  free.name.set(FREESLOT);
  // Fill first, then overwrite: slot 1 gets the player and the other slots keep the free name.
  roster.slots.fill(free);
  roster.slots[0].name.set("ANN LEE");
  roster.slots[0].x = roster.slots[0].homex = 4;
  roster.slots[0].y = roster.slots[0].homey = 5;
  roster.slots[0].stored = 9;
  roster.numslots = 1;
  uint8_t buf[ROSTER_SIZE];
  StoreRoster(roster, buf);
  // Only the users file is replaced, the maze stays as the reset left it. The unnamed stream
  // closes at the end of the statement, so the file is complete before the next program reads it.
  std::ofstream("QBXUSERS.DAT", std::ios::binary).write(reinterpret_cast<const char*>(buf), ROSTER_SIZE);
}

// The directory holds no QBX93.CTL, yet exit 2 is expected and not 104: the arguments are judged
// before the configuration is looked for. A case may give just part of the message, as the search
// accepts it anywhere in standard error.
TEST(SysopToolsExe, WhatTheCommandLineMayCombine) {
  qbxtest::ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--status", "--reset"}, "give one of --scores, --status and --reset at a time, not --status and --reset"},
      {{"--scores", "--status"}, "not --scores and --status"},
      {{"--json"}, "--json goes with --status"},
      {{"--reset", "--json"}, "--json goes with --status"},
      {{"--status", "--yes"}, "--yes goes with --reset"},
      {{"--wait"}, "--wait goes with --reset"},
      {{"--scores", "--force"}, "--force goes with --reset"},
      {{"--reset", "--wait", "--force"}, "--reset takes --wait or --force, not both"},
      {{"--status", "/N2"}, "--status works in the game directory (the current directory) and takes no door parameters"},
      {{"--status=x"}, "option --status takes no value"},
      {{"--reset", "--setup=somewhere"}, "give --setup or --reset, not both"},
  };
  for (const auto& c : cases) {
    const qbxtest::exeresult r = qbxtest::RunExe(c.args);
    EXPECT_EQ(r.code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing was touched";
}

TEST(SysopToolsExe, TheHelpNamesTheTools) {
  const qbxtest::exeresult r = qbxtest::RunExe({"--help"});
  EXPECT_EQ(r.code, 0);
  // The blanks around each option tie it to its own entry in the list; a mention such as [--yes]
  // in the usage line does not match.
  for (const char* s : {"  --scores ", "  --status ", "  --json ", "  --reset ", "  --yes ", "  --wait ", "  --force ",
                        "qbx93 [host options] --reset [--yes] [--wait | --force]\n"})
    EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

TEST(SysopToolsExe, WithoutTheConfigurationTheDoorsMessageAndExit104) {
  qbxtest::ScratchDir dir;
  // With --yes the question is out of the way, so the missing configuration alone stops the reset.
  const qbxtest::exeresult r = qbxtest::RunExe({"--reset", "--yes"});
  EXPECT_EQ(r.code, 104);
  EXPECT_NE(r.err.find("ERROR: Configuration file, QBX93.CTL, is missing!"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir.path())) << "no game was begun";
}

TEST(SysopToolsExe, AResetWithoutATerminalToAskOnIsRefused) {
  qbxtest::ScratchDir dir;
  GameDir();
  const std::string maze = Read("QBXMAZE.DAT"), users = Read("QBXUSERS.DAT");
  const qbxtest::exeresult r = qbxtest::RunExe({"--reset"});  // standard input is /dev/null
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("there is no terminal to ask on; give --yes"), std::string::npos) << r.err;
  EXPECT_EQ(Read("QBXMAZE.DAT"), maze);
  EXPECT_EQ(Read("QBXUSERS.DAT"), users);
}

// The program on a pseudo-terminal of the test's own: it asks, the test
// answers.  Returns the exit status and what the terminal showed.
int OnTerminal(const std::vector<std::string>& args, const std::string& answer, std::string& shown) {
  int master = -1;
  const std::string exe = QBX_EXE;
  // The child gets the pseudo-terminal as standard input, output and error, so what is read from
  // master holds its messages and its errors together.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    // execv wants writable char pointers, so they point into a copy of the arguments, which has to
    // live until the call; the null pointer ends the list.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only if execv failed. _exit leaves without running the exit handlers or flushing the
    // buffers inherited from the test process.
    _exit(127);
  }
  bool answered = false;
  pollfd p{master, POLLIN, 0};
  // Each wait for output lasts at most 20 seconds; a longer silence ends the loop as well.
  while (poll(&p, 1, 20000) > 0) {
    char buf[512];
    ssize_t r = read(master, buf, sizeof buf);
    if (r <= 0) break;  // EIO once the program has ended
    shown.append(buf, size_t(r));
    // The search runs over all the text so far, so a prompt split between two reads is still
    // found. It also stays found afterwards, hence the flag that lets the answer go out once.
    if (!answered && shown.find("[y/N] ") != std::string::npos) {
      answered = true;
      EXPECT_EQ(write(master, answer.data(), answer.size()), ssize_t(answer.size()));
    }
  }
  int status = 0;
  // Wait before closing: closing master hangs up the terminal, and the hangup signal could then
  // end the program and change its status.
  waitpid(pid, &status, 0);
  close(master);
  // A program ended by a signal counts as 128 plus its number, as in a shell: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SysopToolsExe, AResetAsksOnTheTerminalAndDoesWhatTheSysopSays) {
  const struct {
    const char* answer;
    int code;
    bool reset;
  } cases[] = {{"y\r", 0, true}, {"Yes\r", 0, true}, {"n\r", 1, false}, {"\r", 1, false}, {"maybe\r", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    qbxtest::ScratchDir dir;
    GameDir();
    // GameDir put ANN LEE in the users file and a reset empties the roster, so a change in these
    // bytes shows that the reset took place.
    const std::string users = Read("QBXUSERS.DAT");
    std::string shown;
    EXPECT_EQ(OnTerminal({"--reset", "--seed=4"}, c.answer, shown), c.code) << shown;
    EXPECT_NE(shown.find("Begin a new game in " + dir.path().string() + "?"), std::string::npos) << shown;
    EXPECT_EQ(Read("QBXUSERS.DAT") != users, c.reset);
    EXPECT_EQ(shown.find("A new game has begun in ") != std::string::npos, c.reset) << shown;
  }
}

TEST(SysopToolsExe, TheStatusNeedsNoDropFileAndNoTerminal) {
  qbxtest::ScratchDir dir;
  GameDir();
  const qbxtest::exeresult r = qbxtest::RunExe({"--status", "--console=none"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The row is slot 1, name, x 4, y 5, carried 0 and stored 9; GameDir leaves carried unset, and
  // it shows as 0.
  EXPECT_NE(r.out.find("\n   1  ANN LEE                   4    5        0       9\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPlaying now: nobody\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace

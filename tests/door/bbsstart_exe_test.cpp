// Start-up of the built program as a BBS starts it, where the call cannot go
// on: a remote call without the caller's line, and a local call on a
// headless console that would wait for a key that cannot come.  Each ends by
// itself with exit code 1 and says why and what to do.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "door/doortest.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace {

namespace fs = std::filesystem;

struct BbsStart : ::testing::Test {
  qbxtest::ScratchDir dir;
  void Config(const std::string& kind) { doortest::WriteFile(dir.path() / "QBX93.CTL", "BBSTYPE " + kind + "\r\n"); }
  std::string Log() const {
    std::ifstream in(dir.path() / "log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  qbxtest::exeresult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--console=none", "--console-log=" + (dir.path() / "log.txt").string()});
    return qbxtest::RunExe(args, dir.path().string());
  }
};

TEST_F(BbsStart, HeadlessLocalCallEndsInsteadOfWaitingForAKey) {
  struct {
    const char* kind;
    const char* file;
    std::string bytes;
    const char* prompt;
    const char* todo;  // what to do, as the sysop reads it
  } cases[] = {
      {"QUICK", "DORINFO1.DEF",
       doortest::CrLf({"BBS", "A", "B", "COM0", "0 BAUD,N,8,1", "0", "JOHN", "SMITH", "X", "1", "10", "30"}),
       "The drop file (DORINFO1.DEF) gives a local call (it names no port), but the console has no keyboard "
       "(--console=none and no --keys): nobody can answer \"Press any key to start!\"",
       "use a drop file that names the port"},
      {"DOOR32", "DOOR32.SYS", doortest::CrLf({"0", "0", "0", "BBS", "1", "JOHN SMITH", "JS", "10", "30", "1", "1"}),
       "nobody can answer \"Press any key to start!\"", "use a drop file that names the port"},
      // The sample configuration's BBSTYPE, as a sysop who follows a BBS's guide may leave it.
      {"LOCAL", nullptr, "", "nobody can answer \"Please enter your name below\"",
       "set BBSTYPE in QBX93.CTL to the drop file the BBS writes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Config(c.kind);
    if (c.file) doortest::WriteFile(dir.path() / c.file, c.bytes);
    fs::remove(dir.path() / "log.txt");
    qbxtest::exeresult r = Run({"/N1"});
    ASSERT_FALSE(r.timedout) << "the door waited for a key that cannot come";
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.prompt), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--console=none and no --keys"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.todo), std::string::npos) << r.err;
    EXPECT_NE(Log().find(c.prompt), std::string::npos);
  }
}

TEST_F(BbsStart, RemoteCallWithoutTheLineSaysWhatToGiveAndShowsNothing) {
  struct {
    const char* kind;
    const char* file;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"DOORSYS", "DOOR.SYS", doortest::Fixture("bbs/enigma/DOOR.SYS"),
       "The drop file (DOOR.SYS) names a caller on a port, but the door was started without the caller's line."},
      // ENiGMA keeps the socket itself and writes -1 as the handle.
      {"DOOR32", "door32.sys", doortest::Fixture("bbs/enigma/door32.sys"),
       "DOOR32.SYS hands over the caller's socket as descriptor -1, but that is no descriptor number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Config(c.kind);
    doortest::WriteFile(dir.path() / c.file, c.bytes);
    fs::remove(dir.path() / "log.txt");
    qbxtest::exeresult r = Run({"/N3"});
    ASSERT_FALSE(r.timedout);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::string("qbx93: ") + c.why + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--line=stdio"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--line=fd:N"), std::string::npos) << r.err;
    EXPECT_EQ(Log().find("Current System Information"), std::string::npos) << "stopped before the screens";
    EXPECT_EQ(Log().find("Fossil was not initialized"), std::string::npos);
  }
}

// The refusal names every line a BBS can give, the connection back to a BBS's own port included.
TEST_F(BbsStart, TheRefusalNamesEveryKindOfLine) {
  Config("DOOR32");
  doortest::WriteFile(dir.path() / "door32.sys", doortest::Fixture("bbs/enigma/door32.sys"));
  qbxtest::exeresult r = Run({"/N3"});
  EXPECT_EQ(r.code, 1);
  for (const char* line : {"--line=stdio", "--line=fd:N", "--line=tcp:127.0.0.1:PORT", "tcp:127.0.0.1:{srvPort}",
                           "--line=tty:PATH"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << " in " << r.err;
}

// Started as a BBS starts it (--console=none), a start-up error is also one
// plain line on standard error, for the BBS's log; the exit codes stay the door's.
TEST_F(BbsStart, StartUpErrorsAreOneLineOnStandardError) {
  const struct {
    const char* config;  // nullptr: no QBX93.CTL
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {"BBSTYPE DOOR32\r\n", {"/N3", "/P" + (dir.path() / "node3").string()}, 0,
       // /P is upper-cased; a directory that is not there stays so in the message.
       "qbx93: Cannot load DOOR32.SYS: " + (dir.path() / "NODE3" / "DOOR32.SYS").string() + ": File not found. The BBS "
       "writes the drop file into the directory given with /P"},
      {"BBSTYPE WWIV\r\n", {"--dropfile=gone/chain.txt"}, 0,
       "qbx93: Error in opening \"Chain.txt\": gone/chain.txt: "},
      {"BBSTYPE DOORSYS\r\n", {"--dropfile=node/EXITINFO.BBS"}, 0,
       "qbx93: --dropfile=node/EXITINFO.BBS: the kind of drop file is told by its name, and \"EXITINFO.BBS\" is none "
       "the door knows"},
      {"BBSTYPE DOORSYS\r\nBBSTYPE FOO\r\n", {}, 0,
       "qbx93: Invalid parameter: the line \"BBSTYPE FOO\" of QBX93.CTL (man 6 qbx93 lists"},
      {"BBSTYPE DOORSYS\r\n", {"/N300"}, 0, "qbx93: Invalid parameter: the door parameter \"/N300\""},
      {nullptr, {}, 104,
       "qbx93: Configuration file, QBX93.CTL, is missing! Start the door in its game directory (qbx93 --setup=DIR "
       "makes one)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    fs::remove(dir.path() / "QBX93.CTL");
    if (c.config) doortest::WriteFile(dir.path() / "QBX93.CTL", c.config);
    qbxtest::exeresult r = Run(c.args);
    ASSERT_FALSE(r.timedout);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_NE(Log().find("ERROR: "), std::string::npos) << "and on the console as before";
  }
}

// --dropfile names the drop file itself: its kind comes from its name,
// whatever BBSTYPE and /P say.
TEST_F(BbsStart, TheDropFileNamedByTheHostIsReadByItsName) {
  const struct {
    const char* fixture;
    const char* as;
    const char* shown;
  } cases[] = {
      {"bbs/enigma/DOOR.SYS", "door.sys", "door.sys"},
      {"bbs/enigma/DORINFO3.DEF", "DORINFO3.DEF", "DORINFO3.DEF"},  // on node 1: the file named, not DORINFO1.DEF
      {"bbs/synchronet/CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.as);
    Config("LOCAL");
    fs::remove_all(dir.path() / "elsewhere");
    doortest::WriteFile(dir.path() / "elsewhere" / c.as, doortest::Fixture(c.fixture));
    qbxtest::exeresult r = Run({"--dropfile=elsewhere/" + std::string(c.as), "/P/nowhere"});
    ASSERT_FALSE(r.timedout);
    // A remote call, read from the file named: without a line it stops as under a BBS.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("The drop file (") + c.shown + ") names a caller on a port"), std::string::npos)
        << r.err;
  }
}

// A console log the door cannot open (a BBS's wrapper naming a directory
// not made yet) says why and what to do, and ends the door at once.
TEST_F(BbsStart, AConsoleLogThatCannotBeOpenedSaysWhyAndWhatToDo) {
  Config("DOOR32");
  qbxtest::exeresult r = Run({"--console-log=" + (dir.path() / "no" / "such" / "node1.log").string(), "/N1"});
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot open the console log "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("node1.log: No such file or directory (its directory must exist"), std::string::npos) << r.err;
}

// A call the door would have to make itself is the terminal's: the door has
// neither endpoint, says whose they are and stops before anything is shown
// or any connection is tried (the host named cannot be resolved, so a door
// that tried would say so instead).
TEST_F(BbsStart, SshAndRloginLinesAreRefusedAsTheTerminals) {
  Config("DOORSYS");
  for (const char* line : {"--line=ssh:JOHN@bbs.invalid:22", "--line=rlogin:JOHN@bbs.invalid", "--line=ssh:"}) {
    SCOPED_TRACE(line);
    fs::remove(dir.path() / "log.txt");
    qbxtest::exeresult r = Run({line, "/N1"});
    ASSERT_FALSE(r.timedout);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("is for the terminal qbxterm"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--line=fd:N"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("resolve"), std::string::npos) << r.err;
    EXPECT_EQ(Log(), "") << "nothing is shown";
  }
}

// Runs the built program on a pseudo-terminal (its controlling terminal) in
// the test's directory; answer sees what it has shown so far and may type.
struct ptyrun {
  std::string out;
  int status = -1;
  bool ended = false;
};
ptyrun RunOnPty(const fs::path& dir, const std::vector<std::string>& args,
                const std::function<void(const std::string&, int)>& answer = {}) {
  ptyrun run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(QBX_EXE)};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(QBX_EXE, argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!run.ended && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[4096];
      ssize_t r = read(master, buf, sizeof buf);
      if (r > 0) {
        run.out.append(buf, static_cast<size_t>(r));
        if (answer) answer(run.out, master);
        continue;
      }
    }
    run.ended = waitpid(pid, &run.status, WNOHANG) == pid;  // EIO or quiet: has it ended?
  }
  if (!run.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
  }
  close(master);
  return run;
}

// The same on the sysop's terminal (a pty here): the door must not take it
// over, clear it or leave it changed when it stops.
TEST_F(BbsStart, RemoteCallWithoutTheLineLeavesTheTerminalAsItWas) {
  Config("DOORSYS");
  doortest::WriteFile(dir.path() / "DOOR.SYS", doortest::Fixture("bbs/enigma/DOOR.SYS"));
  ptyrun run = RunOnPty(dir.path(), {"--console=tty", "/N3"});
  ASSERT_TRUE(run.ended) << "the door did not end by itself";
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
  EXPECT_NE(run.out.find("--line=stdio"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\x1b[2J"), std::string::npos) << "the screen was cleared";
  EXPECT_EQ(run.out.find("\x1b[?7l"), std::string::npos) << "the terminal was taken over";
  EXPECT_EQ(run.out.find("Current System Information"), std::string::npos);
}

// What the sysop asks for at the console before any drop file is read is
// shown there: the help of "?" waits for a key on a screen that is drawn.
TEST_F(BbsStart, HelpOnTheTerminalIsShown) {
  Config("DOORSYS");
  bool typed = false;
  ptyrun run = RunOnPty(dir.path(), {"--console=tty", "?"}, [&](const std::string& out, int master) {
    if (!typed && out.find("Hot-Key Help Info") != std::string::npos) {
      typed = write(master, "k", 1) == 1;
    }
  });
  ASSERT_TRUE(run.ended) << "the help never showed, so no key was typed: " << run.out;
  EXPECT_TRUE(typed);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

}  // namespace

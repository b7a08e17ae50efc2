// The built qbxterm end to end: a BBS on a socket pair (inherited as fd 3),
// the caller's keys from a key script, the console headless with its log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/execargs.h"
#include "support/fulllistener.h"
#include "support/halting.h"

namespace {

struct termexe {
  pid_t pid = -1;
  int bbs = -1;
  int errfd = -1;
};

// Starts qbxterm with the BBS's far end as fd 3.
termexe StartTerm(const std::vector<std::string>& args) {
  termexe t;
  int sv[2], errp[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || pipe2(errp, O_CLOEXEC) != 0) return t;
  // Made before the fork: the child must not allocate before exec.
  std::vector<std::string> copy = args;
  std::string exe = QBX_TERM_EXE;
  std::vector<char*> argv{exe.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  t.pid = fork();
  if (t.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errp[1], 2);
    dup2(sv[1], 3);  // dup2 clears close-on-exec
    setsid();
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(sv[1]);
  close(errp[1]);
  t.bbs = sv[0];
  t.errfd = errp[0];
  return t;
}

// Reads from the BBS's end until want is among what came (bounded).
std::string ReadUntil(int fd, const std::string& want, int ms = 20000) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// Waits (bounded) for the program's exit status; -1 when it had to be killed.
int Wait(pid_t pid, int ms = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    poll(nullptr, 0, 20);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(QbxTermExe, ShowsTheBbsSendsTheKeysAndLeavesOnAltX) {
  qbxtest::ScratchDir dir;
  std::ofstream("keys.txt") << "<until Your name:>Joe Caller<Enter><Down><Alt-X>";
  termexe t = StartTerm({"--line=fd:3", "--console=none", "--console-log=term.log", "--keys=keys.txt"});
  ASSERT_GT(t.pid, 0);
  const std::string screen = "\x1b[2J\x1b[1;44;37m Cheese Cellar BBS \x1b[0m\r\nYour name: \x1b[6n";
  ASSERT_EQ(write(t.bbs, screen.data(), screen.size()), static_cast<ssize_t>(screen.size()));
  std::string got = ReadUntil(t.bbs, "\x1b[B");
  EXPECT_EQ(got, "\x1b[2;12RJoe Caller\r\x1b[B");
  EXPECT_EQ(Wait(t.pid), 0);
  std::string log = Slurp("term.log");
  EXPECT_NE(log.find(" Cheese Cellar BBS \r\nYour name: "), std::string::npos) << log;
  EXPECT_EQ(log.find("\x1b"), std::string::npos) << "the log holds the text shown, not the sequences";
  close(t.bbs);
  close(t.errfd);
}

// The host's notices name the terminal, not the door.
TEST(QbxTermExe, ASnapshotThatCannotBeWrittenIsReportedUnderItsOwnName) {
  qbxtest::ScratchDir dir;
  std::ofstream("keys.txt") << "<until Hello><snap no/such/dir/shot.png><Alt-X>";
  termexe t = StartTerm({"--line=fd:3", "--console=none", "--keys=keys.txt"});
  ASSERT_GT(t.pid, 0);
  ASSERT_EQ(write(t.bbs, "Hello", 5), 5);
  EXPECT_EQ(Wait(t.pid), 0);
  const std::string err = ReadUntil(t.errfd, "\n", 5000);
  EXPECT_NE(err.find("qbxterm: cannot write the snapshot no/such/dir/shot.png"), std::string::npos) << err;
  close(t.bbs);
  close(t.errfd);
}

TEST(QbxTermExe, TheBbsHangingUpEndsItWithExitZeroAndAMessage) {
  qbxtest::ScratchDir dir;
  termexe t = StartTerm({"--line=fd:3", "--console=none", "--console-log=term.log"});
  ASSERT_GT(t.pid, 0);
  const std::string bye = "NO CARRIER?  Goodbye!\r\n";
  ASSERT_EQ(write(t.bbs, bye.data(), bye.size()), static_cast<ssize_t>(bye.size()));
  close(t.bbs);
  EXPECT_EQ(Wait(t.pid), 0);
  std::string log = Slurp("term.log");
  EXPECT_NE(log.find("Goodbye!"), std::string::npos) << log;
  EXPECT_NE(log.find("The BBS hung up."), std::string::npos) << log;
  EXPECT_NE(ReadUntil(t.errfd, "\n", 5000).find("qbxterm: The BBS hung up."), std::string::npos);  // also after the screen is gone
  close(t.errfd);
}

// A call the terminal makes itself (tcp:), then its own SIGHUP (the window
// or terminal it runs in went), SIGTERM, or the caller's Alt-H and Alt-X: it
// ends, and the words left after its screen is gone say why, never that the
// BBS hung up when it did not.
TEST(QbxTermExe, SignalsEndACallItMadeAndItsLastWordsSayWhy) {
  struct Case {
    const char* name;
    const char* keys;
    const char* signalafter;  // the console text after which the signal comes, or nullptr
    int sig;
    const char* says;  // on standard error at the end, or "" for nothing
  } cases[] = {
      {"SIGHUP online", "", "Main menu: ", SIGHUP, "qbxterm: QBX-TERM ended by the system."},
      {"SIGHUP after Alt-H", "<until Main menu: ><Alt-H>", "Alt-R calls again", SIGHUP,
       "qbxterm: QBX-TERM ended by the system."},
      {"SIGTERM after Alt-H", "<until Main menu: ><Alt-H>", "Alt-R calls again", SIGTERM,
       "qbxterm: QBX-TERM ended by the system."},
      {"Alt-H, then Alt-X", "<until Main menu: ><Alt-H><until Alt-R calls again><Alt-X>", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbxtest::ScratchDir dir;
    int port = 0;
    const int ls = qbxtest::LoopbackListen(1, port);
    ASSERT_GE(ls, 0);
    std::ofstream("keys.txt") << c.keys;
    termexe t = StartTerm({"--line=tcp:127.0.0.1:" + std::to_string(port), "--console=none",
                           "--console-log=term.log", "--keys=keys.txt"});
    ASSERT_GT(t.pid, 0);
    pollfd p{ls, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "the terminal called";
    int bbs = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(bbs, 0);
    ASSERT_EQ(write(bbs, "Main menu: ", 11), 11);
    if (c.signalafter) {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (Slurp("term.log").find(c.signalafter) == std::string::npos && std::chrono::steady_clock::now() < end)
        poll(nullptr, 0, 20);
      ASSERT_NE(Slurp("term.log").find(c.signalafter), std::string::npos) << Slurp("term.log");
      kill(t.pid, c.sig);
    }
    EXPECT_EQ(Wait(t.pid, 10000), 0) << "ended (not killed after 10 s): " << Slurp("term.log");
    std::string err;
    for (char buf[512];;) {  // everything it wrote there, to its end
      ssize_t r = read(t.errfd, buf, sizeof buf);
      if (r <= 0) break;
      err.append(buf, static_cast<size_t>(r));
    }
    if (*c.says) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("The BBS hung up"), std::string::npos) << err;
    close(bbs);
    close(ls);
    close(t.bbs);
    close(t.errfd);
  }
}

// The context switches of every thread of a process so far: each sleep
// that ends (a wake-up) is one.
long WakeUps(pid_t pid) {
  long n = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream f(t.path() / "status");
    std::string key;
    long value = 0;
    while (f >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        if (f >> value) n += value;
      }
    }
  }
  return n;
}

// A quiet session wakes the built program (all its threads) at most about
// once a second: counted over 5 s of real time (this test alone leans on
// the clock, with a wide margin: 10 where 5 are expected).
TEST(QbxTermExe, AQuietSessionWakesAtMostAboutOnceASecond) {
  qbxtest::ScratchDir dir;
  termexe t = StartTerm({"--line=fd:3", "--console=none", "--console-log=term.log"});
  ASSERT_GT(t.pid, 0);
  ASSERT_EQ(write(t.bbs, "Main menu: ", 11), 11);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Slurp("term.log").find("Main menu: ") == std::string::npos && std::chrono::steady_clock::now() < end)
    poll(nullptr, 0, 20);
  ASSERT_NE(Slurp("term.log").find("Main menu: "), std::string::npos) << "the session started";
  poll(nullptr, 0, 500);  // the start's own work is done
  const long before = WakeUps(t.pid);
  ASSERT_GT(before, 0) << "the threads' counts can be read";
  poll(nullptr, 0, 5000);
  const long woke = WakeUps(t.pid) - before;
  EXPECT_LE(woke, 10) << "wake-ups in 5 s of a quiet session";
  close(t.bbs);
  EXPECT_EQ(Wait(t.pid), 0);
  close(t.errfd);
}

// The BBS list: a name that is not there gets the closest names, an entry
// of a kind the terminal does not have says so; either way nothing is
// called (exit 2).
TEST(QbxTermExe, ANameFromTheListThatCannotBeCalledSaysWhy) {
  qbxtest::ScratchDir dir;
  std::filesystem::copy_file(QBX_SOURCE_DIR "/tests/term/fixtures/syncterm.lst", "syncterm.lst");
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"Chese Celar", "there is no BBS \"Chese Celar\" in syncterm.lst; the closest: \"Cheese Cellar\""},
      {"Modem Board", "\"Modem Board\" Modem: cannot be called: connection type Modem is not supported by QBX-TERM"},
  };
  for (const Case& c : cases) {
    termexe t = StartTerm({c.name, "--console=none"});
    ASSERT_GT(t.pid, 0);
    EXPECT_EQ(Wait(t.pid), 2) << c.says;
    std::string err = ReadUntil(t.errfd, "\n", 5000);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    close(t.bbs);
    close(t.errfd);
  }
}

// --list: the list as a menu; an entry that cannot be called says why and
// the caller picks again; the one picked is called.
TEST(QbxTermExe, TheListIsAMenuAndThePickedBbsIsCalled) {
  qbxtest::ScratchDir dir;
  int port = 0;
  const int ls = qbxtest::LoopbackListen(1, port);
  ASSERT_GE(ls, 0);
  std::ofstream("syncterm.lst") << "[Modem Board]\nAddress=555-1234\nConnectionType=Modem\n"
                                   "[Local Raw]\nAddress=127.0.0.1\nPort=" << port
                                << "\nConnectionType=Raw\nPassword=never-shown\n";
  std::ofstream("keys.txt") << "9<Enter>1<Enter>2<Enter><until Welcome, caller>x<Alt-X>";
  termexe t = StartTerm({"--list", "--console=none", "--console-log=term.log", "--keys=keys.txt"});
  ASSERT_GT(t.pid, 0);
  pollfd p{ls, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1) << "the terminal called";
  int bbs = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(bbs, 0);
  const std::string hello = "Welcome, caller\r\n";
  ASSERT_EQ(write(bbs, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  EXPECT_EQ(ReadUntil(bbs, "x"), "x") << "a raw line: the keys as they are";
  EXPECT_EQ(Wait(t.pid), 0);
  const std::string log = Slurp("term.log");
  for (const char* want : {"QBX-TERM: the BBSes of syncterm.lst", "    1  Modem Board", "    2  Local Raw",
                           "Raw 127.0.0.1:", "There is no BBS number 9.",
                           "Modem Board: Modem: cannot be called: connection type Modem is not supported",
                           "Calling Local Raw", "Welcome, caller"})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  EXPECT_EQ(log.find("never-shown"), std::string::npos);
  close(bbs);
  close(ls);
  close(t.bbs);
  close(t.errfd);
}

// Alt-C in the built program: the file is named after the line, holds what
// the BBS sent up to --capture-limit, and the limit's message is shown.
TEST(QbxTermExe, ACaptureIsNamedAfterTheLineAndStopsAtItsLimit) {
  qbxtest::ScratchDir dir;
  std::ofstream("keys.txt") << "<Alt-C>x<until reached the limit><Alt-X>";
  termexe t = StartTerm({"--line=fd:3", "--console=none", "--console-log=term.log", "--keys=keys.txt",
                         "--capture-limit=20"});
  ASSERT_GT(t.pid, 0);
  ReadUntil(t.bbs, "x");  // typed after Alt-C took effect
  const std::string text = "0123456789abcdefghijKLMNOP\r\n";
  ASSERT_EQ(write(t.bbs, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(Wait(t.pid), 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind("capture-", 0) == 0) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("capture-fd3-", 0), 0u) << names[0];
  EXPECT_EQ(names[0].size(), std::string("capture-fd3-yyyymmdd-hhmmss.ans").size()) << names[0];
  EXPECT_EQ(Slurp(names[0]), "0123456789abcdefghij");
  EXPECT_NE(Slurp("term.log").find("reached the limit of 20 bytes (--capture-limit)"), std::string::npos);
  close(t.bbs);
  close(t.errfd);
}

TEST(QbxTermExe, CommandLineMistakesSayWhatToDo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "--line=tcp:HOST:PORT --telnet"},
      // A parameter is a BBS's name from the list: not beside --line, one at most.
      {{"/L", "--line=fd:3"}, "give either --line or a BBS from the list"},
      {{"--list", "--line=fd:3"}, "give either --line or a BBS from the list"},
      {{"ONE", "TWO"}, "give one BBS's NAME from syncterm.lst, not 2"},
      {{"NOWHERE"}, "cannot read the BBS list syncterm.lst"},
      {{"--maze-cache=yes", "--line=fd:3"}, "--maze-cache takes no value"},
      {{"--framing=binary", "--line=fd:3"}, "--framing takes text or part"},
      {{"--line=tcp:nohost.invalid:23"}, "cannot resolve"},
  };
  for (const Case& c : cases) {
    termexe t = StartTerm(c.args);
    ASSERT_GT(t.pid, 0);
    EXPECT_EQ(Wait(t.pid), 2) << c.says;
    std::string err = ReadUntil(t.errfd, "\n", 5000);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    close(t.bbs);
    close(t.errfd);
  }
}

}  // namespace

namespace {

// The door and the terminal, both the built programs, over one socket pair:
// the door's prompt activates the terminal by itself, the game runs headless
// in graphics, the caller moves and quits, the door ends the call.
class DoorAndTerm : public ::testing::TestWithParam<bool> {};

TEST_P(DoorAndTerm, ThePromptActivatesAndTheVisitRunsToItsEnd) {
  const bool telnet = GetParam();
  qbxtest::ScratchDir dir;
  namespace fs = std::filesystem;
  fs::create_directory("door");
  fs::create_directory("term");
  for (const auto& e : fs::directory_iterator(QBX_BINARY_DIR "/data")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".BIT" || ext == ".BGI") {
      fs::copy_file(e.path(), fs::path("door") / e.path().filename());
      fs::copy_file(e.path(), fs::path("term") / e.path().filename());
    }
  }
  std::ofstream("door/QBX93.CTL") << "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n";
  std::ofstream("door/DORINFO1.DEF") << "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n"
                                        "JOHN\r\nSMITH\r\nSpringfield, IL\r\n1\r\n100\r\n45\r\n-1\r\n";
  // One seed on each side, so every run plays the same game: without them a
  // cat placed beside the mouse now and then caught it and took the q.  The
  // spare q's cover a catch all the same.
  std::ofstream("term/keys.txt") << "<until QBX-TERM activated><Right><Down>qqqq";
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);  // both ends inherited
  auto start = [&](const std::string& exe, const std::string& where, int fd, std::vector<std::string> args) {
    args.insert(args.begin(), {"--console=none", "--console-log=log.txt", "--line=fd:" + std::to_string(fd)});
    if (telnet) args.push_back("--telnet");
    const qbxtest::execargs run(exe, std::move(args));
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      close(sv[fd == sv[0] ? 1 : 0]);
      setsid();
      if (chdir(where.c_str()) != 0) _exit(126);
      run.Exec();
      _exit(127);
    }
    return pid;
  };
  pid_t door = start(QBX_EXE, "door", sv[0], {"--seed=5", "/N1"});
  pid_t term = start(QBX_TERM_EXE, "term", sv[1], {"--seed=7", "--keys=keys.txt"});
  close(sv[0]);
  close(sv[1]);
  EXPECT_EQ(Wait(term, 60000), 0);
  EXPECT_EQ(Wait(door, 60000), 0);
  const std::string log = Slurp("term/log.txt");
  size_t at = 0;
  for (const char* step : {"Please activate QBX-TERM NOW", "QBX-TERM activated", "Back to the terminal.",
                           "The BBS hung up."}) {
    size_t found = log.find(step, at);
    EXPECT_NE(found, std::string::npos) << step << " in:\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_TRUE(fs::exists("door/QBXUSERS.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorAndTerm, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "telnet" : "raw"; });

}  // namespace

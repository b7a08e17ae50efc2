// The built qbxterm end to end: a BBS on a socket pair (inherited as fd 3),
// the caller's keys from a key script, the console headless with its log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  t.pid = fork();
  if (t.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errp[1], 2);
    dup2(sv[1], 3);  // dup2 clears close-on-exec
    setsid();
    std::vector<std::string> copy = args;
    std::string exe = QBX_TERM_EXE;
    std::vector<char*> argv{exe.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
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
  close(t.errfd);
}

TEST(QbxTermExe, CommandLineMistakesSayWhatToDo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "--line=tcp:HOST:PORT --telnet"},
      {{"/L", "--line=fd:3"}, "takes no parameters"},
      {{"--maze-cache=yes", "--line=fd:3"}, "--maze-cache takes no value"},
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

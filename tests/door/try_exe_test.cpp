// qbx93 --try, the built program: callers of this machine connect by telnet,
// give a name and play the game of the directory, each visit a child process
// on a node of its own; one line per call on standard output; SIGINT or
// SIGTERM ends it with the visits saved.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/execargs.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace {

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A game directory: the configuration, the sprites and the driver file.
void MakeGame(const fs::path& dir) {
  fs::create_directories(dir);
  std::ofstream(dir / "QBX93.CTL") << "BBSTYPE LOCAL\r\nBBSNAME The Cheese Cellar BBS\r\n";
  for (const auto& e : fs::directory_iterator(QBX_BINARY_DIR "/data")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".BIT" || ext == ".BGI") fs::copy_file(e.path(), dir / e.path().filename());
  }
}

// A program of the build started in dir with its standard output and error
// read as they come.
struct child {
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string outtext, errtext;

  void Start(const std::string& exe, const std::vector<std::string>& args, const fs::path& dir) {
    int o[2], e[2];
    ASSERT_EQ(pipe2(o, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(e, O_CLOEXEC), 0);
    const qbxtest::execargs run(exe, args);
    const std::string where = dir.string();
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(o[1], 1);  // dup2 clears close-on-exec
      dup2(e[1], 2);
      setsid();
      if (chdir(where.c_str()) != 0) _exit(126);
      run.Exec();
      _exit(127);
    }
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
  }
  // Reads what the program wrote until its standard output holds want (true)
  // or ms have passed.
  bool OutHas(const std::string& want, int ms = 20000) {
    const auto end = clk::now() + std::chrono::milliseconds(ms);
    while (outtext.find(want) == std::string::npos && clk::now() < end) {
      pollfd p[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; i++) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n > 0) (i == 0 ? outtext : errtext).append(buf, static_cast<size_t>(n));
        if (n <= 0 && i == 0 && outtext.find(want) == std::string::npos) return false;
      }
    }
    return outtext.find(want) != std::string::npos;
  }
  // The exit status (128 + signal), -1 when it did not end within ms (then killed).
  int Wait(int ms = 30000) {
    const auto end = clk::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (clk::now() < end) {
      OutHas("\x01", 20);  // keeps the pipes drained
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
  }
  ~child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }
};

// The port a try says it listens on.
int PortOf(child& t) {
  const std::string at = "Listening on 127.0.0.1:";
  if (!t.OutHas("--telnet; Ctrl-C ends it.")) return -1;
  return std::stoi(t.outtext.substr(t.outtext.find(at) + at.size()));
}

// A caller with a plain telnet client: what the door shows, telnet commands
// left out.
struct caller {
  int fd = -1;
  std::string raw, seen;

  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Reads until the text shown holds want after from (true), the line ends
  // or ms pass.
  bool Sees(const std::string& want, int ms = 20000, size_t from = 0) {
    const auto end = clk::now() + std::chrono::milliseconds(ms);
    while (seen.find(want, from) == std::string::npos && clk::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, static_cast<size_t>(n));
      Strip();
    }
    return seen.find(want, from) != std::string::npos;
  }
  // Waits until the door closes the line (true) or ms pass.
  bool HungUp(int ms = 30000) {
    const auto end = clk::now() + std::chrono::milliseconds(ms);
    while (clk::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return true;
      raw.append(buf, static_cast<size_t>(n));
      Strip();
    }
    return false;
  }
  void Send(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void Strip() {
    seen.clear();
    for (size_t i = 0; i < raw.size(); i++) {
      const uint8_t c = static_cast<uint8_t>(raw[i]);
      if (c != 0xFF || i + 1 >= raw.size()) {
        seen += raw[i];
        continue;
      }
      const uint8_t cmd = static_cast<uint8_t>(raw[i + 1]);
      i += cmd >= 251 && cmd <= 254 ? 2 : 1;
    }
  }
  ~caller() {
    if (fd >= 0) close(fd);
  }
};

// A new player of the try in ANSI play: named, at the prompt, "A", past the
// rules a new player is shown, at the game's panel.
void IntoAnsiPlay(caller& c, int port, const std::string& name) {
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.Sees("Your name: ")) << c.seen;
  c.Send(name + "\r\n");
  ASSERT_TRUE(c.Sees("Please activate QBX-TERM NOW")) << c.seen;
  c.Send("A");
  ASSERT_TRUE(c.Sees("How to play")) << c.seen;
  ASSERT_TRUE(c.Sees("Press any key")) << c.seen;
  const size_t rules = c.seen.size();
  c.Send(" ");
  ASSERT_TRUE(c.Sees("Stored:", 20000, rules)) << c.seen;
}

// The caller leaves the game with q and the goodbye with a key; true once the door hung up.
bool Leave(caller& c) {
  const size_t before = c.seen.size();
  c.Send("q");
  if (c.Sees("Press any key", 20000, before)) c.Send(" ");
  return c.HungUp();
}

std::string Status(const fs::path& game) {
  qbxtest::exeresult r = qbxtest::RunExe({"--status", "--json"}, game.string());
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

// A try running in a game directory of its own, on a port the kernel picked.
struct TryRun : ::testing::Test {
  qbxtest::ScratchDir dir;
  child t;
  int port = -1;
  void StartTry(const fs::path& game, bool seeded = true) {
    MakeGame(game);
    std::vector<std::string> args = {"--try=0"};
    if (seeded) args.push_back("--seed=5");
    t.Start(QBX_EXE, args, game);
    port = PortOf(t);
    ASSERT_GT(port, 0) << t.outtext << t.errtext;
  }
};

TEST_F(TryRun, TwoCallersAtOnceOneInAnsiPlayOneWithTheTerminal) {
  const fs::path game = dir.path() / "game", term = dir.path() / "term";
  MakeGame(term);
  ASSERT_NO_FATAL_FAILURE(StartTry(game));
  EXPECT_NE(t.outtext.find("Callers here play the game in this directory; anyone on this machine can connect under "
                           "any name."),
            std::string::npos);
  caller ann;
  IntoAnsiPlay(ann, port, "Ann Lee");
  // While Ann plays on node 1, Bob calls with the terminal and plays a whole visit on node 2.
  std::ofstream(term / "keys.txt") << "<until Your name: >Bob King<Enter><until QBX-TERM activated><Right><Down>qqqq";
  child q;
  q.Start(QBX_TERM_EXE,
          {"--line=tcp:127.0.0.1:" + std::to_string(port), "--telnet", "--console=none", "--console-log=log.txt",
           "--keys=keys.txt", "--seed=7"},
          term);
  EXPECT_EQ(q.Wait(60000), 0) << q.errtext;
  EXPECT_TRUE(t.OutHas("Bob King, node 2: exit code 0\n")) << t.outtext;
  EXPECT_NE(Slurp(term / "log.txt").find("Back to the terminal."), std::string::npos) << Slurp(term / "log.txt");
  EXPECT_TRUE(Leave(ann)) << ann.seen;
  EXPECT_TRUE(t.OutHas("Ann Lee, node 1: exit code 0\n")) << t.outtext;
  kill(t.pid, SIGINT);
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_NE(t.outtext.find("The try has ended."), std::string::npos) << t.outtext;
  const std::string status = Status(game);
  EXPECT_NE(status.find("\"ANN LEE\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"BOB KING\""), std::string::npos) << status;
  // Each node kept its own files.
  EXPECT_NE(Slurp(game / "TRY" / "NODE1" / "console.log").find("ANN LEE"), std::string::npos);
  EXPECT_NE(Slurp(game / "TRY" / "NODE2" / "console.log").find("BOB KING"), std::string::npos);
}

TEST_F(TryRun, ACallerWhoHangsUpMidGameIsSaved) {
  ASSERT_NO_FATAL_FAILURE(StartTry(dir.path()));
  {
    caller c;
    IntoAnsiPlay(c, port, "Carol");
    // A few turns, then Ctrl-L: once the screen is repainted the turns were played.
    const size_t before = c.seen.size();
    c.Send("2");
    c.Send("6");
    c.Send("\x0c");
    ASSERT_TRUE(c.Sees("Stored:", 20000, before)) << c.seen;
  }  // hung up
  EXPECT_TRUE(t.OutHas("Carol, node 1: exit code 0\n")) << t.outtext;
  EXPECT_NE(Status(dir.path()).find("\"CAROL\""), std::string::npos);
  kill(t.pid, SIGTERM);
  EXPECT_EQ(t.Wait(), 0);
}

TEST_F(TryRun, ANameLosesItsControlBytesAndTheDropFileNamesTheCaller) {
  ASSERT_NO_FATAL_FAILURE(StartTry(dir.path()));
  caller c;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.Sees("Your name: "));
  // A bell, an arrow key, a Ctrl-A, a typo taken back; CR NUL as a telnet client ends the line.
  c.Send(std::string("J\x01o\x1b[Ahn\x07 Smitx\x7fh\r\0", 19));
  ASSERT_TRUE(c.Sees("Please activate QBX-TERM NOW")) << c.seen;
  EXPECT_NE(c.seen.find("Your name: John Smitx\b \bh\r\n"), std::string::npos) << "the echo: " << c.seen;
  c.Send("A");
  EXPECT_TRUE(c.Sees("Press any key")) << c.seen;
  const size_t rules = c.seen.size();
  c.Send(" ");
  EXPECT_TRUE(c.Sees("Stored:", 20000, rules)) << c.seen;
  const std::string drop = Slurp(dir.path() / "TRY" / "NODE1" / "DOOR32.SYS");
  const size_t l2 = drop.find("\r\n") + 2, l3 = drop.find("\r\n", l2);
  const std::string handle = drop.substr(l2, l3 - l2);
  EXPECT_FALSE(handle.empty());
  EXPECT_EQ(handle.find_first_not_of("0123456789"), std::string::npos) << handle;
  EXPECT_EQ(drop, "2\r\n" + handle + "\r\n38400\r\nQBX TRY\r\n1\r\nJohn Smith\r\nJohn Smith\r\n100\r\n60\r\n1\r\n1\r\n");
  EXPECT_TRUE(Leave(c)) << c.seen;
  EXPECT_TRUE(t.OutHas("John Smith, node 1: exit code 0\n")) << t.outtext;
  kill(t.pid, SIGTERM);
  EXPECT_EQ(t.Wait(), 0);
}

TEST_F(TryRun, AFifthCallerIsToldToTryAgain) {
  ASSERT_NO_FATAL_FAILURE(StartTry(dir.path(), false));
  caller four[4];
  for (caller& c : four) {
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.Sees("Your name: "));
  }
  caller fifth;
  ASSERT_TRUE(fifth.Connect(port));
  EXPECT_TRUE(fifth.HungUp());
  EXPECT_NE(fifth.seen.find("All four nodes of this try are in use; please try again later."), std::string::npos)
      << fifth.seen;
  EXPECT_TRUE(t.OutHas("a caller: all 4 nodes in use, told to try again later\n")) << t.outtext;
  // The four still at the question end with the try.
  kill(t.pid, SIGINT);
  EXPECT_EQ(t.Wait(), 0);
  for (int n = 1; n <= 4; n++)
    EXPECT_NE(t.outtext.find("(no name), node " + std::to_string(n) + ": left before giving a name"), std::string::npos)
        << t.outtext;
  for (caller& c : four) EXPECT_TRUE(c.HungUp());
}

TEST_F(TryRun, CtrlCEndsTheVisitsInProgressWithTheirGamesSaved) {
  ASSERT_NO_FATAL_FAILURE(StartTry(dir.path()));
  caller a, b;
  IntoAnsiPlay(a, port, "Dora");
  IntoAnsiPlay(b, port, "Eve");
  kill(t.pid, SIGINT);
  const auto start = clk::now();
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_LT(clk::now() - start, std::chrono::seconds(10)) << "the visits end at once on SIGTERM";
  EXPECT_NE(t.outtext.find("Dora, node 1: "), std::string::npos) << t.outtext;
  EXPECT_NE(t.outtext.find("Eve, node 2: "), std::string::npos) << t.outtext;
  EXPECT_EQ(t.outtext.find("did not end"), std::string::npos) << t.outtext;
  EXPECT_NE(t.outtext.find("The try has ended."), std::string::npos);
  EXPECT_TRUE(a.HungUp());
  EXPECT_TRUE(b.HungUp());
  const std::string status = Status(dir.path());
  EXPECT_NE(status.find("\"DORA\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"EVE\""), std::string::npos) << status;
  EXPECT_NE(Slurp(dir.path() / "TRY" / "NODE1" / "console.log").find("Saving what DORA played so far"),
            std::string::npos);
}

TEST(TryExe, APortInUseIsSaid) {
  qbxtest::ScratchDir dir;
  MakeGame(dir.path());
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 1), 0);
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  qbxtest::exeresult r = qbxtest::RunExe({"--try=" + port}, dir.path().string());
  close(l);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("qbx93: cannot listen on 127.0.0.1:" + port + ": Address already in use", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("give another with --try=PORT"), std::string::npos) << r.err;
}

TEST(TryExe, WhatDoesNotGoWithTryIsRefused) {
  qbxtest::ScratchDir dir;
  MakeGame(dir.path());
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"--try", "--line=stdio"}, 2, "--try takes the callers itself and takes no --line"},
      {{"--try", "/N2"}, 2, "takes no door parameters, not \"/N2\""},
      {{"--try", "--scores"}, 2, "give --try or --scores, not both"},
      {{"--try", "--dropfile=DOOR32.SYS"}, 2, "takes no --dropfile"},
      {{"--try", "--keys=k.txt"}, 2, "takes no --keys"},
      {{"--try=http"}, 2, "--try takes a TCP port from 0 to 65535, not \"http\""},
      {{"--try=65536"}, 2, "--try takes a TCP port from 0 to 65535, not \"65536\""},
      {{"--try="}, 2, "needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    qbxtest::exeresult r = qbxtest::RunExe(c.args, dir.path().string(), 5000);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "TRY"));
  }
  // Outside a game directory.
  fs::remove(dir.path() / "QBX93.CTL");
  qbxtest::exeresult r = qbxtest::RunExe({"--try=0"}, dir.path().string(), 5000);
  EXPECT_EQ(r.code, 104);
  EXPECT_NE(r.err.find("there is no QBX93.CTL here"), std::string::npos) << r.err;
}

}  // namespace

// The door and the terminal end to end: the built qbx93 and qbxterm over a
// socket pair (--line=fd:N on both), the terminal typed by a key script.  The
// door's game directory holds a game the test made (an open field, the caller
// beside a piece of cheese and his hole), so that what the terminal reports
// can be checked byte for byte in the files the door saved.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <thread>
#include <tuple>

#include "display/displaytest.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "support/fieldgame.h"
#include "support/fulllistener.h"
#include "support/halting.h"
#include "support/textchannel.h"
#include "term/sshserver.h"

namespace termtest {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}
std::string ReadText(const fs::path& p) {
  bytes b = ReadFile(p);
  return std::string(b.begin(), b.end());
}

struct proc {
  pid_t pid = -1;
};

// Starts exe in dir with the line descriptor inherited; stdin /dev/null,
// stdout and stderr to files in dir.
proc Start(const std::string& exe, const std::vector<std::string>& args, const fs::path& dir, int linefd) {
  proc p;
  // Everything the child needs is made before the fork: between fork and
  // exec the child may not allocate (another thread of the test, such as the
  // SSH server's, may hold the allocator's lock: the child would hang).
  std::vector<std::string> copy = args;
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (dir / "stdout.txt").string(), errs = (dir / "stderr.txt").string(), here = dir.string();
  p.pid = fork();
  if (p.pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    fcntl(linefd, F_SETFD, 0);
    if (chdir(here.c_str()) != 0) _exit(126);
    setsid();
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return p;
}

// Waits for the process, killing it after the time limit; its exit status or -1.
int Wait(proc p, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(p.pid, &status, WNOHANG);
    if (r == p.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(p.pid, SIGKILL);
      waitpid(p.pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 10);  // a child process has no descriptor to wait on; the test's limit bounds this
  }
}

// Wine, for the Windows terminal's visits.
const char* const kWine = "/usr/bin/wine";

// The built terminal, or "" when this build has none yet.
#ifdef QBX_TERM_EXE
const char* const kTermExe = QBX_TERM_EXE;
#else
const char* const kTermExe = "";
#endif

constexpr int kCheeseLeft = 120;

// The door and the terminal with their line options; with a channel, a
// stand-in for a BBS's door channel relays between them.
class visitbase : public ::testing::Test {
 protected:
  bool internal = false, telnet = false;
  bool relayed = false;
  qbxtest::channelkind channel = qbxtest::channelkind::pass;
  std::string framing;  // qbxterm's --framing, or "" for its default
  std::string view;     // qbxterm's --view, or "" for its default
  // SSH: the terminal calls the BBS from its list (syncterm.lst) by SSH, to
  // the tests' own SSH server, which relays to the door's line; the password
  // from the list, or typed on the status line.
  enum class sshkind { none, fromlist, typed } ssh = sshkind::none;
  // The Windows terminal (qbxterm.exe) under Wine instead of the Linux one:
  // it calls the test over TCP on 127.0.0.1, which relays to the door's line.
  std::string windowsexe;
  std::string termconsole = "none";  // the terminal's --console
  // RLogin: the terminal calls rlogin:JOHN@127.0.0.1:PORT, the test takes
  // the login, asks for the window size out of band (as rlogind does) and
  // relays to the door's line; what the terminal sent is kept to check.
  bool rlogin = false;
  std::string rloginlogin, rloginwindow;

  void SetUp() override {
    if (std::string(kTermExe).empty()) GTEST_SKIP() << "qbxterm is not built";
    if (ssh != sshkind::none) {
      sshtest::serverconfig cfg;
      cfg.hostkey = sshtest::NewHostKey();
      sshserver = std::make_unique<sshtest::sshserver>(cfg);
      ASSERT_GT(sshserver->port(), 0);
    }
    fs::create_directories(bbs());
    fs::create_directories(home());
    qbxtest::CopyGameData(home());
    std::ofstream(bbs() / "QBX93.CTL") << "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n"
                                       << (internal ? "INTERNAL\r\n" : "");
    std::ofstream(bbs() / "DORINFO1.DEF") << "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n"
                                             "38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\nSpringfield, IL\r\n"
                                             "1\r\n100\r\n45\r\n-1\r\n";
    MakeGame(kCheeseLeft);
  }
  fs::path bbs() const { return dir.path() / "bbs"; }
  fs::path home() const { return dir.path() / "home"; }

  // An open field; cheeseleft pieces, the first at (11, 10); the caller in
  // slot 2 at (10, 10), his hole at (12, 10), 5 pieces stored.
  void MakeGame(int left) { qbxtest::WriteFieldGame(bbs(), left); }

  // One visit: the door and the terminal, the terminal's keys as given.
  void Visit(const std::string& keys, bool mazecache) {
    std::string before;
    if (ssh != sshkind::none) {
      std::ofstream(home() / "syncterm.lst") << "[The Cheese Cellar]\r\n\tAddress=127.0.0.1\r\n\tPort="
                                             << sshserver->port() << "\r\n\tConnectionType=SSH\r\n"
                                             << "\tUserName=JOHN SMITH\r\n"
                                             << (ssh == sshkind::fromlist ? "\tPassword=cheddar\r\n" : "");
      // The host key is asked about on the first call only; a password not
      // in the list on every call.
      if (!fs::exists(home() / "known_hosts")) before += "y";
      if (ssh == sshkind::typed) before += "cheddar<Enter>";
    }
    std::ofstream(home() / "keys.txt") << before + keys;
    fs::remove(bbs() / "door.log");  // the console logs are appended to
    fs::remove(home() / "term.log");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // With a channel: the door's end, and the terminal's on a pair of its own.
    int tv[2] = {-1, -1};
    if (relayed) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, tv), 0);
    }
    // (The Windows terminal calls over TCP, and RLogin does: no descriptor of the pair.)
    const bool wintcp = rlogin || (!windowsexe.empty() && ssh == sshkind::none);
    const int termfd = relayed ? tv[1] : wintcp ? -1 : sv[1];
    std::vector<std::string> door = {"--console=none", "--console-log=door.log", "--line=fd:" + std::to_string(sv[0])};
    std::vector<std::string> term = {"--console=" + termconsole, "--console-log=term.log", "--keys=keys.txt", "--seed=7"};
    // The Windows terminal's line: a socket the test listens on.
    int listener = -1;
    if (wintcp) {
      listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(listener, 1), 0);
      ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
      term.push_back((rlogin ? "--line=rlogin:JOHN@127.0.0.1:" : "--line=tcp:127.0.0.1:") +
                     std::to_string(ntohs(a.sin_port)));
    } else {
      term.push_back(ssh != sshkind::none ? "The Cheese Cellar" : "--line=fd:" + std::to_string(termfd));
    }
    if (ssh != sshkind::none) {
      // The server relays the shell to the door's line and closes its end at the end.
      sshserver->Serve(fcntl(termfd, F_DUPFD_CLOEXEC, 0));
    }
    if (telnet) {
      door.push_back("--telnet");
      term.push_back("--telnet");
    }
    if (mazecache) term.push_back("--maze-cache");
    if (!framing.empty()) term.push_back("--framing=" + framing);
    if (!view.empty()) term.push_back("--view=" + view);
    door.push_back("/N1");
    if (!windowsexe.empty()) term.insert(term.begin(), windowsexe);
    proc t = windowsexe.empty() ? Start(kTermExe, term, home(), ssh != sshkind::none ? -1 : termfd)
                                : Start(kWine, term, home(), -1);
    proc d = Start(QBX_EXE, door, bbs(), sv[0]);
    close(sv[0]);
    if (termfd >= 0) close(termfd);
    std::thread relay;
    if (listener >= 0) {
      // The Windows terminal's call, taken within the test's limit, relayed as it is.
      relay = std::thread([&] {
        pollfd p{listener, POLLIN, 0};
        int caller = poll(&p, 1, 60000) > 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        close(listener);
        if (caller >= 0 && (!rlogin || RloginServerStart(caller))) {
          qbxtest::RelayChannel(sv[1], caller, qbxtest::channelkind::pass);
          close(caller);
        }
        close(sv[1]);
      });
    } else if (relayed) {
      relay = std::thread([&] {
        qbxtest::RelayChannel(sv[1], tv[0], channel);
        close(sv[1]);
        close(tv[0]);
      });
    } else {
      close(sv[1]);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    doorcode = Wait(d, deadline);
    termcode = Wait(t, deadline);
    if (relay.joinable()) relay.join();
    if (ssh != sshkind::none) {
      sshserver->Join();
      // The password is never shown, logged or written.
      EXPECT_EQ(TermLog().find("cheddar"), std::string::npos);
      EXPECT_EQ(ReadText(home() / "stderr.txt").find("cheddar"), std::string::npos);
      EXPECT_EQ(ReadText(home() / "stdout.txt").find("cheddar"), std::string::npos);
      EXPECT_TRUE(fs::exists(home() / "known_hosts"));
      std::lock_guard<std::mutex> g(sshserver->lock);
      EXPECT_EQ(sshserver->ttype, "ansi");
      EXPECT_EQ(sshserver->badpasswords, 0);
    }
    if (rlogin) {
      // No password in the client's name; the user, the terminal type and speed.
      EXPECT_EQ(rloginlogin, std::string("\0\0JOHN\0ansi/38400\0", 18));
      EXPECT_EQ(rloginwindow, std::string("\xff\xff" "ss" "\x00\x18" "\x00\x50" "\x00\x00" "\x00\x00", 12))
          << "rows 24 (the 25th is the status line), columns 80";
    }
  }
  // The server's side of an RLogin start: the client's four fields (up to
  // the fourth NUL), the NUL that takes them, the urgent "send your window
  // size", and the client's answer (12 bytes).  False when one did not come
  // within 20 seconds.
  bool RloginServerStart(int fd) {
    auto take = [fd](std::string& got, const std::function<bool()>& done) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      char c = 0;
      while (!done() && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (recv(fd, &c, 1, 0) != 1) return false;
        got += c;
      }
      return done();
    };
    rloginlogin.clear();
    rloginwindow.clear();
    if (!take(rloginlogin, [this] { return std::count(rloginlogin.begin(), rloginlogin.end(), '\0') == 4; }))
      return false;
    if (send(fd, "", 1, MSG_NOSIGNAL) != 1 || send(fd, "\x80", 1, MSG_OOB | MSG_NOSIGNAL) != 1) return false;
    return take(rloginwindow, [this] { return rloginwindow.size() == 12; });
  }
  std::string DoorLog() { return ReadText(bbs() / "door.log"); }
  std::string TermLog() { return ReadText(home() / "term.log"); }
  std::string Logs() { return "--- door:\n" + DoorLog() + "\n--- terminal:\n" + TermLog() + "\n" + ReadText(home() / "stderr.txt"); }

  void ShortGameAndCachedMaze();
  void WonGame();
  void HotKeysInGame();

  qbxtest::ScratchDir dir;
  int doorcode = -2, termcode = -2;
  std::unique_ptr<sshtest::sshserver> sshserver;
};

class termvisit : public visitbase, public ::testing::WithParamInterface<int> {
 protected:
  enum { FOSSIL, INTERNAL, TELNET };
  void SetUp() override {
    internal = GetParam() == INTERNAL;
    telnet = GetParam() == TELNET;
    visitbase::SetUp();
  }
};

std::string ParamName(const ::testing::TestParamInfo<int>& info) {
  const char* const names[] = {"Fossil", "Internal", "Telnet"};
  return names[info.param];
}

// Right onto the cheese, right into the hole, up, then quit.
const char* const kGame = "<until Starting the game>6<wait 50>6<wait 50>8<wait 50>q";

// Two visits: the maze sent and cached, then the cached maze used; the
// door's files hold exactly what the terminal reported.
void visitbase::ShortGameAndCachedMaze() {
  Visit(kGame, false);
  EXPECT_EQ(doorcode, 0) << Logs();
  EXPECT_EQ(termcode, 0) << Logs();
  EXPECT_NE(DoorLog().find("Sending Maze to remote!"), std::string::npos);
  rosterrec r;
  bytes users = ReadFile(bbs() / "QBXUSERS.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  LoadRoster(users.data(), r);
  const playerrec& me = r.slots[1];
  EXPECT_EQ(me.name.str(), "JOHN SMITH");
  EXPECT_EQ(me.x, 12);
  EXPECT_EQ(me.y, 9);
  EXPECT_EQ(me.stored, 6) << "the piece is stored in the hole";
  EXPECT_EQ(me.carried, 0);
  bytes maze = ReadFile(bbs() / "QBXMAZE.DAT");
  ASSERT_EQ(maze.size(), MAZEREC_SIZE);
  EXPECT_EQ(maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8), kCheeseLeft - 1);
  EXPECT_EQ(maze[CHEESELIST_OFFSET + 2], 0) << "entry 1 is taken";
  EXPECT_EQ(maze[CHEESELIST_OFFSET + 5], 1) << "entry 2 is still there";
  // The terminal kept the maze of this BBS and the caller's mini-map.
  EXPECT_EQ(fs::file_size(home() / "TheXChee.MAZ"), GRID_BYTES);
  bytes map = ReadFile(home() / "TheXCheeJOHNSMIT.MAP");
  ASSERT_EQ(map.size(), GRID_BYTES);
  EXPECT_TRUE(map[CellIndex(12, 9)] & CELL_SEEN);

  // A second visit with the cached maze: answer 10, no maze blocks.
  Visit(kGame, true);
  EXPECT_EQ(doorcode, 0) << Logs();
  EXPECT_EQ(termcode, 0) << Logs();
  EXPECT_NE(DoorLog().find("Remote says it has maze for this bbs!"), std::string::npos) << Logs();
  EXPECT_EQ(DoorLog().find("Sending Maze to remote!"), std::string::npos);
  EXPECT_NE(TermLog().find("Using the maze on file for this BBS"), std::string::npos);
  users = ReadFile(bbs() / "QBXUSERS.DAT");
  LoadRoster(users.data(), r);
  EXPECT_EQ(r.slots[1].x, 14) << "from (12, 9): right, right, up";
  EXPECT_EQ(r.slots[1].y, 8);
  // The returning caller's mini-map went on from the first visit's.
  map = ReadFile(home() / "TheXCheeJOHNSMIT.MAP");
  ASSERT_EQ(map.size(), GRID_BYTES);
  EXPECT_TRUE(map[CellIndex(11, 10)] & CELL_SEEN) << "seen in the first visit";
  EXPECT_TRUE(map[CellIndex(14, 8)] & CELL_SEEN) << "seen in the second";
}

void visitbase::WonGame() {
  MakeGame(100);  // one piece taken wins the game
  Visit(std::string(kGame) + "<until Press a key to see the scores.> <until Press a key to see the winner> "
                             "<until Press a key to see the Top Ten> <until Press any key> ",
        false);
  EXPECT_EQ(doorcode, 0) << Logs();
  EXPECT_EQ(termcode, 0) << Logs();
  const std::string log = TermLog();
  for (const char* want : {"This game has been WON!", "Rankings for this game:", "JOHN SMITH", "Top Ten Winners"})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << Logs();
}

TEST_P(termvisit, AShortGameIsSavedByTheDoorExactlyAsTheTerminalReportedIt) { ShortGameAndCachedMaze(); }

TEST_P(termvisit, AWonGameEndsWithTheStandingsShownByTheTerminal) { WonGame(); }

INSTANTIATE_TEST_SUITE_P(Lines, termvisit, ::testing::Values(0, 1, 2), ParamName);

// Game mode in the text view (the terminal's console headless here, its keys
// from the script): the same command blocks as in graphics, so the door saves
// the same; the terminal's directory holds no driver or sprite file, which
// the text view does not need.
class textviewvisit : public visitbase {
 protected:
  void SetUp() override {
    view = "text";
    visitbase::SetUp();
    if (IsSkipped()) return;
    for (const auto& e : fs::directory_iterator(home()))
      if (e.path().extension() == ".BIT" || e.path().extension() == ".BGI") fs::remove(e.path());
  }
};

TEST_F(textviewvisit, AShortGameIsSavedByTheDoorExactlyAsTheTerminalReportedIt) {
  ShortGameAndCachedMaze();
  EXPECT_EQ(TermLog().find("is missing"), std::string::npos) << Logs();
}

TEST_F(textviewvisit, AWonGameEndsWithTheStandingsShownByTheTerminal) { WonGame(); }

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// Alt-H, Alt-X and closing the window in game mode, on the built programs:
// the game ends at once, the door sees the line go and keeps what was played
// (the turns reported before the key), the terminal saves its mini-map;
// after Alt-H it stays offline until Alt-X.  Headless the script's keys go
// into the key queue; in the window (on a display: xvfb-run gives one, the
// test skips without) they come through the window's own key events, as
// keys pressed there, and <close> closes the window.  The last game key
// ("x") reports nothing, so the hot key comes once the turns before it have
// been taken by the door, however slowly the machine runs.
void visitbase::HotKeysInGame() {
  const struct {
    const char* key;
    const char* after;
    const char* says;
    bool windowonly;
  } rows[] = {
      {"<Alt-H>", "<until Alt-R calls again><Alt-X>", "You hung up.", false},
      {"<Alt-X>", "", "Leaving QBX-TERM.", false},
      {"<close>", "", "QBX-TERM ended by the system.", true},
  };
  bool first = true;
  for (const auto& r : rows) {
    if (r.windowonly && termconsole != "window") continue;
    SCOPED_TRACE(r.key);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    fs::remove(home() / "TheXCheeJOHNSMIT.MAP");  // a row before kept its own
    Visit(std::string("<until Starting the game>6<wait 50>6<wait 50>8<wait 50>x") + r.key + r.after, false);
    EXPECT_EQ(doorcode, CARRIER_EXIT) << "the door's end on a lost line in a block exchange" << Logs();
    EXPECT_EQ(termcode, 0) << Logs();
    EXPECT_NE(TermLog().find(r.says), std::string::npos) << Logs();
    EXPECT_EQ(TermLog().find("Back to the terminal."), TermLog().rfind("Back to the terminal.")) << Logs();
    rosterrec roster;
    bytes users = ReadFile(bbs() / "QBXUSERS.DAT");
    ASSERT_EQ(users.size(), ROSTER_SIZE) << Logs();
    LoadRoster(users.data(), roster);
    EXPECT_EQ(roster.slots[1].x, 12) << "the turns before the key are the door's";
    EXPECT_EQ(roster.slots[1].y, 9);
    EXPECT_EQ(roster.slots[1].stored, 6);
    bytes map = ReadFile(home() / "TheXCheeJOHNSMIT.MAP");
    ASSERT_EQ(map.size(), GRID_BYTES) << "the terminal saved its mini-map\n" << Logs();
    EXPECT_TRUE(map[CellIndex(12, 9)] & CELL_SEEN);
  }
}

class gamehotkeyvisit : public visitbase, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    termconsole = GetParam();
    if (termconsole == "window" && !HaveDisplay()) GTEST_SKIP() << "no display (xvfb-run gives one)";
    visitbase::SetUp();
  }
};

TEST_P(gamehotkeyvisit, AltHAltXAndClosingTheWindowEndTheGameWithWhatWasPlayedSaved) { HotKeysInGame(); }

INSTANTIATE_TEST_SUITE_P(Consoles, gamehotkeyvisit, ::testing::Values("none", "window"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "window" ? "Window" : "Headless";
                         });

// Closing the terminal's window ends it at once, as SIGTERM does (exit 0, its
// message), wherever it waits: a tcp: call that gets no answer (the BBS's
// queue full: the call would wait its 30 seconds), an SSH BBS whose host key
// the terminal asks about (nothing is trusted), a BBS that is quiet, and
// offline after Alt-H.
class windowcallvisit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(kTermExe).empty()) GTEST_SKIP() << "qbxterm is not built";
    if (!HaveDisplay()) GTEST_SKIP() << "no display (xvfb-run gives one)";
  }
  qbxtest::ScratchDir dir;
};

TEST_F(windowcallvisit, ClosingTheWindowEndsTheTerminalWhereverItWaits) {
  qbxtest::fulllistener silent;
  ASSERT_TRUE(silent.full) << "the listener's queue could not be filled";
  sshtest::serverconfig cfg;
  cfg.hostkey = sshtest::NewHostKey();
  sshtest::sshserver server(cfg);
  ASSERT_GT(server.port(), 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  close(sv[1]);  // never reached: the shell's far end
  server.Serve(sv[0]);
  const struct {
    const char* wait;
    std::string line;  // "" for a BBS on a socket pair
    const char* keys;
  } rows[] = {
      {"the call unanswered", "--line=tcp:127.0.0.1:" + std::to_string(silent.port),
       "<until Calling><close>"},
      {"the host key's question", "--line=ssh:JOHN@127.0.0.1:" + std::to_string(server.port()),
       "<until is not known yet><close>"},
      {"online, the BBS quiet", "", "<until Welcome><close>"},
      {"offline after Alt-H", "", "<until Welcome><Alt-H><until Alt-R calls again><close>"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.wait);
    const fs::path here = dir.path() / std::to_string(++n);
    fs::create_directories(here);
    std::ofstream(here / "keys.txt") << r.keys;
    std::string line = r.line;
    int bbsfd[2] = {-1, -1};
    if (line.empty()) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, bbsfd), 0);
      ASSERT_EQ(write(bbsfd[0], "Welcome\r\n", 9), 9);
      line = "--line=fd:" + std::to_string(bbsfd[1]);
    }
    proc t = Start(kTermExe, {"--console=window", "--console-log=term.log", "--keys=keys.txt", line}, here,
                   bbsfd[1]);
    if (bbsfd[1] >= 0) close(bbsfd[1]);
    // Well within the call's own 30 s: a close that was lost fails here.
    const int code = Wait(t, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (bbsfd[0] >= 0) close(bbsfd[0]);
    const std::string log = ReadText(here / "term.log");
    EXPECT_EQ(code, 0) << log << ReadText(here / "stderr.txt");
    EXPECT_NE(log.find("QBX-TERM ended by the system."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(here / "known_hosts")) << "nothing trusted";
  }
}

// Over SSH: a whole visit of the door behind the tests' own SSH server.
class sshvisit : public visitbase, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ssh = GetParam() ? sshkind::typed : sshkind::fromlist;
    visitbase::SetUp();
  }
};

TEST_P(sshvisit, AShortGameIsSavedAndTheCachedMazeUsedNextTime) { ShortGameAndCachedMaze(); }

TEST_P(sshvisit, AWonGameEndsWithTheStandingsShownByTheTerminal) { WonGame(); }

INSTANTIATE_TEST_SUITE_P(Ssh, sshvisit, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "PasswordTyped" : "PasswordFromTheList");
});

// By RLogin (RFC 1282): the same two visits behind the test's RLogin start.
class rloginvisit : public visitbase {
 protected:
  void SetUp() override {
    rlogin = true;
    visitbase::SetUp();
  }
};

TEST_F(rloginvisit, AShortGameIsSavedAndTheCachedMazeUsedNextTime) { ShortGameAndCachedMaze(); }

// The Windows terminal under Wine, by telnet over TCP: the same two visits.
// It runs where the Windows build made one (QBX_WINDOWS_QBXTERM names the
// .exe; tools/cross-build.sh windows OUTDIR --test sets it), else it skips.
class windowsvisit : public visitbase {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("QBX_WINDOWS_QBXTERM");
    if (!exe || !*exe) GTEST_SKIP() << "no Windows terminal to run (QBX_WINDOWS_QBXTERM)";
    if (access(kWine, X_OK) != 0) GTEST_SKIP() << "Wine is not installed";
    windowsexe = exe;
    telnet = true;
    visitbase::SetUp();
  }
};

TEST_F(windowsvisit, AShortGameUnderWineIsSavedAndTheCachedMazeUsedNextTime) { ShortGameAndCachedMaze(); }

// The Windows terminal calls by SSH from its BBS list (libssh.dll), to the
// tests' SSH server, which relays to the door's line.
class windowssshvisit : public windowsvisit {
 protected:
  void SetUp() override {
    ssh = sshkind::fromlist;
    windowsvisit::SetUp();
    telnet = false;
  }
};

TEST_F(windowssshvisit, AShortGameBySshIsSavedAndTheCachedMazeUsedNextTime) { ShortGameAndCachedMaze(); }

// And by RLogin over Winsock: the window size asked for with urgent data.
TEST_F(windowsvisit, AShortGameByRloginIsSavedAndTheCachedMazeUsedNextTime) {
  rlogin = true;
  telnet = false;
  ShortGameAndCachedMaze();
}

// The game in the Windows terminal's window (SDL2.dll beside qbxterm.exe),
// on a virtual display: played, saved, and its screen taken.
TEST_F(windowsvisit, AGameInTheWindowIsPlayedSavedAndItsScreenTaken) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (xvfb-run gives one)";
  termconsole = "window";
  Visit("<until Starting the game>6<wait 50>6<wait 500><snap game.png>8<wait 50>q", false);
  EXPECT_EQ(doorcode, 0) << Logs();
  EXPECT_EQ(termcode, 0) << Logs();
  rosterrec r;
  bytes users = ReadFile(bbs() / "QBXUSERS.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  LoadRoster(users.data(), r);
  EXPECT_EQ(r.slots[1].x, 12);
  EXPECT_EQ(r.slots[1].y, 9);
  EXPECT_EQ(r.slots[1].stored, 6);
  // The screen of the game: a PNG of the graphics mode, not all one colour.
  const bytes png = ReadFile(home() / "game.png");
  ASSERT_GT(png.size(), 24u) << Logs();
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  const uint32_t w = uint32_t(png[16]) << 24 | uint32_t(png[17]) << 16 | uint32_t(png[18]) << 8 | png[19];
  const uint32_t h = uint32_t(png[20]) << 24 | uint32_t(png[21]) << 16 | uint32_t(png[22]) << 8 | png[23];
  EXPECT_EQ(w * 10, h * 16) << w << " x " << h << ": the 320 x 200 mode's shape";
  EXPECT_GE(w, 320u);
}

// The same window code in the Windows terminal: Alt-H, Alt-X and closing the
// window in game mode, as on Linux.
TEST_F(windowsvisit, AltHAltXAndClosingTheWindowEndTheGameWithWhatWasPlayedSaved) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display (xvfb-run gives one)";
  termconsole = "window";
  HotKeysInGame();
}

// Through the stand-ins for the door channels of BBSes that treat a door as
// text, in the text framing (qbxterm's default), and through a raw channel
// in both framings: stand-in x driver x --telnet.
struct channelcase {
  qbxtest::channelkind channel;
  const char* framing;
};
using channelparam = std::tuple<channelcase, bool, bool>;  // the case, the built-in driver, --telnet

class channelvisit : public visitbase, public ::testing::WithParamInterface<channelparam> {
 protected:
  void SetUp() override {
    relayed = true;
    channel = std::get<0>(GetParam()).channel;
    framing = std::get<0>(GetParam()).framing;
    internal = std::get<1>(GetParam());
    telnet = std::get<2>(GetParam());
    visitbase::SetUp();
  }
};

TEST_P(channelvisit, AShortGameIsSavedAndTheCachedMazeUsedNextTime) { ShortGameAndCachedMaze(); }

TEST_P(channelvisit, AWonGameEndsWithTheStandingsShownByTheTerminal) { WonGame(); }

std::string ChannelParamName(const ::testing::TestParamInfo<channelparam>& info) {
  const channelcase& c = std::get<0>(info.param);
  return std::string(qbxtest::ChannelName(c.channel)) + (c.framing[0] ? "Part" : "") +
         (std::get<1>(info.param) ? "Internal" : "Fossil") + (std::get<2>(info.param) ? "Telnet" : "");
}

INSTANTIATE_TEST_SUITE_P(Channels, channelvisit,
                         ::testing::Combine(::testing::Values(channelcase{qbxtest::channelkind::pass, ""},
                                                              channelcase{qbxtest::channelkind::pass, "part"},
                                                              channelcase{qbxtest::channelkind::lfcrlf, ""},
                                                              channelcase{qbxtest::channelkind::tabff, ""},
                                                              channelcase{qbxtest::channelkind::ffdouble, ""}),
                                            ::testing::Bool(), ::testing::Bool()),
                         ChannelParamName);

// The binary framing through a channel that makes LF CR LF: the first cheese
// block (the piece at (11, 10) holds 0Ah) arrives a byte longer, fails its
// checksum on every try, and the visit ends through its normal course with
// the caller's record untouched.
class binarythroughtext : public visitbase {
 protected:
  void SetUp() override {
    relayed = true;
    channel = qbxtest::channelkind::lfcrlf;
    framing = "part";
    visitbase::SetUp();
  }
};

TEST_F(binarythroughtext, TheMazeFailsAndTheVisitEndsWithNothingLost) {
  MakeGame(kCheeseLeft);
  Visit(kGame, false);
  EXPECT_EQ(doorcode, 0) << Logs();
  EXPECT_EQ(termcode, 0) << Logs();
  EXPECT_NE(DoorLog().find("Com Error sending Cheezrec:1"), std::string::npos) << Logs();
  EXPECT_EQ(TermLog().find("Starting the game"), std::string::npos) << Logs();
  rosterrec r;
  bytes users = ReadFile(bbs() / "QBXUSERS.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  LoadRoster(users.data(), r);
  EXPECT_EQ(r.slots[1].x, 10);
  EXPECT_EQ(r.slots[1].stored, 5);
}

}  // namespace
}  // namespace termtest

// The terminal's own line kinds, in-process: RLogin against a peer of the
// test's on 127.0.0.1, and SSH against the test's own server on libssh's
// server side (sshserver.h), each opened by its --line text as the terminal
// opens it.  The questions of an SSH login are answered by a script.
#include "pc/host/remote/remote.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/host/line.h"
#include "pc/idle.h"
#include "support/halting.h"
#include "support/serialline.h"
#include "term/sshserver.h"

namespace {

namespace fs = std::filesystem;
using pc::host::remoteline;

// Reads what is there on fd within a bounded number of short waits until
// want bytes have come.
std::string ReadSome(int fd, size_t want, int passes = 500) {
  std::string got;
  char buf[4096];
  for (int i = 0; i < passes && got.size() < want; i++) {
    pc::host::LinePoll();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    ssize_t r = recv(fd, buf, std::min(sizeof buf, want - got.size()), MSG_DONTWAIT);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// What the line received, once at least want bytes have come (bounded).
std::string LineGets(size_t want, int passes = 500) {
  std::string got;
  for (int i = 0; i < passes && got.size() < want; i++) {
    pc::host::LinePoll();
    while (pc::host::LineAvail() > 0) got += static_cast<char>(pc::host::LineTake());
    if (!pc::host::LineCarrier()) break;
    if (got.size() < want) poll(nullptr, 0, 10);
  }
  return got;
}

void LineSends(const std::string& s) {
  for (unsigned char c : s) pc::host::LineSend(c);
  for (int i = 0; i < 200 && pc::host::hostline.txpos < pc::host::hostline.tx.size(); i++) {
    pc::host::LinePoll();
    poll(nullptr, 0, 5);
  }
}

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; b++) s += static_cast<char>(b);
  return s;
}

struct RemoteLine : ::testing::Test {
  void SetUp() override {
    qbxtest::SerialReset();
    remoteline = pc::host::remotelinerec{};
    pc::callwait = pc::callwaitrec{};
    pc::host::RemoteLinesAdd();
  }
  void TearDown() override {
    pc::host::LineClose();
    remoteline = pc::host::remotelinerec{};
    pc::callwait = pc::callwaitrec{};
    qbxtest::SerialReset();
  }
  qbxtest::ScratchDir dir;
};

// ---- RLogin ----

struct listener {
  int fd = -1, port = 0;
  listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 2) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~listener() { close(fd); }
  int Accept(int& peerport) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int c = accept4(fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    peerport = ntohs(a.sin_port);
    return c;
  }
};

TEST_F(RemoteLine, RloginSendsTheNamesAndTerminalAndHidesTheServersNul) {
  listener l;
  ASSERT_GT(l.port, 0);
  ASSERT_EQ(pc::host::LineOpen("rlogin:john@127.0.0.1:" + std::to_string(l.port), false), "");
  int peerport = 0;
  int bbs = l.Accept(peerport);
  ASSERT_GE(bbs, 0);
  const std::string login("\0\0john\0ansi/38400\0", 18);  // no password: the client's name empty
  EXPECT_EQ(ReadSome(bbs, login.size()), login);
  // A local port below 1024 when the program may take one, as RFC 1282 wants.
  if (geteuid() == 0)
    EXPECT_TRUE(peerport >= 512 && peerport <= 1023) << peerport;
  else
    EXPECT_GT(peerport, 1023);
  // The server's NUL takes the login; every byte after it is the BBS's.
  const std::string bbstext = std::string("\0", 1) + "Welcome" + AllBytes();
  ASSERT_EQ(send(bbs, bbstext.data(), bbstext.size(), 0), static_cast<ssize_t>(bbstext.size()));
  EXPECT_EQ(LineGets(bbstext.size() - 1), bbstext.substr(1));
  LineSends(AllBytes());
  EXPECT_EQ(ReadSome(bbs, 256), AllBytes()) << "8-bit clean from the caller too";
  close(bbs);
  EXPECT_EQ(LineGets(1, 50), "");
  EXPECT_FALSE(pc::host::LineCarrier()) << "the BBS closing is a hang-up";
}

// The client's user name is the list's password when there is one (a BBS
// such as Synchronet reads it as the password), else empty; the server's is
// the user name.  The peer records both.
TEST_F(RemoteLine, RloginSendsTheListsPasswordAsTheClientsNameOrNone) {
  const struct {
    const char* password;
    const char* client;
  } rows[] = {{"", ""}, {"cheddar", "cheddar"}};
  for (const auto& r : rows) {
    listener l;
    ASSERT_GT(l.port, 0);
    remoteline.password = r.password;
    ASSERT_EQ(pc::host::LineOpen("rlogin:JOHN SMITH@127.0.0.1:" + std::to_string(l.port), false), "");
    int peerport = 0;
    int bbs = l.Accept(peerport);
    ASSERT_GE(bbs, 0);
    std::string got;
    for (int nuls = 0; nuls < 4;) {
      const std::string b = ReadSome(bbs, 1);
      if (b.empty()) break;
      got += b;
      if (b[0] == '\0') nuls++;
    }
    std::vector<std::string> names;
    for (size_t at = 1; at < got.size();) {
      const size_t end = got.find('\0', at);
      names.push_back(got.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(names.size(), 3u) << got;
    EXPECT_EQ(names[0], r.client) << "the client's user name";
    EXPECT_EQ(names[1], "JOHN SMITH") << "the server's user name";
    EXPECT_EQ(names[2], "ansi/38400");
    close(bbs);
    pc::host::LineClose();
  }
}

TEST_F(RemoteLine, RloginAnswersTheServersWindowRequestOutOfBand) {
  listener l;
  remoteline.ttype = "xterm";
  remoteline.cols = 80;
  remoteline.rows = 24;
  ASSERT_EQ(pc::host::LineOpen("rlogin:guest@127.0.0.1:" + std::to_string(l.port), false), "");
  int peerport = 0;
  int bbs = l.Accept(peerport);
  const std::string login("\0\0guest\0xterm/38400\0", 20);
  ASSERT_EQ(ReadSome(bbs, login.size()), login);
  ASSERT_EQ(send(bbs, "\0", 1, 0), 1);
  ASSERT_EQ(send(bbs, "\x80", 1, MSG_OOB), 1);  // "send your window size"
  ASSERT_EQ(send(bbs, "menu", 4, 0), 4);
  EXPECT_EQ(LineGets(4), "menu") << "the control byte is not text";
  const std::string window("\xff\xff" "ss" "\x00\x18" "\x00\x50" "\x00\x00" "\x00\x00", 12);
  EXPECT_EQ(ReadSome(bbs, window.size()), window) << "rows 24, columns 80";
  close(bbs);
}

// The server's urgent byte alone (no text behind it) ends the terminal's
// wait at once, not at its next look at the line: the request is answered
// straight away, and once it is taken a wait sleeps again.
TEST_F(RemoteLine, RloginTheServersUrgentByteEndsTheWaitAndIsAnsweredAtOnce) {
  listener l;
  remoteline.ttype = "ansi";
  remoteline.cols = 80;
  remoteline.rows = 24;
  ASSERT_EQ(pc::host::LineOpen("rlogin:guest@127.0.0.1:" + std::to_string(l.port), false), "");
  int peerport = 0;
  int bbs = l.Accept(peerport);
  const std::string login("\0\0guest\0ansi/38400\0", 19);
  ASSERT_EQ(ReadSome(bbs, login.size()), login);
  ASSERT_EQ(send(bbs, "\0menu", 5, 0), 5);
  ASSERT_EQ(LineGets(4), "menu");
  ASSERT_EQ(send(bbs, "\x80", 1, MSG_OOB), 1);  // "send your window size"
  pollfd p{pc::host::hostline.ep->ReadFd(), POLLPRI, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the urgent byte arrived";
  pc::ClockSetManual(10, 0, 0);
  const int64_t start = pc::ClockMs();
  pc::IdleWait(3000);
  EXPECT_EQ(pc::ClockMs() - start, 0) << "the urgent byte did not end the wait";
  pc::host::LinePoll();
  const std::string window("\xff\xff" "ss" "\x00\x18" "\x00\x50" "\x00\x00" "\x00\x00", 12);
  EXPECT_EQ(ReadSome(bbs, window.size()), window) << "rows 24, columns 80";
  pc::IdleWait(20);
  EXPECT_EQ(pc::ClockMs() - start, 20) << "the request answered ended the next wait: the terminal would spin";
  pc::ClockSetReal();
  close(bbs);
}

// The server's urgent byte may reach the head of the stream between the
// endpoint's look for it and its read: a read never steps over an urgent byte
// not yet taken (the kernel would forget it, and the window-size request with
// it), also when data came before it; the data after it follows once it is taken.
TEST_F(RemoteLine, ASocketReadNeverPassesAnUrgentByteNotYetTaken) {
  const struct {
    const char* before;
    const char* after;
  } rows[] = {{"", "menu"}, {"ab", "cd"}};
  listener l;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.before);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(l.port));
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int peerport = 0;
    const int bbs = l.Accept(peerport);
    ASSERT_GE(bbs, 0);
    const std::string before = r.before, after = r.after;
    if (!before.empty()) {
      ASSERT_EQ(send(bbs, before.data(), before.size(), 0), ssize_t(before.size()));
    }
    ASSERT_EQ(send(bbs, "\x80", 1, MSG_OOB), 1);
    ASSERT_EQ(send(bbs, after.data(), after.size(), 0), ssize_t(after.size()));
    pollfd p{client, POLLPRI, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the urgent byte arrived";
    // Reads alone, the urgent byte not taken: only what came before it.
    std::string got;
    uint8_t buf[64];
    for (int i = 0; i < 20; i++) {
      const long n = pc::host::SocketRead(client, buf, sizeof buf);
      ASSERT_GE(n, 0);
      got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, before) << "no read went past the urgent byte";
    uint8_t b = 0;
    ASSERT_TRUE(pc::host::SocketUrgentByte(client, b)) << "the urgent byte is still there";
    EXPECT_EQ(b, 0x80);
    got.clear();
    for (int i = 0; i < 500 && got.size() < after.size(); i++) {
      pollfd q{client, POLLIN, 0};
      poll(&q, 1, 10);
      const long n = pc::host::SocketRead(client, buf, sizeof buf);
      ASSERT_GE(n, 0);
      got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, after) << "the data after it follows";
    EXPECT_FALSE(pc::host::SocketUrgentByte(client, b)) << "taken once";
    close(bbs);
    close(client);
  }
}

TEST_F(RemoteLine, BadRemoteAddressesSayWhatIsExpected) {
  const char* bad[] = {"rlogin:127.0.0.1", "rlogin:@host", "rlogin:john@", "rlogin:john@host:0",
                       "rlogin:john@host:99999", "rlogin:john@ho/st", "ssh:john@[zz]:22", "ssh:jo\x01hn@host",
                       "ssh:john@host:", "ssh:john@host:22x"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    std::string err = pc::host::LineOpen(line, false);
    EXPECT_NE(err.find("USER@HOST or USER@HOST:PORT"), std::string::npos) << err;
    EXPECT_FALSE(pc::host::LinePresent());
  }
  pc::host::remoteaddrrec a;
  std::string err;
  ASSERT_TRUE(pc::host::ParseRemoteAddr("JOHN SMITH@[::1]:2222", 22, a, err)) << err;
  EXPECT_EQ(a.user, "JOHN SMITH");
  EXPECT_EQ(a.host, "::1");
  EXPECT_EQ(a.port, 2222);
  ASSERT_TRUE(pc::host::ParseRemoteAddr("me@x@bbs.example.org", 22, a, err));
  EXPECT_EQ(a.user, "me@x");
  EXPECT_EQ(a.port, 22);
}

// ---- SSH ----

// The questions asked, and the answers given in turn (none left: cancelled).
struct asker {
  std::vector<std::string> questions;
  std::deque<std::string> answers;
  std::vector<bool> secret;
  void Wire() {
    remoteline.ask = [this](const std::string& q, bool s, std::string& a) {
      questions.push_back(q);
      secret.push_back(s);
      if (answers.empty()) return false;
      a = answers.front();
      answers.pop_front();
      return true;
    };
    remoteline.askkey = [this](const std::string& q, const std::string& keys, char& k) {
      questions.push_back(q);
      secret.push_back(false);
      if (answers.empty() || answers.front().size() != 1 || keys.find(answers.front()[0]) == std::string::npos)
        return false;
      k = answers.front()[0];
      answers.pop_front();
      return true;
    };
    remoteline.say = [this](const std::string& t) { said += t + "\n"; };
  }
  std::string said;
};

struct Ssh : RemoteLine {
  void SetUp() override {
    RemoteLine::SetUp();
    cfg.hostkey = sshtest::NewHostKey();
    ASSERT_FALSE(cfg.hostkey.empty());
  }
  // Starts the server on a fresh socket pair; bbs is the far end.
  void Serve() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    server->Serve(sv[1]);
    bbs = sv[0];
  }
  void Start() {
    server = std::make_unique<sshtest::sshserver>(cfg);
    ASSERT_GT(server->port(), 0);
    Serve();
  }
  std::string Line() const { return "ssh:JOHN SMITH@127.0.0.1:" + std::to_string(server->port()); }
  void EndCall() {
    pc::host::LineClose();
    if (bbs >= 0) close(bbs);
    bbs = -1;
    server->Join();
  }
  void TearDown() override {
    pc::host::LineClose();
    if (bbs >= 0) close(bbs);
    server.reset();
    RemoteLine::TearDown();
  }
  std::string KnownHosts() {
    std::ifstream f("known_hosts");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  sshtest::serverconfig cfg;
  std::unique_ptr<sshtest::sshserver> server;
  int bbs = -1;
  asker ask;
};

TEST_F(Ssh, FirstCallAsksAboutTheHostKeyThenThePasswordAndTheChannelIs8BitClean) {
  Start();
  ask.Wire();
  ask.answers = {"y", "cheddar"};
  ASSERT_EQ(pc::host::LineOpen(Line(), false), "") << ask.said;
  ASSERT_EQ(ask.questions.size(), 2u);
  EXPECT_EQ(ask.questions[0], "Trust this host key and remember it? (y/n) ");
  EXPECT_FALSE(ask.secret[0]);
  EXPECT_EQ(ask.questions[1], "Password for JOHN SMITH@127.0.0.1: ");
  EXPECT_TRUE(ask.secret[1]) << "the password is not shown as it is typed";
  EXPECT_NE(ask.said.find("is not known yet: ssh-ed25519 SHA256:"), std::string::npos) << ask.said;
  EXPECT_NE(KnownHosts().find("[127.0.0.1]:" + std::to_string(server->port()) + " ssh-ed25519 "), std::string::npos)
      << KnownHosts();
  EXPECT_EQ(ask.said.find("cheddar"), std::string::npos);
  {
    std::lock_guard<std::mutex> g(server->lock);
    EXPECT_EQ(server->ttype, "ansi");
    EXPECT_EQ(server->cols, 80);
    EXPECT_EQ(server->rows, 24);
  }
  // Nothing to send: the line does not wait for writability (an idle
  // session would otherwise wake at once, over and over), and closing it
  // does not wait either.
  pc::host::LinePoll();
  EXPECT_FALSE(pc::host::hostline.ep->OutputPending());
  EXPECT_EQ(pc::host::hostline.writewatchedfd, -1);
  // Blocks and downloads pass as over telnet: every byte value both ways.
  std::string big;
  for (int i = 0; i < 300; i++) big += AllBytes();
  ASSERT_EQ(write(bbs, big.data(), big.size()), static_cast<ssize_t>(big.size()));
  EXPECT_EQ(LineGets(big.size(), 2000), big);
  LineSends(AllBytes());
  EXPECT_EQ(ReadSome(bbs, 256), AllBytes());
  pc::host::LinePoll();
  EXPECT_FALSE(pc::host::hostline.ep->OutputPending()) << "all of it written";
  EXPECT_EQ(pc::host::hostline.writewatchedfd, -1);
  EndCall();

  // The second call knows the key: only the password is asked.
  Serve();
  ask.questions.clear();
  ask.answers = {"cheddar"};
  ASSERT_EQ(pc::host::LineOpen(Line(), false), "");
  EXPECT_EQ(ask.questions, std::vector<std::string>{"Password for JOHN SMITH@127.0.0.1: "});
}

TEST_F(Ssh, AChangedHostKeyIsRefusedBeforeAnyPasswordAndSaysWhatToDo) {
  Start();
  ask.Wire();
  ask.answers = {"y", "cheddar"};
  ASSERT_EQ(pc::host::LineOpen(Line(), false), "");
  EndCall();
  const std::string known = KnownHosts();
  // The same address with another key: someone in between, or a new key.
  cfg.hostkey = sshtest::NewHostKey();
  const int oldport = server->port();
  server.reset();
  server = std::make_unique<sshtest::sshserver>(cfg);
  Serve();
  std::ofstream("known_hosts") << std::string(known).replace(known.find(std::to_string(oldport)), std::to_string(oldport).size(),
                                                             std::to_string(server->port()));
  ask.questions.clear();
  ask.answers = {"y", "cheddar"};
  std::string err = pc::host::LineOpen(Line(), false);
  EXPECT_NE(err.find("has changed"), std::string::npos) << err;
  EXPECT_NE(err.find("remove the line of 127.0.0.1:" + std::to_string(server->port()) + " from known_hosts"),
            std::string::npos) << err;
  EXPECT_TRUE(ask.questions.empty()) << "nothing is asked, no password sent";
  EXPECT_FALSE(pc::host::LinePresent());
  std::lock_guard<std::mutex> g(server->lock);
  EXPECT_EQ(server->badpasswords, 0);
  EXPECT_FALSE(server->shell);
}

TEST_F(Ssh, AnUntrustedKeyOrNoPasswordEndsTheCallAndWritesNothing) {
  struct row {
    std::deque<std::string> answers;
    const char* err;
    bool known;  // known_hosts written
  } rows[] = {
      {{"n"}, "was not trusted; not connected", false},
      {{}, "was not trusted; not connected", false},  // the question cancelled (Esc)
      {{"y"}, "no password given; not connected", true},
  };
  Start();
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    fs::remove("known_hosts");
    ask.Wire();
    ask.answers = r.answers;
    std::string err = pc::host::LineOpen(Line(), false);
    EXPECT_NE(err.find(r.err), std::string::npos) << err;
    EXPECT_EQ(fs::exists("known_hosts"), r.known);
    EXPECT_FALSE(pc::host::LinePresent());
    EndCall();
    Serve();
  }
}

TEST_F(Ssh, TheListsPasswordIsUsedOnceWithoutAskingAndWrongOnesAreRetriedThrice) {
  cfg.interactive = false;
  Start();
  ask.Wire();
  ask.answers = {"y"};
  remoteline.password = "cheddar";
  ASSERT_EQ(pc::host::LineOpen(Line(), false), "");
  EXPECT_EQ(ask.questions.size(), 1u) << "only the host key";
  EXPECT_TRUE(remoteline.password.empty()) << "wiped after the login";
  EndCall();

  Serve();
  ask.questions.clear();
  remoteline.password = "brie";
  ask.answers = {"gouda", "edam"};
  std::string err = pc::host::LineOpen(Line(), false);
  EXPECT_NE(err.find("did not take the password for JOHN SMITH (3 tries)"), std::string::npos) << err;
  EXPECT_EQ(ask.questions.size(), 2u);
  EXPECT_EQ(err.find("brie"), std::string::npos);
  EndCall();
  std::lock_guard<std::mutex> g(server->lock);
  EXPECT_EQ(server->badpasswords, 3);
}

TEST_F(Ssh, AKeyboardInteractiveBbsGetsThePasswordAsItsAnswer) {
  cfg.interactive = true;
  Start();
  ask.Wire();
  ask.answers = {"y", "cheddar"};
  ASSERT_EQ(pc::host::LineOpen(Line(), false), "") << ask.said;
  const std::string hello = "Welcome to the cellar\r\n";
  ASSERT_EQ(write(bbs, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  EXPECT_EQ(LineGets(hello.size()), hello);
}

// Keyboard-interactive: the list's password answers only the first hidden
// prompt of the first round; every other prompt is the caller's to answer
// (hidden when it does not echo).  A round of more than 16 prompts is
// refused before anything is answered.
TEST_F(Ssh, KeyboardInteractiveSendsThePasswordOnceAndAsksTheCallerTheRest) {
  cfg.interactive = true;
  cfg.rounds = {{{"Your city: ", true}, {"Password: ", false}, {"PIN: ", false}}, {{"Code: ", false}}};
  Start();
  ask.Wire();
  ask.answers = {"y", "Paris", "1234", "9876"};
  remoteline.password = "cheddar";
  ASSERT_EQ(pc::host::LineOpen(Line(), false), "") << ask.said;
  EXPECT_EQ(ask.questions, (std::vector<std::string>{"Trust this host key and remember it? (y/n) ", "Your city: ",
                                                     "PIN: ", "Code: "}));
  EXPECT_EQ(ask.secret, (std::vector<bool>{false, false, true, true}));
  EndCall();
  {
    std::lock_guard<std::mutex> g(server->lock);
    EXPECT_EQ(server->kbdanswers, (std::vector<std::string>{"Paris", "cheddar", "1234", "9876"}));
  }

  std::vector<std::pair<std::string, bool>> many;
  for (int i = 0; i < 17; i++) many.push_back({"Question " + std::to_string(i) + ": ", false});
  cfg.rounds = {many};
  server.reset();
  Start();
  fs::remove("known_hosts");
  ask.questions.clear();
  ask.answers = {"y"};
  remoteline.password = "cheddar";
  const std::string err = pc::host::LineOpen(Line(), false);
  EXPECT_NE(err.find("the BBS asked more than 16 questions at login; the call was given up"), std::string::npos)
      << err;
  EXPECT_EQ(ask.questions.size(), 1u) << "only the host key";
  EXPECT_FALSE(pc::host::LinePresent());
  EndCall();
  std::lock_guard<std::mutex> g(server->lock);
  EXPECT_TRUE(server->kbdanswers.empty());
}

// A server that takes the connection and never speaks: the key exchange
// waits its bounded time on the PC clock (moved on by every wait, not
// slept) and says so; the caller's hot key ends it at once.
// libssh reads whole packets off the socket: what one read left over is
// held by the endpoint, which the socket no longer shows, and the line's
// wait takes it at once instead of sleeping on the socket.
TEST_F(Ssh, WhatLibsshReadAheadIsHeldAndEndsTheLinesWaitAtOnce) {
  Start();
  ask.Wire();
  ask.answers = {"y", "cheddar"};
  ASSERT_EQ(pc::host::LineOpen(Line(), false), "") << ask.said;
  std::string sent;
  for (int i = 0; i < 12; i++) sent += AllBytes();
  ASSERT_EQ(write(bbs, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  pc::host::lineendpoint& ep = *pc::host::hostline.ep;
  EXPECT_FALSE(ep.InputHeld());
  uint8_t first = 0;
  long r = 0;
  for (int i = 0; i < 500 && r == 0; i++) {  // the first byte, read past the line
    r = ep.Read(&first, 1);
    if (r == 0) poll(nullptr, 0, 10);
  }
  ASSERT_EQ(r, 1) << "nothing came from the BBS";
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(ep.InputHeld()) << "the rest of the packet is not reported as held";
  pc::ClockSetManual(12, 0, 0);
  const int64_t start = pc::ClockMs();
  pc::IdleWait(1000);
  EXPECT_EQ(pc::ClockMs(), start) << "the wait slept while the endpoint held the BBS's bytes";
  EXPECT_GT(pc::host::LineAvail(), 0u) << "the line's wait did not take what the endpoint held";
  pc::ClockSetReal();
  EXPECT_EQ(LineGets(sent.size() - 1, 2000), sent.substr(1));
  EXPECT_FALSE(ep.InputHeld());
}

TEST_F(Ssh, AServerThatNeverAnswersEndsTheCallInBoundedTimeOrOnTheHotKey) {
  cfg.silent = true;
  Start();
  pc::ClockSetManual(12, 0, 0);
  pc::IdleAddTimer([] { return pc::ClockMs() + 1000; });  // every wait moves the clock on at once
  int passes = 0;
  pc::callwait.waitpass = [&passes] {
    passes++;
    return true;
  };
  const int64_t start = pc::ClockMs();
  std::string err = pc::host::LineOpen(Line(), false);
  EXPECT_NE(err.find("did not answer within 30 seconds (the key exchange)"), std::string::npos) << err;
  EXPECT_GE(pc::ClockMs() - start, 30000);
  EXPECT_LE(passes, 32) << "the wait wakes about once a second";
  EXPECT_GE(passes, 30);
  EndCall();

  Serve();
  pc::callwait.waitpass = [&passes] { return ++passes < 35; };  // the caller's Alt-X on the fourth pass
  err = pc::host::LineOpen(Line(), false);
  EXPECT_NE(err.find("the call was given up"), std::string::npos) << err;
  EXPECT_LT(pc::ClockMs() - start, 40000);
  pc::ClockSetReal();
}

}  // namespace

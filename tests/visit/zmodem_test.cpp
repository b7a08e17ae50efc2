// The download of the terminal: the sample batch file's ZMODEM sender over the
// caller's line to a ZMODEM receiver at the caller's end.
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "game/gamestate.h"
#include "visit/termcheck.h"
#include "linkfixture.h"
#include "support/execargs.h"

namespace linktest {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// An archive holding every byte value, with ZMODEM's control bytes and runs of 0xFF among them.
std::string MakeArchive() {
  std::string zip;
  std::mt19937 rng(93);
  for (int i = 0; i < 40000; i++) zip += static_cast<char>(i % 7 == 0 ? 0xFF : rng() & 0xFF);
  for (int i = 0; i < 256; i++) zip += static_cast<char>(i);
  for (int i = 0; i < 50; i++) zip += "\xFF\xFF\x18\x11\x13\r\n";
  return zip;
}

// Starts rz in the directory "caller" with fd as its standard input and output.
pid_t StartReceiver(int fd) {
  const qbxtest::execargs run("rz", {"-q", "-b"});
  pid_t rz = fork();
  if (rz == 0) {
    dup2(fd, 0);
    dup2(fd, 1);
    if (chdir("caller") != 0) _exit(126);
    run.Exec();
    _exit(127);
  }
  return rz;
}

void WriteAll(int fd, const char* b, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, b, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    b += w;
    n -= static_cast<size_t>(w);
  }
}

class zmodemtest : public linkfixture {
 protected:
  void Prepare() {
    zip = MakeArchive();
    std::ofstream("QBXTERM.ZIP", std::ios::binary) << zip;
    fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "QBXZMODM.BAT", "QBXZMODM.BAT");
    fs::create_directory("caller");
  }
  void ExpectArchiveArrived(pid_t rz) {
    int status = 0;
    ASSERT_EQ(waitpid(rz, &status, 0), rz);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "rz status " << status;
    EXPECT_TRUE(game.termsent);
    ASSERT_TRUE(fs::exists("caller/QBXTERM.ZIP"));
    EXPECT_TRUE(ReadAll("caller/QBXTERM.ZIP") == zip) << "the archive arrived damaged";
  }
  std::string zip;
};

TEST_P(zmodemtest, SampleBatchFileSendsTheArchiveWhole) {
  Prepare();
  // The caller's "Z" is on the line before rz starts: rz's first header
  // would otherwise now and then reach the door first and be taken as the
  // caller's answer to the offer.
  peer->SendText("Z");
  pid_t rz = StartReceiver(peerfd);
  ASSERT_GE(rz, 0);
  OfferTerm();
  ExpectArchiveArrived(rz);
}

// A BBS door channel that turns every LF the door sends into CR LF on the way
// to the caller (and passes the caller's bytes as they are).
class crlfchannel {
 public:
  crlfchannel(int net, int local) : net_(net), local_(local) {}
  // Relays until either side closes or falls silent for long.
  void Run() {
    char buf[4096];
    while (true) {
      pollfd p[2] = {{net_, POLLIN, 0}, {local_, POLLIN, 0}};
      if (poll(p, 2, 10000) <= 0) return;
      if (p[0].revents & (POLLIN | POLLHUP)) {
        ssize_t r = recv(net_, buf, sizeof buf, 0);
        if (r <= 0) return;
        std::string out;
        for (ssize_t i = 0; i < r; i++) {
          if (buf[i] == '\n') out += '\r';
          out += buf[i];
        }
        WriteAll(local_, out.data(), out.size());
      }
      if (p[1].revents & (POLLIN | POLLHUP)) {
        ssize_t r = recv(local_, buf, sizeof buf, 0);
        if (r <= 0) return;
        WriteAll(net_, buf, static_cast<size_t>(r));
      }
    }
  }

 private:
  int net_, local_;
};

TEST_P(zmodemtest, SampleBatchFileSurvivesAChannelThatTurnsLfIntoCrLf) {
  Prepare();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  pid_t rz = StartReceiver(sv[1]);
  ASSERT_GE(rz, 0);
  close(sv[1]);
  crlfchannel channel(peerfd, sv[0]);
  peer->SendText("Z");
  std::thread relay([&channel] { channel.Run(); });
  OfferTerm();
  int status = 0;
  ASSERT_EQ(waitpid(rz, &status, 0), rz);
  shutdown(sv[0], SHUT_RDWR);
  relay.join();
  close(sv[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "rz status " << status;
  ASSERT_TRUE(fs::exists("caller/QBXTERM.ZIP"));
  EXPECT_TRUE(ReadAll("caller/QBXTERM.ZIP") == zip) << "the archive arrived damaged";
}

// The caller's telnet client: speaks telnet on the line and hands the data
// to the receiver, escaping what the receiver sends.
class telnetclient {
 public:
  telnetclient(int net, int local) : net_(net), local_(local) {
    static const telnet_telopt_t opts[] = {
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {-1, 0, 0},
    };
    t_ = telnet_init(opts, &telnetclient::Event, 0, this);
  }
  ~telnetclient() { telnet_free(t_); }
  // Relays until the receiver's side closes.
  void Run() {
    char buf[4096];
    while (true) {
      pollfd p[2] = {{net_, POLLIN, 0}, {local_, POLLIN, 0}};
      if (poll(p, 2, 10000) <= 0) return;
      if (p[0].revents & (POLLIN | POLLHUP)) {
        ssize_t r = recv(net_, buf, sizeof buf, 0);
        if (r <= 0) return;
        telnet_recv(t_, buf, static_cast<size_t>(r));
      }
      if (p[1].revents & (POLLIN | POLLHUP)) {
        ssize_t r = recv(local_, buf, sizeof buf, 0);
        if (r <= 0) return;
        telnet_send(t_, buf, static_cast<size_t>(r));
      }
    }
  }
  void SendText(const std::string& s) { telnet_send(t_, s.data(), s.size()); }

 private:
  static void Event(telnet_t*, telnet_event_t* ev, void* self) {
    auto* c = static_cast<telnetclient*>(self);
    if (ev->type == TELNET_EV_DATA) WriteAll(c->local_, ev->data.buffer, ev->data.size);
    if (ev->type == TELNET_EV_SEND) WriteAll(c->net_, ev->data.buffer, ev->data.size);
  }
  int net_, local_;
  telnet_t* t_;
};

class zmodemtelnettest : public zmodemtest {
 protected:
  zmodemtelnettest() { telnet = true; }
};

TEST_P(zmodemtelnettest, SenderIsRelayedThroughTheTelnetFraming) {
  Prepare();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  pid_t rz = StartReceiver(sv[1]);
  ASSERT_GE(rz, 0);
  close(sv[1]);
  telnetclient client(peerfd, sv[0]);
  client.SendText("Z");
  std::thread relay([&client] { client.Run(); });
  OfferTerm();
  int status = 0;
  ASSERT_EQ(waitpid(rz, &status, 0), rz);
  relay.join();
  close(sv[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "rz status " << status;
  ASSERT_TRUE(fs::exists("caller/QBXTERM.ZIP"));
  EXPECT_TRUE(ReadAll("caller/QBXTERM.ZIP") == zip) << "the archive arrived damaged";
}

LINK_TEST_DRIVERS(zmodemtelnettest);

LINK_TEST_DRIVERS(zmodemtest);

}  // namespace
}  // namespace linktest

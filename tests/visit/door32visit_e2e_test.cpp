// A whole remote visit of the built program under a DOOR32.SYS BBS: the BBS
// has negotiated telnet binary with the caller's client and hands the door
// the socket as the descriptor on line 2; the door is started without --line.
// The client, already in binary, does not answer the door's offers again
// (RFC 1143), so the door must take binary as agreed: a command block with
// y = 13 and stored below 256 holds the bytes 0Dh 00h, which a door still
// waiting for the client's binary would cut short.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "game/gamestate.h"
#include "visit/remoteloop.h"
#include "support/halting.h"
#include "support/runexe.h"
#include "termpeer.h"

namespace linktest {
namespace {

namespace fs = std::filesystem;

bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

// The caller's telnet client, in binary both ways since the BBS's
// negotiation: door bytes reach the terminal with IAC IAC made one FF and
// commands dropped unanswered; terminal bytes go out with FF doubled.
class binaryclient {
 public:
  binaryclient(int net, int local) : net_(net), local_(local) {}
  void Run() {
    uint8_t buf[4096];
    for (;;) {
      pollfd p[2] = {{net_, POLLIN, 0}, {local_, POLLIN, 0}};
      if (poll(p, 2, 10000) <= 0) break;
      if (p[0].revents & (POLLIN | POLLHUP)) {
        ssize_t r = recv(net_, buf, sizeof buf, 0);
        if (r <= 0) break;  // the door hung up
        bytes out;
        for (ssize_t i = 0; i < r; i++) Decode(buf[i], out);
        if (!Put(local_, out)) break;
      }
      if (p[1].revents & (POLLIN | POLLHUP)) {
        ssize_t r = recv(local_, buf, sizeof buf, 0);
        if (r <= 0) break;
        bytes out;
        for (ssize_t i = 0; i < r; i++) {
          out.push_back(buf[i]);
          if (buf[i] == 255) out.push_back(255);
        }
        if (!Put(net_, out)) break;
      }
    }
    shutdown(local_, SHUT_WR);
    shutdown(net_, SHUT_WR);
  }
  bytes commands;  // every command the door sent, IAC included

 private:
  void Decode(uint8_t b, bytes& out) {
    switch (state_) {
      case 0:
        if (b == 255) state_ = 1;
        else out.push_back(b);
        return;
      case 1:  // after IAC
        if (b == 255) {
          out.push_back(255);
          state_ = 0;
          return;
        }
        commands.insert(commands.end(), {255, b});
        state_ = b >= 251 && b <= 254 ? 2 : b == 250 ? 3 : 0;
        return;
      case 2:  // the option of WILL, WONT, DO, DONT
        commands.push_back(b);
        state_ = 0;
        return;
      default:  // inside a subnegotiation until IAC SE
        if (b == 240 && sbiac_) state_ = 0;
        sbiac_ = b == 255;
        return;
    }
  }
  static bool Put(int fd, const bytes& b) {
    size_t off = 0;
    while (off < b.size()) {
      ssize_t n = send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  int net_, local_;
  int state_ = 0;
  bool sbiac_ = false;
};

class door32visit : public ::testing::TestWithParam<bool> {
 protected:
  qbxtest::ScratchDir dir;
};

TEST_P(door32visit, WholeVisitThroughTheBbssTelnetSocket) {
  fs::path d = dir.path();
  std::ofstream(d / "QBX93.CTL") << "BBSTYPE DOOR32\r\nBBSNAME The Cheese Cellar BBS\r\n" << (GetParam() ? "INTERNAL\r\n" : "");
  int net[2], local[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, net), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, local), 0);
  fcntl(net[0], F_SETFD, 0);  // only the BBS's socket goes to the door
  // As a BBS that hands over the caller's own telnet socket writes it (Mystic).
  std::ofstream(d / "door32.sys") << "2\r\n" << net[0] << "\r\n115200\r\nMystic 1.12 A48\r\n1\r\n"
                                     "John Smith\r\nCheddar\r\n50\r\n45\r\n1\r\n1\r\n";
  binaryclient client(net[1], local[0]);
  std::thread relay([&client] { client.Run(); });
  termpeer peer(local[1]);
  std::string greetingreply;
  bool allsums = true;
  std::vector<bytes> cheese;
  bytes savedusers, savedmaze, taken;
  peer.Run([&](termpeer& p) {
    p.ReadUntil("Please activate QBX-TERM NOW, or press [ESC]!");
    p.SendText("93050201\r");
    greetingreply = p.ReadUntil("10205039 ");
    auto take = [&](size_t n) {
      rxblock b = p.RecvBlock(n);
      for (bool ok : b.sumok) allsums = allsums && ok;
      return b.data;
    };
    take(8);
    take(8);
    take(2);
    p.SendBlock({5});  // no maze here: send it
    for (int i = 0; i < MAZE_W; i++) take(MAZE_H);
    for (int k = 0; k < 10; k++) cheese.push_back(take(300));
    take(ROSTER_SIZE);
    take(SLIST_SIZE);
    take(2);
    take(PLAYERREC_SIZE);
    // At (12, 13) with 256 stored: the block holds 0Dh 00h.
    p.SendBlock({CMD_STATE});
    EXPECT_TRUE(p.SendBlock({12, 13, 0x00, 0x01, 0, 0xE8, 0x03}));
    EXPECT_EQ(p.lasttries, 1) << "the door did not take the block at once";
    // Every piece lying in row 13 is taken: each entry ends in 0Dh 00h.
    taken.clear();
    for (const bytes& b : cheese) taken.insert(taken.end(), b.begin(), b.end());
    for (int k = 0; k < NUM_CHEESE; k++)
      if (taken[k * 3 + 1] == 13) taken[k * 3 + 2] = 0;
    p.SendBlock({CMD_CHEESE});
    for (int k = 0; k < 10; k++) p.SendBlock(bytes(taken.begin() + k * 300, taken.begin() + (k + 1) * 300));
    p.SendBlock({CMD_QUIT});
    bytes c;
    for (int i = 0; i < 3; i++) c.push_back(p.Get());
    savedusers = ReadFile(d / "QBXUSERS.DAT");
    savedmaze = ReadFile(d / "QBXMAZE.DAT");
    p.Send({6});
    p.Drain();
  });
  qbxtest::exeresult r = qbxtest::RunExe(
      {"--console=none", "--console-log=" + (d / "log.txt").string(), "--seed=13", "/N1"}, d.string());
  close(net[0]);
  std::ifstream logf(d / "log.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logf)), {});
  EXPECT_FALSE(r.timedout) << r.err << "\nThe door's console:\n" << log;
  EXPECT_TRUE(peer.Join()) << peer.error << "\n" << r.err;
  relay.join();
  close(net[1]);
  close(local[0]);
  close(local[1]);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(allsums);
  EXPECT_EQ(greetingreply, "\r\n10205039 ");
  // The door offered binary both ways, and the client never had to answer.
  bytes willbin = {255, 251, 0}, dobin = {255, 253, 0};
  EXPECT_NE(std::search(client.commands.begin(), client.commands.end(), willbin.begin(), willbin.end()),
            client.commands.end());
  EXPECT_NE(std::search(client.commands.begin(), client.commands.end(), dobin.begin(), dobin.end()),
            client.commands.end());
  ASSERT_EQ(savedusers.size(), ROSTER_SIZE);
  playerrec slot;
  LoadPlayer(savedusers.data(), slot);
  EXPECT_EQ(slot.name.str(), "JOHN SMITH");
  EXPECT_EQ(slot.x, 12);
  EXPECT_EQ(slot.y, 13);
  EXPECT_EQ(slot.stored, 256);
  ASSERT_EQ(savedmaze.size(), MAZEREC_SIZE);
  EXPECT_EQ(bytes(savedmaze.begin() + CHEESELIST_OFFSET, savedmaze.begin() + CHEESELIST_OFFSET + 3000), taken);
  EXPECT_NE(log.find("Software....: DOOR32"), std::string::npos);
  EXPECT_NE(log.find("Drop file...: DOOR32.SYS"), std::string::npos);
  EXPECT_NE(log.find("       Local: FALSE"), std::string::npos);
}

// Synchronet hands over a loopback socket of its own that it relays to the
// caller, doing telnet itself: the door sends no telnet offers on it and
// does not double FFh (a relay that escapes FFh for telnet already would
// double it twice over).  What DOOR32TELNET says overrides the BBS's name.
struct relaycase {
  const char* name;
  const char* bbsid;
  const char* setting;  // the DOOR32TELNET line, or ""
  bool telnet;          // the door speaks telnet on the socket
};

TEST_P(door32visit, ARelayingBbssSocketGetsNoTelnetUnlessTheSysopSaysSo) {
  const relaycase cases[] = {
      {"Synchronet", "Synchronet BBS for Linux  Version 3.20a", "", false},
      {"Synchronet AUTO", "Synchronet BBS for Linux  Version 3.22a", "DOOR32TELNET AUTO\n", false},
      {"Synchronet ON", "Synchronet BBS for Linux  Version 3.20a", "DOOR32TELNET ON\n", true},
      {"Mystic OFF", "Mystic 1.12 A48", "DOOR32TELNET OFF\n", false},
      {"Mystic", "Mystic 1.12 A48", "", true},
  };
  for (const relaycase& c : cases) {
    qbxtest::ScratchDir scratch;
    fs::path d = scratch.path();
    std::ofstream(d / "QBX93.CTL") << "BBSTYPE DOOR32\nBBSNAME The Cheese Cellar BBS\n"
                                   << (GetParam() ? "INTERNAL\n" : "") << c.setting;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    fcntl(sv[0], F_SETFD, 0);  // only the BBS's socket goes to the door
    std::ofstream(d / "door32.sys") << "2\n" << sv[0] << "\n115200\n" << c.bbsid << "\n1\nJohn Smith\nCheddar\n50\n45\n1\n1\n";
    termpeer peer(sv[1]);
    std::string before;
    bool allsums = true;
    peer.Run([&](termpeer& p) {
      before = p.ReadUntil("Please activate QBX-TERM NOW, or press [ESC]!");
      if (c.telnet) {
        // A telnet socket: the whole visit is the test above.
        p.HangUp();
        p.Drain();
        return;
      }
      // Stored 511 and cheese left 255: the payload holds FFh twice.
      p.SendText("93050201\r");
      p.ReadUntil("10205039 ");
      auto take = [&](size_t n) {
        for (bool ok : p.RecvBlock(n).sumok) allsums = allsums && ok;
      };
      take(8);
      take(8);
      take(2);
      p.SendBlock({10});  // has the maze
      for (int k = 0; k < 10; k++) take(300);
      take(ROSTER_SIZE);
      take(SLIST_SIZE);
      take(2);
      take(PLAYERREC_SIZE);
      p.SendBlock({CMD_STATE});
      EXPECT_TRUE(p.SendBlock({20, 30, 0xFF, 0x01, 2, 0xFF, 0x00})) << c.name;
      EXPECT_EQ(p.lasttries, 1) << c.name << ": an FFh in the block was not taken as one byte";
      p.SendBlock({CMD_QUIT});
      take(1);
      p.Drain();
    });
    qbxtest::exeresult r = qbxtest::RunExe({"--console=none", "--seed=13", "/N1"}, d.string());
    close(sv[0]);
    EXPECT_FALSE(r.timedout) << c.name;
    EXPECT_TRUE(peer.Join()) << c.name << ": " << peer.error << "\n" << r.err;
    close(sv[1]);
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(allsums) << c.name;
    const bool offers = before.find("\xFF\xFB") != std::string::npos;
    EXPECT_EQ(offers, c.telnet) << c.name;
    if (c.telnet) continue;
    bytes users = ReadFile(d / "QBXUSERS.DAT");
    ASSERT_EQ(users.size(), ROSTER_SIZE) << c.name;
    playerrec slot;
    LoadPlayer(users.data(), slot);
    EXPECT_EQ(slot.stored, 511) << c.name;
    EXPECT_EQ(slot.x, 20) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, door32visit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Uart" : "Fossil"; });

}  // namespace
}  // namespace linktest

// Telnet framing under a hostile client: seeded random commands,
// negotiations and subnegotiations (well formed, broken off, never ended)
// between data bytes, cut at random places across writes.  The data bytes
// must still arrive as sent, and nothing the client does may make the door
// hold more and more.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "comm/portswitch.h"
#include "pc/host/line.h"
#include "support/serialline.h"

namespace {

using bytes = std::vector<uint8_t>;
using qbxtest::linepeer;
using qbxtest::PortReceiveN;

constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251;
constexpr uint8_t COMPRESS2 = 86;

class TelnetFuzz : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void Start() {
    peer.reset();
    peer = std::make_unique<linepeer>(true);
    ASSERT_EQ(peer->error(), "");
    UseFossil();
    PortOpen(1);
    ASSERT_TRUE(portswitch.portopened);
  }
  // Receives until `n` bytes came or nothing more comes.
  bytes Receive(size_t n) { return PortReceiveN(n); }
  std::unique_ptr<linepeer> peer;
};

// A stream of data and telnet commands, and the data bytes in it.
struct stream {
  bytes wire, data;
};

stream Hostile(uint32_t seed, int pieces) {
  std::mt19937 rng(seed);
  stream s;
  uint8_t last = 0;  // the last data byte: a NUL after CR is the client's CR padding
  auto data = [&](uint8_t b) {
    if (last == '\r' && b == 0) b = 1;
    s.data.push_back(b);
    s.wire.push_back(b);
    if (b == IAC) s.wire.push_back(IAC);
    last = b;
  };
  // Options whose subnegotiations the library parses further, and some others.
  // (A broken-off ENVIRON or NEW-ENVIRON subnegotiation is left out: the
  // library's recovery from it turns the command after it into data bytes,
  // bytes the client could as well have sent as data.)
  const uint8_t sbopts[] = {24, 70, 93, 1, 3, 31, 200, 255, 36, 39};
  const size_t plainopts = std::size(sbopts) - 2;
  for (int p = 0; p < pieces; p++) {
    switch (rng() % 6) {
      case 0:
      case 1:
        for (uint32_t n = 1 + rng() % 20; n > 0; n--) data(static_cast<uint8_t>(rng() % 4 == 0 ? 255 - rng() % 16 : rng()));
        break;
      case 2:  // a command, SE out of place among them
      {
        uint8_t c = static_cast<uint8_t>(SE + rng() % 10);  // SE..GA, below SB
        s.wire.insert(s.wire.end(), {IAC, c});
        break;
      }
      case 3: {  // a negotiation of any option but BINARY, which changes the CR rule
        uint8_t opt = static_cast<uint8_t>(1 + rng() % 255);
        s.wire.insert(s.wire.end(), {IAC, static_cast<uint8_t>(WILL + rng() % 4), opt});
        break;
      }
      default: {  // a subnegotiation, ended properly or broken off by another command
        const bool brokenoff = rng() % 4 == 0;
        s.wire.insert(s.wire.end(), {IAC, SB, sbopts[rng() % (brokenoff ? plainopts : std::size(sbopts))]});
        for (uint32_t n = rng() % 40; n > 0; n--) {
          uint8_t b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 4 : rng());
          s.wire.push_back(b);
          if (b == IAC) s.wire.push_back(IAC);
        }
        if (brokenoff)
          s.wire.insert(s.wire.end(), {IAC, 241});  // NOP: the subnegotiation ends there
        else
          s.wire.insert(s.wire.end(), {IAC, SE});
        break;
      }
    }
  }
  return s;
}

TEST_F(TelnetFuzz, DataBetweenRandomCommandsArrivesIntact) {
  for (uint32_t seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed > 1) Start();
    stream s = Hostile(seed, 200);
    // Written in pieces cut anywhere, an IAC often the last byte of one.
    std::mt19937 rng(seed * 7919);
    bytes got;
    for (size_t at = 0; at < s.wire.size();) {
      size_t n = std::min<size_t>(1 + rng() % 64, s.wire.size() - at);
      peer->Write(bytes(s.wire.begin() + static_cast<long>(at), s.wire.begin() + static_cast<long>(at + n)));
      at += n;
      pc::IdleWait(0);
      while (PortReady()) {
        uint8_t b = 0;
        PortReceive(b);
        got.push_back(b);
      }
    }
    bytes rest = Receive(s.data.size() - std::min(got.size(), s.data.size()));
    got.insert(got.end(), rest.begin(), rest.end());
    size_t diff = 0;
    while (diff < got.size() && diff < s.data.size() && got[diff] == s.data[diff]) diff++;
    ASSERT_EQ(got, s.data) << "first difference at data byte " << diff << " of " << s.data.size();
    EXPECT_FALSE(PortReady());
    EXPECT_TRUE(PortCarrier());
  }
}

TEST_F(TelnetFuzz, IacAsTheLastByteBeforeTheHangupLeavesTheDataBeforeIt) {
  peer->Write({'a', 'b', IAC});
  EXPECT_EQ(Receive(2), (bytes{'a', 'b'}));
  peer->ClosePeer();
  EXPECT_GE(qbxtest::PumpUntil([] { return !PortCarrier(); }), 0);
  EXPECT_FALSE(PortReady());
}

TEST_F(TelnetFuzz, ASubnegotiationThatNeverEndsDoesNotSwallowTheLine) {
  bytes wire = {'a', 'b', IAC, SB, 24};
  wire.insert(wire.end(), 40000, 'q');
  wire.insert(wire.end(), {'X', 'Y', 'Z'});
  peer->Write(wire);
  bytes got;
  qbxtest::PumpUntil([&] {
    while (PortReady()) {
      uint8_t b = 0;
      PortReceive(b);
      got.push_back(b);
    }
    return got.size() >= 3 && bytes(got.end() - 3, got.end()) == bytes{'X', 'Y', 'Z'};
  });
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(bytes(got.begin(), got.begin() + 2), (bytes{'a', 'b'}));
  EXPECT_EQ(bytes(got.end() - 3, got.end()), (bytes{'X', 'Y', 'Z'}));
  EXPECT_LT(got.size(), wire.size() - 5);  // the subnegotiation itself is not data
  EXPECT_LE(pc::host::LineAvail(), pc::host::LINE_RXCAP);
}

// The door never offers compression; a client that announces its own
// compressed stream anyway must not make the door inflate what follows.
TEST_F(TelnetFuzz, ACompressionMarkerFromTheClientLeavesTheFollowingDataAlone) {
  peer->Write({'a', 'b', IAC, SB, COMPRESS2, IAC, SE, 'c', 'd', 0x78, 0x9C, 'e'});
  EXPECT_EQ(Receive(7), (bytes{'a', 'b', 'c', 'd', 0x78, 0x9C, 'e'}));
}

// Floods negotiations at the door without reading its answers, until the
// door stops taking them or `attempt` bytes went; returns the bytes taken.
size_t Flood(int fd, size_t attempt) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  bytes flood;
  for (int i = 0; i < 4096; i++) flood.insert(flood.end(), {IAC, static_cast<uint8_t>(WILL + i % 4), static_cast<uint8_t>(100 + i % 50)});
  size_t taken = 0;
  for (int idle = 0; taken < attempt && idle < 20;) {
    ssize_t w = send(fd, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      taken += static_cast<size_t>(w);
      idle = 0;
    } else {
      idle++;
    }
    pc::IdleWait(0);
  }
  return taken;
}

// A client that floods negotiations and never reads the answers: the door
// stops taking its bytes once the answers pile up, instead of keeping them all,
// and goes on once the client reads.
TEST_F(TelnetFuzz, UnreadAnswersToANegotiationFloodStopTheDoorReading) {
  const int fd = peer->fd();
  const size_t attempt = 8u << 20;
  EXPECT_LT(Flood(fd, attempt), attempt / 4) << "the door kept reading although nobody took its answers";
  const bytes tail = {'o', 'k'};
  bool tailsent = false;
  bytes got;
  for (int pass = 0; pass < 20000 && got.size() < 2; pass++) {
    uint8_t buf[65536];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    if (!tailsent) tailsent = send(fd, tail.data(), tail.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == 2;
    pc::IdleWait(0);
    while (PortReady()) {
      uint8_t b = 0;
      PortReceive(b);
      got.push_back(b);
    }
  }
  EXPECT_EQ(got, tail);
}

TEST_F(TelnetFuzz, HangupWhileAnswersWaitIsACarrierLoss) {
  Flood(peer->fd(), 8u << 20);
  ASSERT_TRUE(PortCarrier());
  peer->ClosePeer();
  EXPECT_GE(qbxtest::PumpUntil([] { return !PortCarrier(); }), 0);
}

}  // namespace

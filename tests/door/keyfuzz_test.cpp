// The caller's keys under hostile bytes: seeded random streams of cut-short
// and garbled escape sequences, runs of ESC, NULs, 0xFF, Ctrl-A and Ctrl-N on
// the line.  Every stream is in the port before the first key is read, so
// what DoorGetKey delivers is fixed by the bytes alone; a small reference
// decoder says what that is.  The reader then waits for more, and the hang-up
// ends the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/iotest.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "support/halting.h"
#include "support/serialline.h"

namespace {

using bytes = std::vector<uint8_t>;
constexpr uint8_t ESC = 27;

// The keys DoorGetKey delivers from a line holding exactly `in`, up to the
// point where it would have to wait for a byte that is not there.
std::vector<int> Decode(const bytes& in) {
  std::vector<int> keys;
  size_t pos = 0;
  uint8_t pushed = 0;
  // The next key DoorWaitKey returns (a NUL from the line is no key); false when it would wait.
  auto next = [&](uint8_t& k) {
    while (pos < in.size() && in[pos] == 0) pos++;
    if (pos == in.size()) return false;
    k = in[pos++];
    return true;
  };
  auto waiting = [&] { return pos < in.size(); };
  for (;;) {
    uint8_t ch = 0;
    if (pushed != 0) {
      ch = pushed;
      pushed = 0;
    } else {
      uint8_t k = 0;
      if (!next(k)) return keys;
      if (k == 14) k = 1;
      if (k != ESC || !waiting()) {
        ch = k;
      } else {
        uint8_t k2 = 0, k3 = 0;
        if (!next(k2)) return keys;
        if (k2 == '[') {
          if (!next(k3)) return keys;
          if (k3 >= '1' && k3 <= '9' && waiting() && !next(k3)) return keys;
          ch = k3 == 'A' ? 5 : k3 == 'B' ? 24 : k3 == 'C' ? 4 : k3 == 'D' ? 19 : 0;
        } else {
          ch = ESC;
          pushed = k2;
        }
      }
    }
    if (ch != 0 && ch != 1) keys.push_back(ch);
  }
}

// A hostile stream: pieces of escape sequences and control bytes.
bytes Stream(uint32_t seed, size_t len) {
  std::mt19937 rng(seed);
  const bytes tails = {'A', 'B', 'C', 'D', 'Z', '[', '1', '9', '0', ESC, 0, 0xFF, 1, 14, 'x'};
  bytes s;
  while (s.size() < len) {
    switch (rng() % 10) {
      case 0: s.push_back(ESC); break;
      case 1: s.insert(s.end(), {ESC, '['}); break;
      case 2: s.insert(s.end(), {ESC, '[', tails[rng() % tails.size()]}); break;
      case 3: s.insert(s.end(), {ESC, '[', static_cast<uint8_t>('1' + rng() % 9), tails[rng() % tails.size()]}); break;
      case 4: s.insert(s.end(), 2 + rng() % 20, ESC); break;
      case 5: s.insert(s.end(), 1 + rng() % 4, 0); break;
      case 6: s.push_back(0xFF); break;
      case 7: s.push_back(rng() % 2 ? 1 : 14); break;
      case 8: s.insert(s.end(), {ESC, tails[rng() % tails.size()]}); break;
      default: s.push_back(static_cast<uint8_t>(rng())); break;
    }
  }
  return s;
}

// While it lives, no idle wait sleeps, and a reader that waits for more than
// `limit` passes is ended by a termination request: a key the door should
// have delivered from what it holds fails the test instead of hanging it.
class watchdog {
 public:
  explicit watchdog(int limit) {
    id_ = pc::IdleAddPoller([this, limit] {
      if (++passes_ > limit) pc::StopRaise(pc::STOP_TERMINATE);
      return true;
    });
  }
  ~watchdog() { pc::IdleRemovePoller(id_); }

 private:
  int id_;
  int passes_ = 0;
};

class KeyFuzz : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    peer.reset();
    DoorStateReset();
  }
  void Start() {
    peer.reset();
    qbxtest::DoorTestReset();
    peer = std::make_unique<qbxtest::linepeer>();
    ASSERT_EQ(peer->error(), "");
    pc::ClockSetManual(12, 0, 0);  // the 20 ms after every key cost no wall-clock time
    door.localmode = false;
    door.comport = 1;
    UseInternal();
    PortOpen(1);
    ASSERT_TRUE(portswitch.portopened);
    PortSetBaud(38400);
  }
  // Bytes in the built-in driver's receive ring.
  static size_t Held() { return uartdrv.port[1].rxsize - UartFree(1); }
  std::unique_ptr<qbxtest::linepeer> peer;
};

TEST_F(KeyFuzz, HostileBytesGiveTheDecodedKeysAndTheHangupEndsTheWait) {
  int delivered = 0;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed > 1) Start();
    const bytes in = Stream(seed, 60 + seed * 7);
    ASSERT_LT(in.size(), uartdrv.port[1].rxsize);
    peer->Write(in);
    ASSERT_GE(qbxtest::PumpUntil([&] { return Held() == in.size(); }), 0);
    const std::vector<int> want = Decode(in);
    std::vector<int> got;
    {
      watchdog dog(1000);
      for (size_t i = 0; i < want.size(); i++) {
        char ch = 0;
        ASSERT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), -1) << "key " << i << " never came";
        got.push_back(static_cast<uint8_t>(ch));
        EXPECT_TRUE(door.remotekey);
      }
    }
    EXPECT_EQ(got, want);
    delivered += static_cast<int>(got.size());
    // Whatever is left cannot make a key: the reader waits, and the hang-up ends the call.
    qbxtest::consolecapture log;
    peer->ClosePeer();
    char ch = 0;
    EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);
    EXPECT_TRUE(door.carrierlost);
    EXPECT_NE(log.text().find("Carrier Dropped, returning to BBS."), std::string::npos);
  }
  EXPECT_GT(delivered, 400);  // the streams were not all swallowed
}

// The decoder's rules on hand-made streams, so a wrong reference cannot pass
// the random test unnoticed.
TEST(KeyDecoder, ReferenceFollowsTheDocumentedRules) {
  EXPECT_EQ(Decode({ESC}), (std::vector<int>{27}));
  EXPECT_EQ(Decode({ESC, '[', 'A', ESC, '[', '2', 'C'}), (std::vector<int>{5, 4}));
  EXPECT_EQ(Decode({ESC, '[', 'Z', 'x'}), (std::vector<int>{'x'}));
  EXPECT_EQ(Decode({ESC, 'q', ESC, 1, 'y', ESC, 14}), (std::vector<int>{27, 'q', 27, 'y', 27, 14}));
  EXPECT_EQ(Decode({1, 14, 0, 'z'}), (std::vector<int>{'z'}));
  EXPECT_EQ(Decode({'a', ESC, '['}), (std::vector<int>{'a'}));      // waits for the third byte
  EXPECT_EQ(Decode({'a', ESC, '[', '3'}), (std::vector<int>{'a'}));  // a digit last: no key
  EXPECT_EQ(Decode({ESC, 0}), (std::vector<int>{}));                 // a NUL counts as waiting
}

}  // namespace

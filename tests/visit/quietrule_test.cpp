// The quiet-time rule of the block routines: one exchange, from its first
// byte to its answer, is over within the quiet time however slowly the peer
// trickles its bytes.  The peer here is a poller on the program's own side
// that writes to the far end on the PC clock, so the test runs the minutes
// on the manual clock without sleeping and without a race.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

#include "link/block.h"
#include "linkfixture.h"
#include "pc/clock.h"
#include "pc/idle.h"

namespace linktest {
namespace {

class quietrule : public linkfixture {
 protected:
  void TearDown() override {
    for (int id : ids) pc::IdleRemovePoller(id);
    for (int id : timers) pc::IdleRemoveTimer(id);
    linkfixture::TearDown();
  }
  // The far end sends `wire` one byte every `every` ms of the PC clock,
  // the first one `after` ms from now; every wait moves the clock on by
  // at most a second.
  void Trickle(bytes wire, int64_t after, int64_t every) {
    static bytes left;
    static int64_t next, step;
    static int fd;
    left = std::move(wire);
    next = pc::ClockMs() + after;
    step = every;
    fd = peerfd;
    ids.push_back(pc::IdleAddPoller([] {
      if (!left.empty() && pc::ClockMs() >= next) {
        send(fd, left.data(), 1, MSG_NOSIGNAL);
        left.erase(left.begin());
        next += step;
      }
      return false;
    }));
    timers.push_back(pc::IdleAddTimer([] { return left.empty() ? -1 : next; }));
  }
  std::vector<int> ids, timers;
};

struct quietover {
  int64_t at;
};
[[noreturn]] void Over() { throw quietover{pc::ClockMs()}; }

bytes WithSum(bytes b) {
  uint16_t sum = blocksum(b.data(), static_cast<uint16_t>(b.size()));
  b.push_back(static_cast<uint8_t>(sum >> 8));
  b.push_back(static_cast<uint8_t>(sum & 0xFF));
  return b;
}

struct trickle {
  const char* name;
  int64_t quietms;    // 0: no rule
  bool fromcall;
  int64_t after, every;
  bool over;          // the rule ends the read
  int64_t overfrom;   // ... this long after the read began (ms, within a second)
};

TEST_P(quietrule, AReadBlockIsTimedAsOneExchangeNotPerByte) {
  const trickle cases[] = {
      // A byte every 59 s: each byte wait is under a minute, the exchange is not.
      {"a byte every 59 s", BLOCK_QUIET_MS, true, 0, 59000, true, 60000},
      {"a byte every 59 s, timed from its first byte", BLOCK_QUIET_MS, false, 30000, 59000, true, 90000},
      // A peer with nothing to say yet is not timed before its first byte.
      {"five quiet minutes, then the block at once", BLOCK_QUIET_MS, false, 300000, 10, false, 0},
      {"a silent minute, timed from the call", BLOCK_QUIET_MS, true, 120000, 10, true, 60000},
      // Without the rule (the door's default) the trickle is waited out.
      {"no rule", 0, false, 0, 59000, false, 0},
  };
  for (const trickle& c : cases) {
    Restart();
    BlockQuietRule(c.quietms, c.fromcall, Over);
    const int64_t start = pc::ClockMs();
    Trickle(WithSum({1, 2, 3, 4}), c.after, c.every);
    uint8_t buf[4] = {};
    int64_t at = -1;
    bool ok = false;
    try {
      ok = readblock(buf, 4, 5);
    } catch (const quietover& q) {
      at = q.at;
    }
    EXPECT_EQ(at >= 0, c.over) << c.name;
    if (c.over) {
      EXPECT_GE(at - start, c.overfrom) << c.name;
      EXPECT_LE(at - start, c.overfrom + 1000) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_EQ(buf[3], 4) << c.name;
    }
    EXPECT_EQ(blocklink.exchangestart, -1) << c.name << ": no exchange is left timed";
  }
}

TEST_P(quietrule, ASentBlockWhoseAnswerNeverComesIsOverAMinuteAfterItsFirstByte) {
  BlockQuietRule(BLOCK_QUIET_MS, false, Over);
  const int64_t start = pc::ClockMs();
  Trickle({}, 0, 0);  // the clock runs on every wait
  timers.push_back(pc::IdleAddTimer([] { return pc::ClockMs() + 1000; }));
  int64_t at = -1;
  try {
    const uint8_t b = 5;
    sendblock(&b, 1, 5);
  } catch (const quietover& q) {
    at = q.at;
  }
  EXPECT_GE(at - start, BLOCK_QUIET_MS);
  EXPECT_LE(at - start, BLOCK_QUIET_MS + 1000);
}

TEST_P(quietrule, AnExchangeOfTheProgramsOwnIsTimedBetweenItsBeginAndEnd) {
  BlockQuietRule(BLOCK_QUIET_MS, false, Over);
  Trickle({'a', 'b', 'c', 'd', 'e'}, 0, 20000);
  const int64_t start = pc::ClockMs();
  BlockExchangeBegin();
  int64_t at = -1;
  int got = 0;
  try {
    for (;;) {
      uint8_t b = 0;
      getbyte(b);
      got++;
    }
  } catch (const quietover& q) {
    at = q.at;
  }
  EXPECT_EQ(got, 3) << "bytes at 0, 20 and 40 s; the one at 60 s is too late";
  EXPECT_GE(at - start, BLOCK_QUIET_MS);
  BlockExchangeEnd();
}

// An idle block wait wakes about once a second, not more.
TEST_P(quietrule, AQuietByteWaitWakesAtMostOnceASecond) {
  BlockQuietRule(BLOCK_QUIET_MS, true, Over);
  timers.push_back(pc::IdleAddTimer([] { return pc::ClockMs() + 5000; }));
  const uint64_t before = pc::IdleWaitCount();
  try {
    BlockExchangeBegin();
    uint8_t b = 0;
    getbyte(b);
  } catch (const quietover&) {
  }
  const uint64_t waits = pc::IdleWaitCount() - before;
  EXPECT_GE(waits, 55u);
  EXPECT_LE(waits, 62u) << "a minute of quiet line";
}

LINK_TEST_DRIVERS(quietrule);

}  // namespace
}  // namespace linktest

// The key wait on a real line's terms, with both drivers: an escape sequence
// whose tail arrives during the pause after ESC, a caller whose bytes never
// stop while the sysop types, and a hang-up behind a long queue of input.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "comm/portswitch.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/iotest.h"
#include "door/sysop.h"
#include "pc/host/line.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "support/halting.h"
#include "support/scriptedline.h"
#include "support/serialline.h"

namespace {

using bytes = std::vector<uint8_t>;
constexpr uint8_t ESC = 27;

std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == PORT_FOSSIL ? "Fossil" : "BuiltIn";
}

std::vector<int> KeysOf(size_t n) {
  std::vector<int> got;
  for (size_t i = 0; i < n; i++) {
    char ch = 0;
    DoorGetKey(ch);
    got.push_back(static_cast<uint8_t>(ch));
  }
  return got;
}

// A remote call whose line delivers bytes at set times of the PC clock.
class KeyTiming : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    line.reset();
    qbxtest::DoorTestReset();
    door.localmode = false;
    door.comport = 1;
    line = std::make_unique<qbxtest::scriptedline>(GetParam());
    ASSERT_TRUE(portswitch.portopened);
    // A reader left waiting for a key that never comes ends the test
    // (termination request) instead of hanging it; the timer keeps the
    // manual clock's waits from sleeping.
    passes = 0;
    guard = pc::IdleAddPoller([this] {
      if (++passes > 2000) pc::StopRaise(pc::STOP_TERMINATE);
      return false;
    });
    guardtimer = pc::IdleAddTimer([] { return pc::ClockMs() + 1000; });
  }
  void TearDown() override {
    pc::IdleRemovePoller(guard);
    pc::IdleRemoveTimer(guardtimer);
    line.reset();
    DoorStateReset();
    pc::StopClear();
  }
  std::unique_ptr<qbxtest::scriptedline> line;
  int passes = 0, guard = -1, guardtimer = -1;
};

struct splitcase {
  const char* name;
  int64_t later;  // ms after the ESC that the rest arrives
  bytes rest;
  std::vector<int> delivered;
};

TEST_P(KeyTiming, AnEscapeSequenceWhoseRestArrivesDuringThePauseIsOneKey) {
  const splitcase cases[] = {
      {"one character later at 2400 bps", 4, {'[', 'A'}, {5}},
      {"just before the pause ends", 19, {'[', 'B'}, {24}},
      {"as the pause ends", 20, {'[', 'C'}, {4}},
      {"with a digit", 12, {'[', '2', 'D'}, {19}},
      {"after the pause: a lone ESC, then the rest as typed", 21, {'[', 'A'}, {27, '[', 'A'}},
      {"an ordinary key after the pause", 50, {'x'}, {27, 'x'}},
  };
  for (const splitcase& c : cases) {
    TearDown();
    SetUp();
    line->Arrive(0, {ESC});
    line->Arrive(c.later, c.rest);
    EXPECT_EQ(KeysOf(c.delivered.size()), c.delivered) << c.name;
    EXPECT_TRUE(door.remotekey) << c.name;
    EXPECT_EQ(door.pushedkey, 0) << c.name;
    EXPECT_FALSE(DoorKeyWaiting()) << c.name;
  }
}

TEST_P(KeyTiming, ThePauseAfterEveryKeyStaysTwentyMilliseconds) {
  line->Arrive(0, {'a', 'b', ESC});
  line->Arrive(4, {'[', 'A'});
  int64_t t0 = pc::ClockMs();
  EXPECT_EQ(KeysOf(3), (std::vector<int>{'a', 'b', 5}));
  EXPECT_EQ(pc::ClockMs() - t0, 60);
}

// With the caller's bytes always waiting, the sysop's keys still come
// through at once, and every one of the caller's keys is delivered in order.
TEST_P(KeyTiming, ABusyLineDoesNotLockTheSysopOut) {
  HotKeySetup();
  bytes flood;
  for (int i = 0; i < 600; i++) flood.push_back(static_cast<uint8_t>('a' + i % 26));
  line->Arrive(0, flood);
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }, 5), 0);
  qbxtest::TypeConsole({0, 72, 'S'});  // Up arrow (2 more minutes), then S
  std::vector<int> got = KeysOf(3);
  EXPECT_EQ(door.timeadjust, 2);
  EXPECT_EQ(got, (std::vector<int>{'a', 'b', 'S'}));
  EXPECT_FALSE(door.remotekey);
  std::vector<int> rest = KeysOf(flood.size() - 2);
  got.insert(got.end(), rest.begin(), rest.end());
  got.erase(std::find(got.begin(), got.end(), 'S'));
  EXPECT_EQ(got, std::vector<int>(flood.begin(), flood.end()));  // none lost, none out of order
  EXPECT_FALSE(DoorKeyWaiting());
}

TEST_P(KeyTiming, KeysWaitingOnBothSidesTakeTurnsAndNoneIsLost) {
  line->Arrive(0, {'1', '2', '3', ESC, '[', 'A', '4'});
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }, 5), 0);
  qbxtest::TypeText("xyz");
  // The caller's cursor key stays whole although the sysop's key waits beside it.
  EXPECT_EQ(KeysOf(8), (std::vector<int>{'1', 'x', '2', 'y', '3', 'z', 5, '4'}));
  // The console's turn: the sysop's cursor key stays whole beside the caller's key.
  line->Arrive(0, {'q'});
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }, 5), 0);
  qbxtest::TypeConsole({ESC, '[', 'B'});
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 24);
  EXPECT_FALSE(door.remotekey);
  DoorGetKey(ch);
  EXPECT_EQ(ch, 'q');
  EXPECT_TRUE(door.remotekey);
}

// A lone ESC on one side while a key waits on the other: the ESC is that
// side's key alone, and the other side's key stays for the next call.
TEST_P(KeyTiming, ALoneEscTakesNoKeyFromTheOtherSide) {
  line->Arrive(0, {ESC});
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }, 5), 0);
  qbxtest::TypeConsole({0, 72});  // the sysop's Up arrow (2 more minutes)
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, ESC);
  EXPECT_TRUE(door.remotekey);
  EXPECT_EQ(door.pushedkey, 0);
  EXPECT_EQ(door.timeadjust, 0);
  EXPECT_TRUE(pc::KeyPressed()) << "the sysop's key was taken into the caller's ESC";

  pc::ReadKey();
  pc::ReadKey();
  qbxtest::TypeConsole({ESC});
  line->Arrive(0, {'x'});
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }, 5), 0);
  door.consoleturn = true;
  DoorGetKey(ch);
  EXPECT_EQ(ch, ESC);
  EXPECT_FALSE(door.remotekey);
  EXPECT_EQ(door.pushedkey, 0);
  DoorGetKey(ch);
  EXPECT_EQ(ch, 'x');
  EXPECT_TRUE(door.remotekey);
}

INSTANTIATE_TEST_SUITE_P(Driver, KeyTiming, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL), DriverName);

// A caller who typed a long run of digits at the terminal prompt and hung up:
// the hang-up is seen at once, not after the door has read its way through
// the queue at 20 ms a key, and the queue goes with the call.
class QueuedHangup : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    qbxtest::DoorTestReset();
    ASSERT_EQ(peer.error(), "");
    door.localmode = false;
    door.comport = 1;
    portswitch.portdriver = GetParam();
    PortOpen(1);
    ASSERT_TRUE(portswitch.portopened);
    PortSetBaud(2400);
    PortFlow(false, true, false);
  }
  void TearDown() override { DoorStateReset(); }
  qbxtest::linepeer peer;
};

TEST_P(QueuedHangup, AHangUpBehindAHundredThousandDigitsEndsTheCallAtOnce) {
  const size_t total = 100000;
  size_t written = 0;
  int waits = 0;
  // As much as the door takes in and the socket holds, the rest as it makes room.
  while (written < total && waits < 10000) {
    char buf[4096];
    size_t n = std::min(sizeof buf, total - written);
    for (size_t i = 0; i < n; i++) buf[i] = static_cast<char>('0' + (written + i) % 10);
    ssize_t w = send(peer.fd(), buf, n, MSG_DONTWAIT);
    if (w > 0) {
      written += static_cast<size_t>(w);
    } else {
      pc::IdleWait(1);
      waits++;
    }
  }
  ASSERT_EQ(written, total);
  ASSERT_TRUE(PortCarrier());
  // The door has taken in what its buffers hold; the socket holds the rest.
  ASSERT_GE(qbxtest::PumpUntil([] { return pc::host::LineAvail() > 60000; }, 100), 0);
  peer.ClosePeer();
  qbxtest::consolecapture log;
  int keys = 0;
  int code = qbxtest::ExitCodeOf([&] {
    for (; keys < 5000; keys++) {
      char ch = 0;
      DoorGetKey(ch);
      ASSERT_EQ(ch, '0' + keys % 10);
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(door.carrierlost);
  EXPECT_LE(keys, 1) << "digits read after the hang-up";
  EXPECT_NE(log.text().find("Carrier Dropped, returning to BBS."), std::string::npos);
  EXPECT_FALSE(PortCarrier());
  EXPECT_EQ(pc::host::LineAvail(), 0u);  // the queue went with the call
  if (GetParam() == PORT_FOSSIL) {
    EXPECT_FALSE(PortReady());
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, QueuedHangup, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL), DriverName);

}  // namespace

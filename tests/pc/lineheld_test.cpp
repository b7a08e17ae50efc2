// Input an endpoint holds itself (SSH's, once libssh has read it off the
// socket) shows on no descriptor: the line's own poller takes it in before
// the idle wait sleeps, on every host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/host/line.h"
#include "pc/idle.h"

namespace {

using pc::host::LINE_RXCAP;

class heldendpoint : public pc::host::lineendpoint {
 public:
  explicit heldendpoint(std::string* held) : held_(held) {}
  long Read(uint8_t* buf, size_t n) override {
    const size_t k = std::min(n, held_->size());
    std::copy(held_->begin(), held_->begin() + static_cast<long>(k), buf);
    held_->erase(0, k);
    return static_cast<long>(k);
  }
  long Write(const uint8_t*, size_t n) override { return static_cast<long>(n); }
  bool Carrier() override { return true; }
  int ReadFd() const override { return -1; }  // nothing a wait could watch
  bool InputHeld() const override { return !held_->empty(); }
  void Close() override {}

 private:
  std::string* held_;
};

struct LineHeld : ::testing::TestWithParam<bool> {
  void SetUp() override {
    pc::IdleReset();
    std::unique_ptr<pc::host::lineendpoint> ep = std::make_unique<heldendpoint>(&held);
    if (GetParam()) ep = pc::host::TelnetFraming(std::move(ep), true);
    pc::host::LineAttach(std::move(ep));
    pc::ClockSetManual(12, 0, 0);
  }
  void TearDown() override {
    pc::host::LineClose();
    pc::ClockSetReal();
    pc::IdleReset();
  }
  std::string held;
};

// With the manual clock a wait that input ended takes no time; one that
// slept moves the clock by the time asked for.
TEST_P(LineHeld, HeldInputEndsTheWaitAtOnceAndIsInTheLine) {
  held = "hello";
  const int64_t start = pc::ClockMs();
  pc::IdleWait(1000);
  EXPECT_EQ(pc::ClockMs(), start) << "the wait slept while the endpoint held input";
  ASSERT_EQ(pc::host::LineAvail(), 5u);
  uint8_t got[5];
  pc::host::LineTakeBlock(got, 5);
  EXPECT_EQ(std::string(got, got + 5), "hello");
  pc::IdleWait(20);  // nothing held: the wait sleeps its time
  EXPECT_EQ(pc::ClockMs(), start + 20);
}

TEST_P(LineHeld, AFullLineSleepsWithInputStillHeldAndTakesItOnceThereIsRoom) {
  held.assign(LINE_RXCAP + 100, 'x');
  const int64_t start = pc::ClockMs();
  pc::IdleWait(1000);
  EXPECT_EQ(pc::ClockMs(), start);
  ASSERT_GT(pc::host::LineAvail(), 0u);
  for (int i = 0; i < 64 && pc::host::LineAvail() < LINE_RXCAP; i++) pc::IdleWait(1000);
  ASSERT_EQ(pc::host::LineAvail(), LINE_RXCAP);
  const int64_t full = pc::ClockMs();
  pc::IdleWait(20);  // no room: the held bytes do not end the wait (no spinning)
  EXPECT_EQ(pc::ClockMs(), full + 20);
  EXPECT_EQ(held.size(), 100u);
  uint8_t some[100];
  pc::host::LineTakeBlock(some, sizeof some);
  pc::IdleWait(1000);
  EXPECT_EQ(pc::ClockMs(), full + 20) << "room again: the rest is taken at once";
  EXPECT_EQ(pc::host::LineAvail(), LINE_RXCAP);
  EXPECT_TRUE(held.empty());
}

INSTANTIATE_TEST_SUITE_P(Framing, LineHeld, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Telnet" : "Plain"; });

}  // namespace

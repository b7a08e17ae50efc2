/*
 * Checks that an idle wait ends at the time asked for or when a timer is due, whichever comes
 * first, on the manual clock and on the real one. Each test removes its timers and leaves the real
 * clock set, so that neither carries over into the next.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pc/clock.h"
#include "pc/idle.h"

namespace {

TEST(IdleTimer, ManualClockWaitMovesToTheTimerWithoutSleeping) {
  pc::ClockSetManual(10, 0, 0);
  int64_t start = pc::ClockMs();
  int id = pc::IdleAddTimer([start]() -> int64_t { return start + 30; });
  auto t0 = std::chrono::steady_clock::now();
  pc::IdleWait(1000);
  EXPECT_EQ(pc::ClockMs(), start + 30);
  pc::IdleWait(1000);  // due already: the wait ends at once
  EXPECT_EQ(pc::ClockMs(), start + 30);
  pc::IdleRemoveTimer(id);
  id = pc::IdleAddTimer([start]() -> int64_t { return start + 100000; });
  pc::IdleWait(500);  // a far timer: the clock moves by the time asked for
  // The first wait moved the clock by 30 ms and this one by its full 500. The steady clock below
  // shows that these 530 ms were not slept through.
  EXPECT_EQ(pc::ClockMs(), start + 530);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
  pc::IdleRemoveTimer(id);
  pc::ClockSetReal();
}

TEST(IdleTimer, RealClockWaitEndsWhenTheTimerIsDue) {
  pc::ClockSetReal();
  int64_t due = pc::ClockMs() + 20;
  int id = pc::IdleAddTimer([due]() -> int64_t { return due; });
  auto t0 = std::chrono::steady_clock::now();
  pc::IdleWait(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  pc::IdleRemoveTimer(id);
}

}  // namespace

/*
 * Raises real SIGHUP and SIGTERM in the test process and checks that each is first only noted,
 * then ends the call when a key wait or console read looks at the pending request. The fixture
 * puts a counting handler underneath, so `earlier` tells whether a signal went past the stop
 * layer. Signal handlers belong to the whole process, so what SetUp changes must be put back after
 * each test.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/iotest.h"
#include "pc/signals.h"
#include "support/halting.h"

using qbxtest::consolecapture;
using qbxtest::DoorTestReset;

namespace {

volatile sig_atomic_t earlier = 0;
void EarlierHandler(int) { earlier = earlier + 1; }

class Stop : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorTestReset();
    earlier = 0;
    // The counting handler goes in before StopSignalsInstall, which makes it the earlier handler
    // that the stop layer falls back to.
    struct sigaction sa {};
    sa.sa_handler = EarlierHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, &oldhup);
    sigaction(SIGTERM, &sa, &oldterm);
    pc::StopSignalsInstall();
  }
  void TearDown() override {
    // This order matters: StopSignalsRemove puts the counting handlers back, and only then can the
    // saved originals replace them.
    pc::StopSignalsRemove();
    sigaction(SIGHUP, &oldhup, nullptr);
    sigaction(SIGTERM, &oldterm, nullptr);
    pc::StopSetHandler(nullptr);
    pc::StopClear();
    DoorStateReset();
  }
  struct sigaction oldhup {}, oldterm {};
};

TEST_F(Stop, HangupSignalEndsTheKeyWaitAsACarrierLoss) {
  consolecapture log;
  raise(SIGHUP);
  EXPECT_EQ(pc::StopPending(), pc::STOP_HANGUP);
  EXPECT_EQ(earlier, 0);  // the handler only took note
  char ch = 0;
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);
  EXPECT_TRUE(door.carrierlost);
  EXPECT_NE(log.text().find("Carrier Dropped, returning to BBS."), std::string::npos);
}

TEST_F(Stop, TerminateSignalEndsAConsoleReadThroughTheHandler) {
  pc::StopSetHandler(DoorCheckStop);
  raise(SIGTERM);
  EXPECT_EQ(pc::StopPending(), pc::STOP_TERMINATE);
  EXPECT_EQ(qbxtest::ExitCodeOf([] { pc::ReadKey(); }), 0);
  EXPECT_FALSE(door.carrierlost);
}

TEST_F(Stop, TheSignalWakesAnIdleWait) {
  int64_t t0 = pc::ClockMs();
  raise(SIGTERM);
  pc::IdleWait(5000);  // returns at once: input is waiting
  EXPECT_EQ(pc::ClockMs(), t0);
  pc::IdleWait(5);  // a wait that does not look at the request sleeps again: no spinning
  EXPECT_EQ(pc::ClockMs(), t0 + 5);
}

TEST_F(Stop, SecondRequestOfTheSameKindFallsBackToTheEarlierHandler) {
  raise(SIGHUP);
  EXPECT_EQ(earlier, 0);
  raise(SIGHUP);
  EXPECT_EQ(earlier, 1);
}

TEST_F(Stop, RemovingPutsTheEarlierHandlersBack) {
  pc::StopSignalsRemove();
  raise(SIGTERM);
  EXPECT_EQ(earlier, 1);
  EXPECT_EQ(pc::StopPending(), pc::STOP_NONE);
}

}  // namespace

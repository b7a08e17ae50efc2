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
    struct sigaction sa {};
    sa.sa_handler = EarlierHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, &oldhup);
    sigaction(SIGTERM, &sa, &oldterm);
    sigaction(SIGINT, &sa, &oldint);
    pc::StopSignalsInstall();
  }
  void TearDown() override {
    pc::StopSignalsRemove();
    sigaction(SIGHUP, &oldhup, nullptr);
    sigaction(SIGTERM, &oldterm, nullptr);
    sigaction(SIGINT, &oldint, nullptr);
    pc::stopsignals = pc::stopsignalsrec{};
    pc::StopSetHandler(nullptr);
    pc::StopClear();
    DoorStateReset();
  }
  struct sigaction oldhup {}, oldterm {}, oldint {};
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

// A hang-up that no wait acted on yet (the line dropped) never hides a
// request to end: that one is answered first, the hang-up still seen.
TEST_F(Stop, APendingHangUpDoesNotHideARequestToEnd) {
  pc::StopRaise(pc::STOP_HANGUP);
  raise(SIGTERM);
  EXPECT_EQ(earlier, 0);
  EXPECT_EQ(pc::StopPending(), pc::STOP_TERMINATE);
  EXPECT_TRUE(pc::StopRequested(pc::STOP_HANGUP));
}

// The door leaves SIGINT alone; a program that asks for it (the terminal)
// gets SIGHUP and SIGINT as requests to end, each with its own fallback.
TEST_F(Stop, AProgramCanMakeSighupAndSigintRequestsToEnd) {
  raise(SIGINT);
  EXPECT_EQ(earlier, 1) << "not taken by default";
  EXPECT_EQ(pc::StopPending(), pc::STOP_NONE);
  pc::StopSignalsRemove();
  pc::stopsignals.hangup = pc::STOP_TERMINATE;
  pc::stopsignals.interrupt = true;
  pc::StopSignalsInstall();
  raise(SIGHUP);
  EXPECT_EQ(pc::StopPending(), pc::STOP_TERMINATE);
  EXPECT_FALSE(pc::StopRequested(pc::STOP_HANGUP));
  raise(SIGINT);  // the same request, but not the same signal twice: still ours
  EXPECT_EQ(earlier, 1);
  raise(SIGINT);
  EXPECT_EQ(earlier, 2) << "the second SIGINT falls back";
  pc::StopSignalsRemove();
  raise(SIGINT);
  EXPECT_EQ(earlier, 3) << "and removing puts SIGINT's handler back";
}

// A signal whose request was answered before the handlers were installed
// again is not a second ask: the next one is taken as a request, not handed to
// the earlier handler, also while a request of its kind came another way.
TEST_F(Stop, ASignalAnsweredBeforeTheHandlersCameBackIsNoSecondAsk) {
  raise(SIGTERM);
  ASSERT_EQ(pc::StopPending(), pc::STOP_TERMINATE);
  pc::StopClear();
  pc::StopSignalsRemove();
  pc::StopSignalsInstall();
  pc::StopRaise(pc::STOP_TERMINATE);
  raise(SIGTERM);
  EXPECT_EQ(earlier, 0) << "taken as the second SIGTERM of one request";
  EXPECT_EQ(pc::StopPending(), pc::STOP_TERMINATE);
}

TEST_F(Stop, RemovingPutsTheEarlierHandlersBack) {
  pc::StopSignalsRemove();
  raise(SIGTERM);
  EXPECT_EQ(earlier, 1);
  EXPECT_EQ(pc::StopPending(), pc::STOP_NONE);
}

}  // namespace

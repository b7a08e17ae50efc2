#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "pc/clock.h"
#include "pc/host/idlefd.h"
#include "pc/idle.h"

namespace {

// Every test starts with no sources and the manual clock at 10:00, so a wait
// shows in the clock how it ended: unchanged when input ended it, moved on
// by the time it slept otherwise.
class Idle : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::IdleReset();
    pc::ClockSetManual(10, 0, 0);
    start = pc::ClockMs();
  }
  void TearDown() override {
    pc::IdleReset();
    pc::ClockSetReal();
  }
  int64_t Moved() const { return pc::ClockMs() - start; }
  int64_t start = 0;
};

TEST_F(Idle, ManualClockWaitMovesToTheTimerWithoutSleeping) {
  int id = pc::IdleAddTimer([this]() -> int64_t { return start + 30; });
  auto t0 = std::chrono::steady_clock::now();
  pc::IdleWait(1000);
  EXPECT_EQ(Moved(), 30);
  pc::IdleWait(1000);  // due already: the wait ends at once
  EXPECT_EQ(Moved(), 30);
  pc::IdleRemoveTimer(id);
  id = pc::IdleAddTimer([this]() -> int64_t { return start + 100000; });
  pc::IdleWait(500);  // a far timer: the clock moves by the time asked for
  EXPECT_EQ(Moved(), 530);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
  pc::IdleRemoveTimer(id);
}

TEST_F(Idle, TheEarliestTimerThatRunsEndsTheWait) {
  struct tcase {
    const char* what;
    std::vector<int64_t> due;  // from the start; -1 is a timer that does not run
    int ms;
    int64_t moved;
  };
  const tcase cases[] = {
      {"one timer", {30}, 1000, 30},
      {"the earliest of several", {300, 10, 70}, 1000, 10},
      {"a timer that does not run is passed over", {-1, 40}, 1000, 40},
      {"a timer past due ends the wait at once", {-1, -5000}, 1000, 0},
      {"the wait asked for is shorter than every timer", {5000, 9000}, 200, 200},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    pc::IdleReset();
    pc::ClockSetManual(10, 0, 0);
    for (int64_t d : c.due) {
      const int64_t at = d == -1 ? -1 : start + d;
      pc::IdleAddTimer([at] { return at; });
    }
    pc::IdleWait(c.ms);
    EXPECT_EQ(Moved(), c.moved);
  }
}

TEST_F(Idle, RealClockWaitEndsWhenTheTimerIsDue) {
  pc::ClockSetReal();
  int64_t due = pc::ClockMs() + 20;
  int id = pc::IdleAddTimer([due]() -> int64_t { return due; });
  auto t0 = std::chrono::steady_clock::now();
  pc::IdleWait(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  pc::IdleRemoveTimer(id);
}

TEST_F(Idle, APollerRemovedByAnEarlierOneIsNotAsked) {
  int asked = 0;
  int second = 0;
  pc::IdleAddPoller([&] {
    pc::IdleRemovePoller(second);
    return false;
  });
  second = pc::IdleAddPoller([&] {
    asked++;
    return false;
  });
  pc::IdleWait(0);
  pc::IdleWait(0);
  EXPECT_EQ(asked, 0);
}

TEST_F(Idle, APollerMayRemoveItselfAndIsNotAskedAgain) {
  int asked = 0;
  int self = 0;
  self = pc::IdleAddPoller([&] {
    asked++;
    pc::IdleRemovePoller(self);
    return true;  // ready: the wait ends without sleeping
  });
  pc::IdleWait(60000);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Moved(), 0);
  pc::IdleAddTimer([this] { return start + 25; });
  pc::IdleWait(60000);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Moved(), 25);
}

TEST_F(Idle, WhatAPollerDoesToTheTimersCountsForTheSameWait) {
  // A poller that ends a pause removes its timer: the wait is the whole time
  // asked for, not up to the timer that is gone.
  int timer = pc::IdleAddTimer([this] { return start + 30; });
  int poller = pc::IdleAddPoller([&] {
    pc::IdleRemoveTimer(timer);
    return false;
  });
  pc::IdleAddTimer([this] { return start + 500; });
  pc::IdleWait(1000);
  EXPECT_EQ(Moved(), 500);
  pc::IdleRemovePoller(poller);
  // A poller that starts a pause adds its timer: this wait already ends on it.
  pc::ClockSetManual(10, 0, 0);
  pc::IdleReset();
  bool added = false;
  pc::IdleAddPoller([&] {
    if (!added) pc::IdleAddTimer([this] { return start + 40; });
    added = true;
    return false;
  });
  pc::IdleAddTimer([this] { return start + 900; });
  pc::IdleWait(1000);
  EXPECT_EQ(Moved(), 40);
}

TEST_F(Idle, AWakeEndsOneWaitAndTheNextSleepsAgain) {
  pc::IdleWake();
  pc::IdleWait(3000);
  EXPECT_EQ(Moved(), 0) << "the wake did not end the wait";
  pc::IdleWait(20);
  EXPECT_EQ(Moved(), 20) << "the wake ended a second wait: an idle loop would spin";
  // A wake made while a poller has input is spent with that wait; one made
  // by a poller without input ends its wait at once.
  int calls = 0;
  pc::IdleAddPoller([&] {
    calls++;
    if (calls == 1 || calls == 3) pc::IdleWake();
    return calls == 1;
  });
  pc::IdleWait(3000);
  EXPECT_EQ(Moved(), 20);
  pc::IdleWait(20);
  EXPECT_EQ(Moved(), 40) << "a wake spent with a wait that had input ended the next";
  pc::IdleWait(3000);
  EXPECT_EQ(Moved(), 40) << "a poller's wake did not end its wait";
  EXPECT_EQ(calls, 3);
}

TEST_F(Idle, AWakeFromAnotherThreadEndsTheWait) {
  std::thread other([] { pc::IdleWake(); });
  pc::IdleWait(5000);  // whether the wake comes before the wait or during it
  other.join();
  EXPECT_EQ(Moved(), 0);
}

#ifndef _WIN32
TEST_F(Idle, AWatchedDescriptorEndsTheWaitUntilItIsRemoved) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  pc::IdleAddFd(fds[0]);
  pc::IdleWait(3000);
  EXPECT_EQ(Moved(), 0) << "a readable descriptor did not end the wait";
  pc::IdleRemoveFd(fds[0]);
  pc::IdleWait(20);
  EXPECT_EQ(Moved(), 20);
  pc::IdleAddWriteFd(fds[1]);
  pc::IdleWait(3000);
  EXPECT_EQ(Moved(), 20) << "a writable descriptor did not end the wait";
  pc::IdleRemoveWriteFd(fds[1]);
  close(fds[0]);
  close(fds[1]);
}

// A TCP peer's urgent byte alone is no input a read would take: it ends a wait
// only on a socket watched for urgent data, and once taken it ends no more.
TEST_F(Idle, UrgentDataEndsTheWaitOnlyWhereItIsWatchedAndUntilItIsTaken) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(server, 1), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int peer = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(send(peer, "\x80", 1, MSG_OOB), 1);
  pollfd p{client, POLLPRI, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the urgent byte arrived";
  pc::IdleAddFd(client);
  pc::IdleWait(20);
  EXPECT_EQ(Moved(), 20) << "watched for reading only, the urgent byte ended the wait";
  pc::IdleAddUrgentFd(client);
  pc::IdleWait(3000);
  EXPECT_EQ(Moved(), 20) << "the urgent byte did not end the wait";
  char c = 0;
  ASSERT_EQ(recv(client, &c, 1, MSG_OOB), 1);
  EXPECT_EQ(c, '\x80');
  pc::IdleWait(20);
  EXPECT_EQ(Moved(), 40) << "the urgent byte taken ended the next wait: an idle loop would spin";
  ASSERT_EQ(send(peer, "\x80", 1, MSG_OOB), 1);
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  pc::IdleRemoveUrgentFd(client);
  pc::IdleWait(20);
  EXPECT_EQ(Moved(), 60) << "a socket no longer watched for urgent data ended the wait";
  pc::IdleRemoveFd(client);
  close(peer);
  close(client);
  close(server);
}
#endif

}  // namespace

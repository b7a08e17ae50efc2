// Output the line could not take at once keeps leaving while the door sleeps
// in a long idle wait (the key wait sleeps up to a second a pass).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "pc/host/hostclock.h"
#include "pc/host/line.h"
#include "support/serialline.h"

namespace {

size_t Pending() {
  const pc::host::linerec& l = pc::host::hostline;
  return l.tx.size() - l.txpos + (l.ep && l.ep->OutputPending() ? 1 : 0);
}

void OutputLeavesDuringALongWait(uint8_t driver, bool telnet) {
  qbxtest::linepeer peer(telnet);
  ASSERT_EQ(peer.error(), "");
  int small = 4096;
  setsockopt(pc::host::hostline.ep->WriteFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (driver == PORT_FOSSIL)
    UseFossil();
  else
    UseInternal();
  PortOpen(1);
  ASSERT_TRUE(portswitch.portopened);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  constexpr size_t N = 40000;
  for (size_t i = 0; i < N; i++) PortSend(static_cast<uint8_t>('a' + i % 26));
  pc::host::LinePoll();
  ASSERT_GT(Pending(), 0u) << "the socket took everything: nothing to show";

  // The caller starts reading only once the door sleeps, and says when it
  // has everything.
  int64_t t0 = pc::host::MonotonicMs();
  std::atomic<int64_t> done{-1};
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint8_t buf[1024];
    size_t got = 0;
    while (got < N && pc::host::MonotonicMs() - t0 < 8000) {
      pollfd p{peer.fd(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t r = read(peer.fd(), buf, sizeof buf);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got >= N) done = pc::host::MonotonicMs() - t0;
    pc::IdleWake();
  });
  int passes = 0;
  while (done < 0 && passes < 1000 && pc::host::MonotonicMs() - t0 < 8000) {
    pc::IdleWait(10000);
    passes++;
  }
  reader.join();
  // Each wait ended when the line could take more, not after its 10 s.
  EXPECT_GE(done.load(), 0) << "the caller did not get everything within 8 s (" << passes << " waits)";
  EXPECT_LT(done.load(), 5000) << passes << " waits";
}

TEST(LineOutput, OutputTheLineCouldNotTakeLeavesDuringALongWaitBuiltInDriver) {
  OutputLeavesDuringALongWait(PORT_INTERNAL, false);
}

TEST(LineOutput, OutputTheLineCouldNotTakeLeavesDuringALongWaitFossilDriver) {
  OutputLeavesDuringALongWait(PORT_FOSSIL, false);
}

TEST(LineOutput, OutputHeldInTheTelnetFramingLeavesDuringALongWait) {
  OutputLeavesDuringALongWait(PORT_INTERNAL, true);
}

}  // namespace

namespace {

// A door that wrote more than the socket took, with the caller's reads coming
// slowly: n bytes queued, and the line's buffers kept small.
void QueueMoreThanTheSocketTakes(qbxtest::linepeer& peer, uint8_t driver, size_t n) {
  int small = 4096;
  setsockopt(pc::host::hostline.ep->WriteFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (driver == PORT_FOSSIL)
    UseFossil();
  else
    UseInternal();
  PortOpen(1);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  for (size_t i = 0; i < n; i++) PortSend(static_cast<uint8_t>('A' + i % 26));
  pc::host::LinePoll();
}

TEST(LineOutput, WhatWasSentReachesTheCallerWhenTheLineClosesAtTheEnd) {
  for (uint8_t driver : {PORT_INTERNAL, PORT_FOSSIL}) {
    SCOPED_TRACE(driver == PORT_FOSSIL ? "FOSSIL" : "built-in");
    qbxtest::linepeer peer;
    ASSERT_EQ(peer.error(), "");
    constexpr size_t N = 40000;
    QueueMoreThanTheSocketTakes(peer, driver, N);
    ASSERT_GT(Pending(), 0u);
    std::atomic<size_t> got{0};
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      uint8_t buf[1024];
      for (;;) {
        ssize_t r = read(peer.fd(), buf, sizeof buf);
        if (r <= 0) break;  // the door closed its end
        got += static_cast<size_t>(r);
      }
    });
    PortClose();
    pc::SerialLineStop();
    shutdown(peer.fd(), SHUT_RDWR);
    reader.join();
    EXPECT_EQ(got.load(), N);
  }
}

TEST(LineOutput, ACallerWhoStoppedReadingHoldsTheCloseForOnePauseOnly) {
  qbxtest::linepeer peer;
  ASSERT_EQ(peer.error(), "");
  QueueMoreThanTheSocketTakes(peer, PORT_INTERNAL, 40000);
  ASSERT_GT(Pending(), 0u);
  int64_t t0 = pc::host::MonotonicMs();
  pc::SerialLineStop();
  int64_t took = pc::host::MonotonicMs() - t0;
  EXPECT_GE(took, pc::host::LINE_STALL_MS - 100);
  EXPECT_LT(took, pc::host::LINE_STALL_MS + 3000);
}

}  // namespace

// Running a program on the caller's line: the relay between the child and the
// line waits without spinning whatever state either side is in.
#include <gtest/gtest.h>

#include <string>

#include "pc/host/hostclock.h"
#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"

namespace {

// A line that counts the relay's passes (one Read a pass).  It takes output
// only when told to, and hangs up after a given time.
class countingbridge : public pc::host::linebridge {
 public:
  countingbridge(bool takes, int64_t hangupms) : takes_(takes), end_(pc::host::MonotonicMs() + hangupms) {}
  long Read(uint8_t*, size_t) override {
    reads++;
    return pc::host::MonotonicMs() >= end_ ? -1 : 0;
  }
  long Write(const uint8_t*, size_t n) override {
    if (!takes_) return 0;
    written += n;
    return static_cast<long>(n);
  }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  int reads = 0;
  size_t written = 0;

 private:
  bool takes_;
  int64_t end_;
};

TEST(LineExec, AChildWritingMoreThanTheLineTakesDoesNotSpinTheRelay) {
  countingbridge line(false, 300);  // the caller stops reading, then hangs up
  EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C yes 2>/dev/null", line, pc::host::STDIO_INHERIT), -1);
  // 300 ms of 10 ms waits: a few dozen passes, not one per wake-up of the child's output.
  EXPECT_LT(line.reads, 200);
}

TEST(LineExec, AChildThatClosedItsOutputButRunsOnDoesNotSpinTheRelay) {
  countingbridge line(true, 60000);
  EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C exec >&- <&-; sleep 0.3; exit 3", line,
                                         pc::host::STDIO_INHERIT),
            3);
  EXPECT_LT(line.reads, 200);
}

TEST(LineExec, WhatTheChildWritesReachesTheLineAndItsExitStatusComesBack) {
  countingbridge line(true, 60000);
  EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C printf 0123456789; exit 7", line, pc::host::STDIO_INHERIT),
            7);
  EXPECT_EQ(line.written, 10u);
}

}  // namespace

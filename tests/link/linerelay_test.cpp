// The relay between a program started on the caller's line and the line.
#include "pc/host/lineexec.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/host/hostfs.h"

namespace {

// A line that takes everything, has nothing to say and reports what it was asked.
class quietline : public pc::host::linebridge {
 public:
  long Read(uint8_t*, size_t) override {
    calls++;
    return 0;
  }
  long Write(const uint8_t*, size_t n) override {
    got += n;
    return static_cast<long>(n);
  }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  long calls = 0;
  size_t got = 0;
};

TEST(linerelay, ProgramThatClosedItsOutputIsAwaitedWithoutSpinning) {
  // The program closes its end of the line and runs on for a while; the relay
  // waits for it in steps of its poll time, not in a busy loop.
  quietline line;
  int rc = pc::host::RunProgramOnBridge("/bin/sh", " /C printf abc; exec >&- <&-; sleep 0.3", line,
                                        pc::host::STDIO_INHERIT);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(line.got, 3u);
  EXPECT_LT(line.calls, 1000) << "the relay looked at the line " << line.calls << " times";
}

}  // namespace

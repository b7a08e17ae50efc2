// The relay between a program started on the caller's line and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"
#include "support/halting.h"

namespace {

// A line whose caller typed a few bytes once; it takes everything and counts
// the relay's passes (one Read a pass).
class typedonce : public pc::host::linebridge {
 public:
  long Read(uint8_t* buf, size_t n) override {
    reads++;
    // The bytes come some passes in, once the program has closed its end.
    if (typed || reads < 10 || n < 3) return 0;
    typed = true;
    buf[0] = 'a';
    buf[1] = 'b';
    buf[2] = 'c';
    return 3;
  }
  long Write(const uint8_t*, size_t n) override { return static_cast<long>(n); }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  bool Carrier() override { return !gone; }
  int reads = 0;
  bool typed = false;
  bool gone = false;
};

TEST(linerelay, CallerBytesForAProgramThatClosedItsEndDoNotSpinTheRelay) {
  // The program has closed its end of the line before the caller's bytes
  // come; they can go nowhere, and the relay still waits in steps of its poll time.
  typedonce line;
  EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C exec >&- <&-; sleep 0.3; exit 3", line,
                                         pc::host::STDIO_INHERIT),
            3);
  EXPECT_TRUE(line.typed);
  EXPECT_LT(line.reads, 200) << "the relay made " << line.reads << " passes";
}

// A line whose caller hangs up some passes in (once the program is under way).
class goneline : public typedonce {
 public:
  long Read(uint8_t*, size_t) override {
    gone = ++reads >= 20;
    return gone ? -1 : 0;
  }
};

TEST(linerelay, ProgramIgnoringTheEndRequestIsEndedWhenTheCallerHasGone) {
  qbxtest::ScratchDir dir;
  goneline line;
  EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C trap '' TERM; sleep 4; touch survived", line,
                                         pc::host::STDIO_INHERIT),
            pc::host::RELAY_LINEGONE);
  EXPECT_FALSE(std::filesystem::exists("survived")) << "the program ran on after the caller had gone";
}

}  // namespace

// Running a program on the caller's line: the relay between the child and the
// line waits without spinning whatever state either side is in.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pc/host/hostclock.h"
#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"
#include "pc/host/line.h"
#include "support/halting.h"
#include "support/serialline.h"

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
  bool Carrier() override { return pc::host::MonotonicMs() < end_; }
  int reads = 0;
  size_t written = 0;

 private:
  bool takes_;
  int64_t end_;
};

TEST(LineExec, AChildWritingMoreThanTheLineTakesDoesNotSpinTheRelay) {
  countingbridge line(false, 300);  // the caller stops reading, then hangs up
  EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C yes 2>/dev/null", line, pc::host::STDIO_INHERIT),
            pc::host::RELAY_LINEGONE);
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

// A line that keeps everything written to it, taking output on every
// burst-th call only (a line that drains in bursts); the caller types nothing
// more after the given bytes, which it hands out as asked.
class keepingbridge : public pc::host::linebridge {
 public:
  explicit keepingbridge(std::string typed = "", int burst = 1) : typed_(std::move(typed)), burst_(burst) {}
  long Read(uint8_t* buf, size_t n) override {
    size_t k = 0;
    while (k < n && pos_ < typed_.size()) buf[k++] = static_cast<uint8_t>(typed_[pos_++]);
    return static_cast<long>(k);
  }
  long Write(const uint8_t* buf, size_t n) override {
    if (++writes % burst_ != 0) return 0;
    written.append(reinterpret_cast<const char*>(buf), n);
    return static_cast<long>(n);
  }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  bool Carrier() override { return true; }
  std::string written;

 private:
  std::string typed_;
  size_t pos_ = 0;
  int burst_, writes = 0;
};

// A pattern no run of which repeats within the file, so a lost stretch shows.
std::string Pattern(size_t n) {
  std::string s;
  uint32_t v = 93;
  while (s.size() < n) {
    v = v * 1103515245u + 12345u;
    s += static_cast<char>(v >> 16);
  }
  return s;
}

TEST(LineExec, EverythingAProgramWritesBeforeItExitsReachesTheLine) {
  // Far more than one pass of the relay takes, written as fast as the
  // program can and followed at once by its exit.
  qbxtest::ScratchDir dir;
  const std::string big = Pattern(800000);
  std::ofstream("big", std::ios::binary) << big;
  for (int burst : {1, 3}) {
    keepingbridge line("", burst);
    ASSERT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C cat big", line, pc::host::STDIO_INHERIT), 0);
    ASSERT_EQ(line.written.size(), big.size()) << "a line taking output every " << burst << " passes";
    EXPECT_TRUE(line.written == big) << "the output arrived damaged";
  }
}

TEST(LineExec, BytesTheDriverHadTakenInReachTheProgramBeforeTheLines) {
  struct tcase {
    size_t chunk;  // bytes the driver hands on a call
  };
  for (tcase c : {tcase{1}, tcase{4}, tcase{64}}) {
    keepingbridge line("MARK\n");
    std::string ring = "QUEUED";
    size_t pos = 0;
    auto taken = [&](uint8_t* buf, size_t n) {
      size_t k = 0;
      while (k < n && k < c.chunk && pos < ring.size()) buf[k++] = static_cast<uint8_t>(ring[pos++]);
      return k;
    };
    EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", " /C IFS= read -r l; printf '<%s>' \"$l\"", line,
                                           pc::host::STDIO_INHERIT, taken),
              0);
    EXPECT_EQ(line.written, "<QUEUEDMARK>") << "handed on " << c.chunk << " at a time";
  }
}

// A caller who keeps sending (line noise, a paste) to a program that reads
// nothing, and hangs up once the relay holds all it can.
class floodingbridge : public pc::host::linebridge {
 public:
  long Read(uint8_t* buf, size_t n) override {
    idle = 0;
    for (size_t i = 0; i < n; i++) buf[i] = static_cast<uint8_t>('0' + i % 10);
    return static_cast<long>(n);
  }
  long Write(const uint8_t*, size_t n) override { return gone ? -1 : static_cast<long>(n); }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  bool Carrier() override {
    // Passes that asked for no input: the relay is full.  Then the hang-up.
    if (++idle >= 5 && std::ifstream("started").good()) gone = true;
    return !gone;
  }
  int idle = 0;
  bool gone = false;
};

TEST(LineExec, AHangUpEndsTheProgramHoweverMuchInputIsQueuedForIt) {
  qbxtest::ScratchDir dir;
  floodingbridge line;
  int64_t start = pc::host::MonotonicMs();
  // The program ignores the request to end and would sleep for a minute.
  int rc = pc::host::RunProgramOnBridge(
      "/bin/sh", " /C trap '' TERM; echo $$ > pid; mv pid started; exec sleep 60", line, pc::host::STDIO_INHERIT);
  EXPECT_EQ(rc, pc::host::RELAY_LINEGONE);
  EXPECT_TRUE(line.gone);
  int pid = 0;
  std::ifstream("started") >> pid;
  ASSERT_GT(pid, 0);
  errno = 0;
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the program outlived the call";
  EXPECT_LT(pc::host::MonotonicMs() - start, 30000);  // not its minute
}

// Whether a process has ended (gone, or a zombie its new parent has not
// reaped yet), looking again for at most a few seconds: a signal sent just
// before takes a moment to end it.
bool Ends(int pid) {
  for (int i = 0; i < 500; i++) {
    errno = 0;
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidfield, comm, state;
    if (stat >> pidfield >> comm >> state && (state == "Z" || state == "X")) return true;
    usleep(10000);
  }
  return false;
}

// A line whose caller hangs up once the program has written the file named.
class hangupbridge : public pc::host::linebridge {
 public:
  explicit hangupbridge(std::string when) : when_(std::move(when)) {}
  long Read(uint8_t*, size_t) override { return Carrier() ? 0 : -1; }
  long Write(const uint8_t*, size_t n) override { return Carrier() ? static_cast<long>(n) : -1; }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  bool Carrier() override {
    if (!gone) gone = std::ifstream(when_).good();
    return !gone;
  }
  bool gone = false;

 private:
  std::string when_;
};

// The hang-up's signals reach what the batch file runs, not only the shell
// around it: a batch file whose program would keep the transfer's files open
// for half a minute ends with the call.
TEST(LineExec, AHangUpEndsWhatTheBatchFileRunsToo) {
  qbxtest::ScratchDir dir;
  struct tcase {
    const char* what;
    const char* batch;
  } cases[] = {
      // The program in the foreground of the batch file.
      {"foreground", "sh -c 'echo $$ > pid; mv pid started; exec sleep 30'; echo after"},
      // One that ignores the request to end.
      {"ignoring", "sh -c 'trap \"\" TERM; echo $$ > pid; mv pid started; exec sleep 30'; echo after"},
  };
  for (const tcase& c : cases) {
    std::remove("started");
    hangupbridge line("started");
    EXPECT_EQ(pc::host::RunProgramOnBridge("/bin/sh", std::string(" /C ") + c.batch, line, pc::host::STDIO_INHERIT),
              pc::host::RELAY_LINEGONE)
        << c.what;
    EXPECT_TRUE(line.gone) << c.what;
    int pid = 0;
    std::ifstream("started") >> pid;
    ASSERT_GT(pid, 0) << c.what;
    EXPECT_TRUE(Ends(pid)) << c.what << ": the batch file's program outlived the call";
    if (!Ends(pid)) kill(pid, SIGKILL);
  }
}

// The sysop's Ctrl-C at the console still reaches a batch file that runs in
// a group of its own: the group is in front on the door's terminal while it
// runs, and the door is in front again afterwards.
TEST(LineExec, TheSysopsInterruptKeyReachesTheBatchFileAndTheTerminalComesBack) {
  qbxtest::ScratchDir dir;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t door = fork();
  if (door == 0) {
    alarm(20);  // an interrupt that does not arrive fails the test instead of hanging it
    close(master);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(10);
    keepingbridge line;
    const int rc = pc::host::RunProgramOnBridge("/bin/sh", " /C echo started >&2; exec sleep 30", line, slave);
    if (rc != pc::host::RELAY_SIGNALLED) _exit(11);  // ended by a signal
    if (tcgetpgrp(slave) != getpgrp()) _exit(12);
    _exit(0);
  }
  close(slave);
  std::string seen;
  char buf[256];
  while (seen.find("started") == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 20000), 0) << "the batch file did not start: " << seen;
    ssize_t n = read(master, buf, sizeof buf);
    ASSERT_GT(n, 0);
    seen.append(buf, static_cast<size_t>(n));
  }
  ASSERT_EQ(write(master, "\x03", 1), 1);  // Ctrl-C
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  close(master);
  ASSERT_TRUE(WIFEXITED(status)) << "the door itself was interrupted or timed out";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LineExec, OnTheHostLineInputHeldWhenTheCarrierWentIsNotHandedOn) {
  qbxtest::linepeer peer;
  ASSERT_EQ(peer.error(), "");
  peer.Write({'a', 'b', 'c'});
  ASSERT_GE(qbxtest::PumpUntil([] { return pc::host::LineAvail() == 3; }), 0);
  peer.ClosePeer();
  ASSERT_GE(qbxtest::PumpUntil([] { return !pc::host::LineCarrier(); }), 0);
  EXPECT_EQ(pc::host::LineAvail(), 0u);  // what was queued went with the carrier
  uint8_t buf[16];
  pc::host::linebridge& b = pc::host::HostLineBridge();
  EXPECT_FALSE(b.Carrier());
  EXPECT_EQ(b.Read(buf, sizeof buf), -1);
}

}  // namespace

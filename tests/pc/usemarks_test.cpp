// Marks on the shared files' lock file: a process marks itself as a user of
// the files on one byte for as long as it runs; the marks and the lock around
// reading and replacing the files never meet; another process can see which
// bytes are marked now and keep new marks out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/host/hostlock.h"
#include "pc/system.h"
#include "support/halting.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> LIKE{"GAME.DAT"};

class UseMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SystemReset();
    pc::CrtReset();
    logfd_ = ::open("console.log", O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
    pc::crt.logfd = logfd_;
  }
  void TearDown() override {
    pc::DosDropUse();
    pc::DosLetUsesIn();
    while (pc::DosLocked()) pc::DosUnlock();
    pc::crt.logfd = -1;
    ::close(logfd_);
  }
  std::string Log() {
    std::ifstream in("console.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Another process's description of the lock file.
  int Other() {
    int err = 0;
    int fd = pc::host::LockOpen((fs::current_path() / "GAME.LCK").string(), 0600, -1, err);
    EXPECT_GE(fd, 0);
    return fd;
  }
  std::vector<long> Now() { return pc::DosUsesNow("GAME.DAT", "GAME.LCK", 1, 256); }
  qbxtest::ScratchDir d_;
  int logfd_ = -1;
};

TEST_F(UseMarks, NoLockFileMeansNoMarksAndMakesNone) {
  EXPECT_TRUE(Now().empty());
  EXPECT_FALSE(fs::exists("GAME.LCK"));
}

TEST_F(UseMarks, AMarkIsSeenByOthersAndNeverMeetsTheLock) {
  pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 3);
  EXPECT_EQ(Now(), std::vector<long>{3});
  // The lock around reading and replacing the files is taken at once.
  pc::DosLock("GAME.DAT", "GAME.LCK", LIKE, 1);
  EXPECT_TRUE(pc::DosLocked());
  EXPECT_EQ(Log().find("Waiting"), std::string::npos) << Log();
  // And a mark can be taken while another holds the lock.
  int other = Other();
  EXPECT_EQ(pc::host::LockTake(other, false, 7, 1, 0, nullptr), 0);
  EXPECT_EQ(Now(), (std::vector<long>{3, 7}));
  pc::DosUnlock();
  pc::host::LockClose(other);
  pc::DosDropUse();
  EXPECT_TRUE(Now().empty());
}

TEST_F(UseMarks, SeveralProcessesMayMarkTheSameByte) {
  int other = Other();
  ASSERT_EQ(pc::host::LockTake(other, false, 1, 1, 0, nullptr), 0);
  pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 1);  // does not wait: the marks are shared
  EXPECT_EQ(Log().find("Waiting"), std::string::npos) << Log();
  pc::host::LockClose(other);
  EXPECT_EQ(Now(), std::vector<long>{1}) << "this process's mark is still there";
}

TEST_F(UseMarks, ASecondMarkReplacesTheFirst) {
  pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 5);
  pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 256);
  EXPECT_EQ(Now(), std::vector<long>{256});
}

TEST_F(UseMarks, AKilledProcessLeavesNoMark) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    pc::crt.logfd = -1;
    pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 9);
    char b = 1;
    if (write(ready[1], &b, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  EXPECT_EQ(Now(), std::vector<long>{9});
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(Now().empty());
  close(ready[0]);
  close(ready[1]);
}

TEST_F(UseMarks, ShuttingOutWaitsForTheMarksAndThenKeepsNewOnesOut) {
  int other = Other();
  ASSERT_EQ(pc::host::LockTake(other, false, 4, 1, 0, nullptr), 0);
  int waits = 0;
  EXPECT_FALSE(pc::DosShutOutUses("GAME.DAT", "GAME.LCK", LIKE, 1, 256, 0, [&] { waits++; }))
      << "a mark is there and there is no wait";
  EXPECT_EQ(waits, 0);
  // With a wait: the mark ends while the shutter waits (here: when it says it waits).
  EXPECT_TRUE(pc::DosShutOutUses("GAME.DAT", "GAME.LCK", LIKE, 1, 256, 120, [&] {
    waits++;
    pc::host::LockClose(other);
  }));
  EXPECT_EQ(waits, 1);
  // Held: a new mark cannot be taken, the lock around the files can.
  int late = Other();
  EXPECT_EQ(pc::host::LockTake(late, false, 4, 1, 0, nullptr), 1);
  pc::DosLock("GAME.DAT", "GAME.LCK", LIKE, 1);
  pc::DosUnlock();
  pc::DosLetUsesIn();
  EXPECT_EQ(pc::host::LockTake(late, false, 4, 1, 0, nullptr), 0) << "let in again";
  pc::host::LockClose(late);
}

constexpr long GATE = 257;

// A shutter with a gate holds it from the moment it begins to wait, so that
// a mark taken through the gate cannot slip in behind the wait.
TEST_F(UseMarks, AShutOutHoldsTheGateFromTheStartOfItsWait) {
  int other = Other();
  ASSERT_EQ(pc::host::LockTake(other, false, 4, 1, 0, nullptr), 0);
  int late = Other();
  int gateheld = -1;
  EXPECT_TRUE(pc::DosShutOutUses(
      "GAME.DAT", "GAME.LCK", LIKE, 1, 256, 120,
      [&] {
        gateheld = pc::host::LockTake(late, false, GATE, 1, 0, nullptr);
        pc::host::LockClose(other);  // the mark in progress ends
      },
      GATE));
  EXPECT_EQ(gateheld, 1) << "the gate was not held while the shutter waited";
  EXPECT_EQ(pc::host::LockTake(late, false, GATE, 1, 0, nullptr), 1) << "nor after";
  pc::DosLetUsesIn();
  EXPECT_EQ(pc::host::LockTake(late, false, GATE, 1, 0, nullptr), 0) << "let in again";
  pc::host::LockClose(late);
}

// A mark through the gate: refused (false, no mark, told once) while a
// shutter holds the gate; taken when it is free, and the gate let go at once
// while the mark stays.
TEST_F(UseMarks, AMarkThroughTheGateWaitsForAShutterAndGivesUpWithoutAMark) {
  if (!pc::host::TEST_HOOKS) GTEST_SKIP() << "built without QBX_TEST_HOOKS (./run-tests turns them on)";
  int shutter = Other();
  ASSERT_EQ(pc::host::LockTake(shutter, true, GATE, 1, 0, nullptr), 0);
  int told = 0;
  setenv("QBX_TEST_LOCKWAIT", "1", 1);
  const bool marked = pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 2, 30, GATE, [&] { told++; });
  unsetenv("QBX_TEST_LOCKWAIT");
  EXPECT_FALSE(marked);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(pc::dos.usefd, -1);
  EXPECT_TRUE(Now().empty());
  pc::host::LockClose(shutter);

  EXPECT_TRUE(pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 2, 30, GATE, [&] { told++; }));
  EXPECT_EQ(told, 1) << "no wait, nothing told";
  EXPECT_EQ(Now(), std::vector<long>{2});
  int other = Other();
  EXPECT_EQ(pc::host::LockTake(other, true, GATE, 1, 0, nullptr), 0) << "the gate is not kept";
  pc::host::LockClose(other);
}

TEST_F(UseMarks, AMarkWaitsForAShutOutAndGivesUpWithError33) {
  if (!pc::host::TEST_HOOKS) GTEST_SKIP() << "built without QBX_TEST_HOOKS (./run-tests turns them on)";
  int shutter = Other();
  ASSERT_EQ(pc::host::LockTake(shutter, true, 1, 256, 0, nullptr), 0);
  setenv("QBX_TEST_LOCKWAIT", "1", 1);
  const int code = qbxtest::ExitCodeOf([] { pc::DosMarkUse("GAME.DAT", "GAME.LCK", LIKE, 2); });
  unsetenv("QBX_TEST_LOCKWAIT");
  pc::host::LockClose(shutter);
  EXPECT_EQ(code, 33);
  EXPECT_NE(Log().find("Waiting for the lock file"), std::string::npos) << Log();
  EXPECT_EQ(pc::dos.usefd, -1);
}

}  // namespace

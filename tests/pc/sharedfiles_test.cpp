// Files that several processes share: replacing a file keeps what the sysop
// set up, a set of files is replaced as one step, and the lock every process
// takes around them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/host/hostfs.h"
#include "pc/host/hostlock.h"
#include "pc/system.h"
#include "support/halting.h"

namespace fs = std::filesystem;
using qbxtest::ExitCodeOf;
using qbxtest::ScratchDir;

namespace {

std::string Read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SharedFiles, ReplacingALinkedFileReplacesItsTargetAndKeepsItsMode) {
  ScratchDir d;
  fs::create_directory("shared");
  Write("shared/QBXUSERS.DAT", "old");
  chmod("shared/QBXUSERS.DAT", 0664);
  fs::create_directory("node1");
  fs::create_symlink("../shared/QBXUSERS.DAT", "node1/QBXUSERS.DAT");
  const std::string data = "new!";
  pc::DosWriteRecord("node1/QBXUSERS.DAT", Bytes(data), data.size());
  EXPECT_TRUE(fs::is_symlink("node1/QBXUSERS.DAT")) << "the link stays a link";
  EXPECT_EQ(Read("shared/QBXUSERS.DAT"), "new!");
  struct stat st{};
  ASSERT_EQ(stat("shared/QBXUSERS.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u) << "a group-writable file stays group-writable";
  EXPECT_EQ(Names("shared"), std::vector<std::string>{"QBXUSERS.DAT"}) << "no temporary file left";
  EXPECT_EQ(Names("node1"), std::vector<std::string>{"QBXUSERS.DAT"});
}

// A group other than the process's own that files may be given: any, for
// root; else one of the process's other groups; -1 when there is none.
gid_t OtherGroup() {
  if (geteuid() == 0) return 4242;
  gid_t groups[64];
  int n = getgroups(64, groups);
  for (int i = 0; i < n; i++)
    if (groups[i] != getegid()) return groups[i];
  return static_cast<gid_t>(-1);
}

TEST(SharedFiles, AReplacedFileAndTheLockFileKeepTheGameFilesGroup) {
  const gid_t other = OtherGroup();
  if (other == static_cast<gid_t>(-1)) GTEST_SKIP() << "the process has no second group";
  ScratchDir d;
  Write("QBXUSERS.DAT", "old");
  ASSERT_EQ(chown("QBXUSERS.DAT", static_cast<uid_t>(-1), other), 0);
  chmod("QBXUSERS.DAT", 0660);
  const std::string data = "new";
  pc::DosWriteRecord("QBXUSERS.DAT", Bytes(data), data.size());
  struct stat st{};
  ASSERT_EQ(stat("QBXUSERS.DAT", &st), 0);
  EXPECT_EQ(st.st_gid, other);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  pc::dos.lockfd = -1;
  pc::dos.lockdepth = 0;
  pc::DosLock("QBXUSERS.DAT", "GAME.LCK", {"QBXUSERS.DAT"});
  pc::DosUnlock();
  ASSERT_EQ(stat("GAME.LCK", &st), 0);
  EXPECT_EQ(st.st_gid, other) << "nodes of that group can all take the lock";
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(SharedFiles, ALeftOverTemporaryNameDoesNotStopASave) {
  ScratchDir d;
  // What the old fixed temporary name would have collided with: another
  // node's half-written file, here even a directory of that name.
  fs::create_directory("QBXMAZE.DAT.tmp~");
  const std::string data = "maze";
  EXPECT_EQ(ExitCodeOf([&] { pc::DosWriteRecord("QBXMAZE.DAT", Bytes(data), data.size()); }), -1);
  EXPECT_EQ(Read("QBXMAZE.DAT"), "maze");
}

TEST(SharedFiles, ANewFileGetsWhatTheUmaskLeaves) {
  ScratchDir d;
  mode_t old = umask(002);
  const std::string data = "x";
  pc::DosWriteRecord("NEW.DAT", Bytes(data), 1);
  umask(old);
  struct stat st{};
  ASSERT_EQ(stat("NEW.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// A node killed while writing a file it writes without the lock (a map)
// leaves its temporary file; the next write of that file removes it, and
// only it: a writer still running, another file's and other names stay.
TEST(SharedFiles, ATemporaryFileOfAKilledWriterIsRemovedByTheNextWrite) {
  ScratchDir d;
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone) + "-1-ab", alive = std::to_string(getpid()) + "-7-ab";
  for (const std::string& n : {"ANN.MAP." + dead + ".tmp~", "ANN.MAP." + alive + ".tmp~", std::string("ANN.MAP.notes.tmp~"),
                               "BOB.MAP." + dead + ".tmp~"})
    Write(n, "half a map");
  pc::DosWriteRecord("ANN.MAP", Bytes("map!"), 4, pc::doslink::never);
  EXPECT_EQ(Names("."), (std::vector<std::string>{"ANN.MAP", "ANN.MAP." + alive + ".tmp~", "ANN.MAP.notes.tmp~",
                                                  "BOB.MAP." + dead + ".tmp~"}));
  EXPECT_EQ(Read("ANN.MAP"), "map!");
}

// A node that has run out of descriptors is told so, not that a game file
// it has is missing.
TEST(SharedFiles, OutOfDescriptorsIsNotAMissingFile) {
  ScratchDir d;
  Write("QBXUSERS.DAT", "abc");
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    for (int fd = 3; fd < 1024; fd++) close(fd);
    lim.rlim_cur = 3;  // standard input, output and error only
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(99);
    uint8_t buf[3];
    const int read = pc::host::ReadExact("QBXUSERS.DAT", buf, 3);
    int lock = 0;
    pc::host::LockOpen("GAME.LCK", 0600, -1, lock);
    _exit(read * 10 + lock);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 44) << "error 4, too many open files, for the file and for the lock";
}

std::vector<pc::host::replacement> Pair(const std::string& a, const std::string& b) {
  return {{"A.DAT", Bytes(a), a.size()}, {"B.DAT", Bytes(b), b.size()}};
}

// A process that stops between the two renames of a set.
void CrashBetweenRenames(const std::string& a, const std::string& b) {
  pid_t pid = fork();
  if (pid == 0) {
    pc::host::ReplaceTogether(Pair(a, b), "SET.JNL", [] { _exit(9); });
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
}

TEST(SharedFiles, ASetStoppedHalfWayIsFinishedByTheNextProcess) {
  ScratchDir d;
  Write("A.DAT", "a1");
  Write("B.DAT", "b1");
  CrashBetweenRenames("a2", "b2");
  EXPECT_EQ(Read("A.DAT"), "a2");
  EXPECT_EQ(Read("B.DAT"), "b1") << "the two files disagree until the set is finished";
  EXPECT_TRUE(fs::exists("SET.JNL"));
  ASSERT_EQ(pc::host::FinishReplace(Pair("", ".."), "SET.JNL"), 0);
  EXPECT_EQ(Read("A.DAT"), "a2");
  EXPECT_EQ(Read("B.DAT"), "b2");
  EXPECT_EQ(Names("."), (std::vector<std::string>{"A.DAT", "B.DAT"})) << "journal and temporary files gone";
  // Finishing again changes nothing.
  ASSERT_EQ(pc::host::FinishReplace(Pair("", ".."), "SET.JNL"), 0);
  EXPECT_EQ(Read("B.DAT"), "b2");
}

TEST(SharedFiles, ASetStoppedBeforeItsJournalLeavesTheOldFiles) {
  ScratchDir d;
  Write("A.DAT", "a1");
  Write("B.DAT", "b1");
  // Temporary files of a set that never got its journal (the process stopped
  // while writing them).
  Write("A.DAT.123-1-abc.tmp~", "a2");
  Write("B.DAT.123-1-abc.tmp~", "b");
  Write("SET.JNL.123-1-abc.tmp~", "QBXREPLACE 123-1-abc\n");  // the journal was being written
  Write("SET.JNL.notes.tmp~", "a sysop's file");              // no name a save makes
  ASSERT_EQ(pc::host::FinishReplace(Pair("..", ".."), "SET.JNL"), 0);
  EXPECT_EQ(Read("A.DAT"), "a1");
  EXPECT_EQ(Read("B.DAT"), "b1");
  EXPECT_EQ(Names("."), (std::vector<std::string>{"A.DAT", "B.DAT", "SET.JNL.notes.tmp~"}));
}

TEST(SharedFiles, AHostileJournalRenamesNothingOutsideTheSet) {
  ScratchDir d;
  Write("A.DAT", "a1");
  Write("B.DAT", "b1");
  Write("SET.JNL", "QBXREPLACE ../../x\n");
  Write("A.DAT.123-1-abc.tmp~", "a2");  // a set of another token: only cleaned up
  ASSERT_EQ(pc::host::FinishReplace(Pair("..", ".."), "SET.JNL"), 0);
  EXPECT_EQ(Read("A.DAT"), "a1");
  EXPECT_FALSE(fs::exists("SET.JNL"));
  EXPECT_FALSE(fs::exists("A.DAT.123-1-abc.tmp~"));
  // A journal whose temporary file is short is not finished.
  Write("SET.JNL", "QBXREPLACE 77-2-ff\n");
  Write("B.DAT.77-2-ff.tmp~", "b");
  ASSERT_EQ(pc::host::FinishReplace(Pair("..", ".."), "SET.JNL"), 0);
  EXPECT_EQ(Read("B.DAT"), "b1");
}

class SharedLock : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SystemReset();
    pc::CrtReset();
    pc::dos.lockfd = -1;
    pc::dos.lockdepth = 0;
    pc::dos.lockpath.clear();
    logfd_ = ::open("console.log", O_CREAT | O_RDWR | O_TRUNC, 0600);
    pc::crt.logfd = logfd_;
  }
  void TearDown() override {
    while (pc::DosLocked()) pc::DosUnlock();
    pc::crt.logfd = -1;
    ::close(logfd_);
  }
  // Another holder of the lock: a description of its own, as another node has.
  int HoldLock() {
    int err = 0;
    int fd = pc::host::LockOpen((fs::current_path() / "GAME.LCK").string(), 0600, -1, err);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pc::host::LockTake(fd, true, 0, nullptr), 0);
    return fd;
  }
  ScratchDir d_;
  int logfd_ = -1;
};

TEST_F(SharedLock, ASecondHolderWaitsThenGetsAClearError) {
  int other = HoldLock();
  int code = ExitCodeOf([] { pc::DosLock("GAME.DAT", "GAME.LCK", {"GAME.DAT"}, 1); });
  pc::host::LockClose(other);
  EXPECT_EQ(code, 33);
  std::string log = Read("console.log");
  EXPECT_NE(log.find("Waiting for the lock file " + (fs::current_path() / "GAME.LCK").string()), std::string::npos)
      << log;
  EXPECT_NE(log.find("Runtime error 33"), std::string::npos);
  EXPECT_FALSE(pc::DosLocked());
}

// A waiter blocked on the lock gets it as soon as its holder lets go.  The
// holder, another process, lets go only once the waiter has said it waits;
// the waiter's bound is one only a broken wait reaches.
TEST_F(SharedLock, AWaiterGetsTheLockOnceTheHolderLetsGo) {
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int err = 0;
    int fd = pc::host::LockOpen("GAME.LCK", 0600, -1, err);
    if (fd < 0 || pc::host::LockTake(fd, true, 0, nullptr) != 0) _exit(1);
    char b = 1;
    if (write(ready[1], &b, 1) != 1) _exit(1);
    if (read(go[0], &b, 1) != 1) _exit(1);
    _exit(0);  // the lock goes with the process
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  int err = 0;
  int fd = pc::host::LockOpen("GAME.LCK", 0600, -1, err);
  ASSERT_GE(fd, 0);
  int waits = 0;
  const int rc = pc::host::LockTake(fd, true, 120000, [&] {
    waits++;
    char g = 1;
    EXPECT_EQ(write(go[1], &g, 1), 1);
  });
  EXPECT_EQ(waits, 1) << "the lock was held when the waiter came";
  EXPECT_EQ(rc, 0) << "the waiter took the lock its holder let go";
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  pc::host::LockClose(fd);
  for (int f : {ready[0], ready[1], go[0], go[1]}) close(f);
}

// A test that steps other nodes while one waits may lift the wait's bound
// (the door's own bound stays 30 seconds); here it is made short instead.
TEST_F(SharedLock, ATestCanSetTheBoundOfTheWait) {
  if (!pc::host::TEST_HOOKS) GTEST_SKIP() << "built without QBX_TEST_HOOKS (./run-tests turns them on)";
  EXPECT_EQ(pc::host::LockWaitSeconds(30), 30);
  for (const char* bad : {"", "0", "-5", "12x", "86401", "99999999999999999999"}) {
    setenv("QBX_TEST_LOCKWAIT", bad, 1);
    EXPECT_EQ(pc::host::LockWaitSeconds(30), 30) << bad;
  }
  setenv("QBX_TEST_LOCKWAIT", "600", 1);
  EXPECT_EQ(pc::host::LockWaitSeconds(30), 600);
  setenv("QBX_TEST_LOCKWAIT", "1", 1);
  int other = HoldLock();
  int code = ExitCodeOf([] { pc::DosLock("GAME.DAT", "GAME.LCK", {"GAME.DAT"}); });
  unsetenv("QBX_TEST_LOCKWAIT");
  pc::host::LockClose(other);
  EXPECT_EQ(code, 33);
  const std::string log = Read("console.log");
  EXPECT_NE(log.find("held by another node for 1 seconds"), std::string::npos) << log;
}

TEST_F(SharedLock, TheLockIsExclusiveAndCountsNestedTakes) {
  pc::DosLock("GAME.DAT", "GAME.LCK", {"GAME.DAT"});
  pc::DosLock("GAME.DAT", "GAME.LCK", {"GAME.DAT"});
  int err = 0;
  int fd = pc::host::LockOpen(pc::DosLockPath(), 0600, -1, err);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pc::host::LockTake(fd, true, 0, nullptr), 1) << "held: another description must not get it";
  pc::DosUnlock();
  EXPECT_EQ(pc::host::LockTake(fd, true, 0, nullptr), 1) << "still held once";
  pc::DosUnlock();
  EXPECT_EQ(pc::host::LockTake(fd, true, 0, nullptr), 0) << "let go";
  pc::host::LockClose(fd);
}

TEST_F(SharedLock, AKilledHolderDoesNotStopTheNextOne) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int err = 0;
    int fd = pc::host::LockOpen("GAME.LCK", 0600, -1, err);
    if (fd < 0 || pc::host::LockTake(fd, true, 0, nullptr) != 0) _exit(1);
    char b = 1;
    if (write(ready[1], &b, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  int err = 0;
  int fd = pc::host::LockOpen("GAME.LCK", 0600, -1, err);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pc::host::LockTake(fd, true, 0, nullptr), 1) << "the child holds it";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(pc::host::LockTake(fd, true, 0, nullptr), 0) << "a killed process let its lock go";
  pc::host::LockClose(fd);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(SharedLock, TheLockFileLiesBesideTheRealFilesWithTheirMode) {
  fs::create_directory("shared");
  Write("shared/GAME.DAT", "g");
  chmod("shared/GAME.DAT", 0660);
  fs::create_directory("node2");
  fs::create_symlink("../shared/GAME.DAT", "node2/GAME.DAT");
  pc::DosLock("node2/GAME.DAT", "GAME.LCK", {"node2/GAME.DAT"});
  EXPECT_EQ(pc::DosLockPath(), (fs::current_path() / "shared" / "GAME.LCK").string());
  pc::DosUnlock();
  struct stat st{};
  ASSERT_EQ(stat("shared/GAME.LCK", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_FALSE(fs::exists("node2/GAME.LCK"));
}

}  // namespace

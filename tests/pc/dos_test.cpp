/*
 * Exercises the DOS layer on a real file system: file names matched without regard to case,
 * whole-record reads and writes, a heap with a fixed budget, and child programs. File tests run
 * inside a ScratchDir, so relative names stay out of the source tree. Failures that end the
 * program are caught with ExitCodeOf, which gives the exit code to compare with the DOS or runtime
 * error number.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <vector>

#include "pc/dos.h"
#include "pc/host/line.h"
#include "support/halting.h"

using qbxtest::ExitCodeOf;
using qbxtest::ScratchDir;

namespace {

// Fills the file with n copies of v, so a test can pick both a length and a recognisable byte.
void WriteBytes(const std::string& name, size_t n, uint8_t v) {
  std::ofstream f(name, std::ios::binary);
  for (size_t i = 0; i < n; i++) f.put(static_cast<char>(v));
}

TEST(DosFiles, LookupIgnoresLetterCase) {
  ScratchDir d;
  WriteBytes("QbxMaze.Dat", 4, 7);
  // 0 means found with no attribute bits; a failed lookup returns a DOS error code instead.
  EXPECT_EQ(pc::DosGetFAttr("qbxmaze.dat"), 0);
  EXPECT_EQ(pc::DosGetFAttr("QBXMAZE.DAT"), 0);
  EXPECT_EQ(pc::DosGetFAttr("NOSUCH.DAT"), pc::DOSERR_FILE_NOT_FOUND);
  uint8_t buf[4];
  pc::DosReadRecord("QBXMAZE.DAT", buf, 4);
  EXPECT_EQ(buf[3], 7);
}

TEST(DosFiles, CreatingReplacesTheFileOfAnyCaseUnderItsOldName) {
  ScratchDir d;
  WriteBytes("QBXUSERS.DAT", 3, 1);
  const uint8_t data[2] = {9, 9};
  // The lookup finds the existing name first and writes under it. Creating the name as given would
  // leave two files that differ only in case.
  pc::DosWriteRecord("qbxusers.dat", data, 2);
  EXPECT_TRUE(std::filesystem::exists("QBXUSERS.DAT"));
  EXPECT_FALSE(std::filesystem::exists("qbxusers.dat"));
  EXPECT_EQ(std::filesystem::file_size("QBXUSERS.DAT"), 2u);
  pc::DosWriteRecord("New.Map", data, 2);
  EXPECT_TRUE(std::filesystem::exists("New.Map"));
}

TEST(DosFiles, BackslashSeparatesDirectoriesWhateverTheirCase) {
  ScratchDir d;
  std::filesystem::create_directory("Drop");
  WriteBytes("Drop/door.sys", 5, 1);
  // Case is ignored in the directory part as well as in the file name.
  EXPECT_EQ(pc::DosGetFAttr("DROP\\DOOR.SYS"), 0);
  EXPECT_EQ(pc::DosGetFAttr("NODIR\\DOOR.SYS"), pc::DOSERR_FILE_NOT_FOUND);
}

TEST(DosFiles, ShortFileIsDiskReadError100) {
  ScratchDir d;
  WriteBytes("SHORT.DAT", 10, 0);
  // One byte more than the file holds, so the read comes up short.
  uint8_t buf[11];
  EXPECT_EQ(ExitCodeOf([&] { pc::DosReadRecord("SHORT.DAT", buf, sizeof buf); }), 100);
}

TEST(DosFiles, MissingFileIsError2) {
  ScratchDir d;
  uint8_t buf[1];
  EXPECT_EQ(ExitCodeOf([&] { pc::DosReadRecord("MISSING.DAT", buf, 1); }), 2);
}

TEST(DosFiles, WriteLeavesNoTemporaryBehind) {
  ScratchDir d;
  std::vector<uint8_t> data(30011, 0x5A);
  pc::DosWriteRecord("QBXMAZE.DAT", data.data(), data.size());
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    n++;
  }
  // The record must be the sole entry; a leftover temporary file would make it 2.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(std::filesystem::file_size("QBXMAZE.DAT"), 30011u);
}

TEST(DosHeap, BudgetLargestBlockAndOverflow) {
  pc::HeapInit(40000);
  EXPECT_EQ(pc::MaxAvail(), 40000u);
  void* p = pc::GetMem(30011);
  EXPECT_EQ(pc::MaxAvail(), 40000u - 30011u);
  // 40000 - 30011 leaves 9989 bytes, too few for 20000, so the request ends with heap overflow,
  // 203.
  EXPECT_EQ(ExitCodeOf([] { pc::GetMem(20000); }), 203);
  // The size is passed again and must match the one given to GetMem, or the budget would not
  // return to 40000.
  pc::FreeMem(p, 30011);
  EXPECT_EQ(pc::MaxAvail(), 40000u);
  // The heap is shared by the process, so later tests get a large budget back.
  pc::HeapInit(600000);
}

TEST(DosExec, CommandTailSlashCBecomesShellDashC) {
  ScratchDir d;
  EXPECT_EQ(pc::DosExec("/bin/sh", " /C exit 7"), 7);
  EXPECT_EQ(pc::DosExec("/bin/sh", " /C echo hi > OUT.TXT"), 0);
  EXPECT_TRUE(std::filesystem::exists("OUT.TXT"));
}

// The sysop's Ctrl-C or Ctrl-\ in the shell reaches the whole foreground
// group: it may end the shell's command, never the door waiting for it.
TEST(DosExec, InterruptAndQuitKeysInTheShellDoNotEndTheDoor) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  // $PPID is this test process, so it signals itself through the shell. It must survive both
  // signals and still collect exit code 4.
  EXPECT_EQ(pc::DosExec("/bin/sh", " /C kill -INT $PPID; kill -QUIT $PPID; exit 4"), 4);
  // The shell itself gets the keys as usual: its interrupt is not ignored.
  EXPECT_EQ(pc::DosExec("/bin/sh", " /C kill -INT $$; exit 0"), -1);
  // DosExec changes signal handling only while the child runs, so the handler read here must equal
  // the one saved before.
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The open line ignores SIGPIPE for itself; a program the door runs gets it
// back as the door found it (a pipeline in the shell ends quietly).
TEST(DosExec, AProgramRunWhileTheLineIsOpenDoesNotInheritTheIgnoredSigpipe) {
  ScratchDir d;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string err;
  // Attaching one end of the socket pair opens the line, which is what makes the process ignore
  // SIGPIPE.
  pc::host::LineAttach(pc::host::OpenEndpoint("fd:" + std::to_string(sv[0]), err));
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  // $$ is the shell's own process, so the file records the signals that the shell inherited as
  // ignored.
  EXPECT_EQ(pc::DosExec("/bin/sh", " /C grep SigIgn /proc/$$/status > IGN.TXT"), 0);
  pc::host::LineClose();
  close(sv[0]);
  close(sv[1]);
  std::ifstream f("IGN.TXT");
  std::string key, mask;
  f >> key >> mask;
  ASSERT_EQ(key, "SigIgn:");
  // The mask is hexadecimal with signal n at bit n - 1. SIGPIPE is 13 on Linux, so an inherited
  // ignore would show as 0x1000.
  unsigned long long bits = std::stoull(mask, nullptr, 16);
  EXPECT_EQ((bits >> (SIGPIPE - 1)) & 1, 0u) << mask;
  EXPECT_EQ((bits >> (SIGINT - 1)) & 1, 0u) << mask;
}

}  // namespace

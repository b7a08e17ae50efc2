#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "pc/dos.h"
#include "support/halting.h"

using qbxtest::ExitCodeOf;
using qbxtest::ScratchDir;

namespace {

void WriteBytes(const std::string& name, size_t n, uint8_t v) {
  std::ofstream f(name, std::ios::binary);
  for (size_t i = 0; i < n; i++) f.put(static_cast<char>(v));
}

TEST(DosFiles, LookupIgnoresLetterCase) {
  ScratchDir d;
  WriteBytes("QbxMaze.Dat", 4, 7);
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
  EXPECT_EQ(pc::DosGetFAttr("DROP\\DOOR.SYS"), 0);
  EXPECT_EQ(pc::DosGetFAttr("NODIR\\DOOR.SYS"), pc::DOSERR_FILE_NOT_FOUND);
}

TEST(DosFiles, ShortFileIsDiskReadError100) {
  ScratchDir d;
  WriteBytes("SHORT.DAT", 10, 0);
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
  EXPECT_EQ(n, 1);
  EXPECT_EQ(std::filesystem::file_size("QBXMAZE.DAT"), 30011u);
}

TEST(DosHeap, BudgetLargestBlockAndOverflow) {
  pc::HeapInit(40000);
  EXPECT_EQ(pc::MaxAvail(), 40000u);
  void* p = pc::GetMem(30011);
  EXPECT_EQ(pc::MaxAvail(), 40000u - 30011u);
  EXPECT_EQ(ExitCodeOf([] { pc::GetMem(20000); }), 203);
  pc::FreeMem(p, 30011);
  EXPECT_EQ(pc::MaxAvail(), 40000u);
  pc::HeapInit(600000);
}

TEST(DosExec, CommandTailSlashCBecomesShellDashC) {
  ScratchDir d;
  EXPECT_EQ(pc::DosExec("/bin/sh", " /C exit 7"), 7);
  EXPECT_EQ(pc::DosExec("/bin/sh", " /C echo hi > OUT.TXT"), 0);
  EXPECT_TRUE(std::filesystem::exists("OUT.TXT"));
}

}  // namespace

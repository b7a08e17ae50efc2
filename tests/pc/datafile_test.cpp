// The data-file search path: the current directory first, then the
// program's data directories in order; the door has none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pc/bgi.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "support/halting.h"

namespace fs = std::filesystem;

namespace {

void Spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "own");
    fs::create_directories(dir.path() / "share");
  }
  void TearDown() override { pc::dos.datadirs.clear(); }
  qbxtest::ScratchDir dir;
};

TEST_F(DataFiles, TheCurrentDirectoryComesFirstThenEachDirectoryInOrder) {
  const std::string own = (dir.path() / "own").string(), share = (dir.path() / "share").string();
  Spit(dir.path() / "share" / "hole.bit", "s");
  Spit(dir.path() / "share" / "CHEESE.BIT", "s");
  Spit(dir.path() / "own" / "CHEESE.BIT", "o");
  Spit(dir.path() / "Gcat.bit", "c");
  struct Case {
    std::vector<std::string> dirs;
    const char* name;
    std::string want;
  } cases[] = {
      {{}, "HOLE.BIT", "HOLE.BIT"},                          // the door: the current directory only
      {{own, share}, "HOLE.BIT", share + "/hole.bit"},       // its case on disk
      {{own, share}, "CHEESE.BIT", own + "/CHEESE.BIT"},     // the first directory that holds it
      {{share + "/", own}, "CHEESE.BIT", share + "/CHEESE.BIT"},
      {{own, share}, "GCAT.BIT", "GCAT.BIT"},                // here, whatever its case
      {{own, share}, "WCAT.BIT", "WCAT.BIT"},                // nowhere: the name as it was, for the error
      {{"", (dir.path() / "none").string(), share}, "HOLE.BIT", share + "/hole.bit"},
  };
  for (const Case& c : cases) {
    pc::dos.datadirs = c.dirs;
    EXPECT_EQ(pc::DosDataFile(c.name), c.want) << c.name;
  }
}

TEST_F(DataFiles, GraphicsFindsItsDriverFileInADataDirectory) {
  pc::CrtReset();
  pc::BgiReset();
  pc::BiosReset();
  pc::HeapInit(600000);
  Spit(dir.path() / "share" / "SVGA256.BGI", "QBXBGI 1\ndriver SVGA256\nmode 0 320 200 256 2 320 x 200 x 256\n");
  auto start = [](const std::string& path) {
    pc::InstallUserDriver("SVGA256", [] { return 0; });
    int driver = pc::Detect, mode = 0;
    pc::InitGraph(driver, mode, path);
    int r = pc::GraphResult();
    pc::BgiReset();
    return r;
  };
  EXPECT_EQ(start(""), pc::grFileNotFound);  // the door's case: nothing in the current directory
  pc::dos.datadirs = {(dir.path() / "own").string(), (dir.path() / "share").string()};
  EXPECT_EQ(start(""), pc::grOk);
  // A path the sysop typed is taken as it is.
  EXPECT_EQ(start((dir.path() / "own").string()), pc::grFileNotFound);
}

}  // namespace

// The terminal plays with the driver file and sprites of its current
// directory, else with those of its data directories (its own directory, the
// installed share/qbx93).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "display/view.h"
#include "pc/dos.h"
#include "support/halting.h"
#include "term/termfiles.h"

namespace fs = std::filesystem;

namespace {

void MakeGameData(const fs::path& d) {
  fs::create_directories(d);
  std::ofstream(d / "SVGA256.BGI") << "x";
  for (const char* s : kSpriteNames) std::ofstream(d / (std::string(s) + ".BIT")) << "x";
}

TEST(TermDataFiles, TheGameDataMayComeFromTheDataDirectories) {
  qbxtest::ScratchDir dir;
  MakeGameData(dir.path() / "share");
  EXPECT_FALSE(gamedatapresent());  // nothing here, no data directories
  pc::dos.datadirs = {(dir.path() / "own").string(), (dir.path() / "share").string()};
  EXPECT_TRUE(gamedatapresent());
  ASSERT_TRUE(fs::remove(dir.path() / "share" / (std::string(kSpriteNames[6]) + ".BIT")));
  EXPECT_FALSE(gamedatapresent()) << "every file is needed";
  std::ofstream(dir.path() / (std::string(kSpriteNames[6]) + ".bit")) << "x";  // here, in another case
  EXPECT_TRUE(gamedatapresent());
  pc::dos.datadirs.clear();
}

}  // namespace

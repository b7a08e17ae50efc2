// qbx93 --setup=DIR: a game directory made from the installed files, never
// touching a file that is already there.
#include "pc/host/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/halting.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// An installed data directory in miniature.
void MakeShare(const fs::path& share) {
  fs::create_directories(share);
  Spit(share / "QBX93.CTL", "BBSTYPE LOCAL\r\n");
  Spit(share / "QBXZMODM.BAT", "#!/bin/sh\nexec sz \"$2\"\n");
  fs::permissions(share / "QBXZMODM.BAT", fs::perms(0755));
  Spit(share / "SVGA256.BGI", std::string("\x01\x02\x00\x03", 4));
  Spit(share / "CHEESE.BIT", std::string("\x07\x00\x07\x00", 4) + std::string(64, '\x0e'));
}

TEST(Setup, CopiesWhatIsMissingAndLeavesEveryFileThereAsItIs) {
  qbxtest::ScratchDir scratch;
  const fs::path share = scratch.path() / "share", game = scratch.path() / "game";
  MakeShare(share);
  fs::create_directories(game);
  // The sysop's own configuration under another case, and a game file.
  Spit(game / "qbx93.ctl", "BBSTYPE QUICK\r\n");
  Spit(game / "QBXUSERS.DAT", std::string(386, '\x05'));
  pc::host::setupresult r;
  ASSERT_EQ(pc::host::SetupGameDir(share.string(), game.string(), r), "");
  EXPECT_EQ(r.copied, (std::vector<std::string>{"CHEESE.BIT", "QBXZMODM.BAT", "SVGA256.BGI"}));
  EXPECT_EQ(r.kept, (std::vector<std::string>{"qbx93.ctl"}));
  EXPECT_EQ(Slurp(game / "qbx93.ctl"), "BBSTYPE QUICK\r\n");
  EXPECT_FALSE(fs::exists(game / "QBX93.CTL"));  // no second configuration beside the sysop's
  EXPECT_EQ(Slurp(game / "QBXUSERS.DAT"), std::string(386, '\x05'));
  for (const char* f : {"CHEESE.BIT", "QBXZMODM.BAT", "SVGA256.BGI"}) EXPECT_EQ(Slurp(game / f), Slurp(share / f)) << f;
  // The batch file stays a program the door can run.
  struct stat st {};
  ASSERT_EQ(stat((game / "QBXZMODM.BAT").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // A second run, with one sprite edited by the sysop meanwhile: all kept, nothing copied.
  Spit(game / "CHEESE.BIT", "mine");
  pc::host::setupresult again;
  ASSERT_EQ(pc::host::SetupGameDir(share.string(), game.string(), again), "");
  EXPECT_TRUE(again.copied.empty());
  EXPECT_EQ(again.kept.size(), 4u);
  EXPECT_EQ(Slurp(game / "CHEESE.BIT"), "mine");
}

TEST(Setup, MakesTheDirectoryAndSaysWhatIsWrong) {
  qbxtest::ScratchDir scratch;
  const fs::path share = scratch.path() / "share";
  MakeShare(share);
  pc::host::setupresult r;
  ASSERT_EQ(pc::host::SetupGameDir(share.string(), (scratch.path() / "a" / "b").string(), r), "");
  EXPECT_EQ(r.copied.size(), 4u);
  EXPECT_TRUE(fs::exists(scratch.path() / "a" / "b" / "QBX93.CTL"));

  Spit(scratch.path() / "plainfile", "x");
  fs::create_directories(scratch.path() / "empty");
  struct Case {
    fs::path from, dir;
    const char* says;
  } cases[] = {
      {share, scratch.path() / "plainfile" / "game", "cannot make the game directory"},
      {scratch.path() / "nosuch", scratch.path() / "g1", "cannot read the installed files in"},
      {scratch.path() / "empty", scratch.path() / "g2", "holds no files; reinstall the package"},
  };
  for (const Case& c : cases) {
    pc::host::setupresult res;
    EXPECT_NE(pc::host::SetupGameDir(c.from.string(), c.dir.string(), res).find(c.says), std::string::npos) << c.says;
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "g2"));
}

// Runs a copy of the built program with --setup; returns its exit status and output.
int RunSetupExe(const fs::path& exe, const fs::path& dir, std::string& out) {
  std::string cmd = "'" + exe.string() + "' --setup='" + dir.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Setup, TheProgramFindsItsFilesBesideItsOwnBinDirectory) {
  qbxtest::ScratchDir scratch;
  // An installation moved somewhere of its own: PREFIX/bin/qbx93 and PREFIX/share/qbx93.
  const fs::path prefix = scratch.path() / "opt";
  fs::create_directories(prefix / "bin");
  fs::copy_file(QBX_EXE, prefix / "bin" / "qbx93");
  MakeShare(prefix / "share" / "qbx93");
  fs::create_directories(scratch.path() / "game");
  Spit(scratch.path() / "game" / "QBX93.CTL", "mine");
  std::string out;
  EXPECT_EQ(RunSetupExe(prefix / "bin" / "qbx93", scratch.path() / "game", out), 0) << out;
  EXPECT_NE(out.find("from " + (prefix / "share" / "qbx93").string()), std::string::npos) << out;
  EXPECT_NE(out.find("copied  SVGA256.BGI"), std::string::npos) << out;
  EXPECT_NE(out.find("kept    QBX93.CTL"), std::string::npos) << out;
  EXPECT_EQ(Slurp(scratch.path() / "game" / "QBX93.CTL"), "mine");
  EXPECT_EQ(Slurp(scratch.path() / "game" / "CHEESE.BIT"), Slurp(prefix / "share" / "qbx93" / "CHEESE.BIT"));

  // Without the installed files it says where it looked and what to do.
  fs::remove_all(prefix / "share");
  if (fs::exists(QBX_TEST_INSTALL_DATADIR)) GTEST_SKIP() << "an installation under the build's prefix answers instead";
  std::string err;
  EXPECT_EQ(RunSetupExe(prefix / "bin" / "qbx93", scratch.path() / "game2", err), 2);
  EXPECT_NE(err.find("cannot find the installed game files"), std::string::npos) << err;
  EXPECT_NE(err.find((prefix / "share" / "qbx93").string()), std::string::npos) << err;
  EXPECT_NE(err.find("install the qbx93 package"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(scratch.path() / "game2"));
}

}  // namespace

namespace {

TEST(Setup, AProgramsDataDirectoriesStartWithItsOwnDirectory) {
  std::vector<std::string> dirs = pc::host::ProgramDataDirs();
  ASSERT_FALSE(dirs.empty());
  EXPECT_TRUE(fs::equivalent(dirs[0], fs::path(QBX_BINARY_DIR) / "tests")) << dirs[0];
  // Then the installed files, when this machine has them where the build would put them.
  EXPECT_EQ(dirs.size(), fs::is_directory(QBX_TEST_INSTALL_DATADIR) ? 2u : 1u);
}

}  // namespace

namespace {

// The manual pages name the installed files where this build installs them,
// not one fixed prefix.
TEST(Setup, TheManualPagesNameTheInstalledFilesOfThisBuildsPrefix) {
  for (const char* page : {"qbx93.6", "qbxterm.6"}) {
    const fs::path p = fs::path(QBX_BINARY_DIR) / "packaging" / page;
    if (std::string(page) == "qbxterm.6" && !fs::exists(p)) continue;  // a build without the terminal
    const std::string text = Slurp(p);
    ASSERT_FALSE(text.empty()) << p;
    EXPECT_NE(text.find(std::string(QBX_TEST_INSTALL_DATADIR) + "/"), std::string::npos) << page;
    EXPECT_EQ(text.find("@QBX_"), std::string::npos) << page;
    if (std::string(QBX_TEST_INSTALL_DATADIR) != "/usr/share/qbx93") {
      EXPECT_EQ(text.find("/usr/share/qbx93"), std::string::npos) << page;
    }
  }
}

}  // namespace

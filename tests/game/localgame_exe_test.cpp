/*
 * Runs the built program as a child process for a local logon, feeding it a key script and judging
 * it by its exit code, console log and the files it leaves. One visit plays and saves; the other
 * meets a full roster and must leave the disk as it was. Scripts and rosters are written before
 * the run, and results are read back after it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "display/displaytest.h"
#include "gametest.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace {

// The built program, started for a local logon with a key script: a whole
// local visit from the door's start to the saved game files.
TEST(LocalGameExe, ALocalVisitPlaysAndSavesTheGameFiles) {
  qbxtest::ScratchDir dir;
  qbxtest::CopyGameData(dir.path());
  std::filesystem::copy_file(std::filesystem::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL",
                             dir.path() / "QBX93.CTL");
  {
    // A cat that catches the mouse takes the next key; the spare q's still end the game.
    const std::string script = "ANN<Enter>LEE<Enter> x 6 2 <snap local.png> 4 8 qqqqqqqq";
    // The bare name must land in the directory handed to RunExe, so the test's working directory
    // has to be dir.path() too.
    gametest::WriteBytes("keys", std::vector<uint8_t>(script.begin(), script.end()));
  }
  auto r = qbxtest::RunExe({"--console=none", "--console-log=log", "--keys=keys", "--no-mouse", "/L"},
                           dir.path().string());
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(gametest::ReadBytes("QBXMAZE.DAT").size(), MAZEREC_SIZE);
  EXPECT_EQ(gametest::ReadBytes("ANNXLEE.MAP").size(), GRID_BYTES);
  auto users = gametest::ReadBytes("QBXUSERS.DAT");
  // ReadBytes gives an empty vector for a missing file, so this stops the test before the fixed
  // offsets below are read.
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  EXPECT_EQ(std::string(users.begin() + 12, users.begin() + 19), "ANN LEE");
  EXPECT_EQ(users[384], 1);
  // Coordinates are stored low byte first: bytes 44 and 1 would give 300.
  const int x = users[0] | (users[1] << 8), y = users[2] | (users[3] << 8);
  EXPECT_TRUE(InMaze(x, y));
  auto log = gametest::ReadBytes("log");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("Hello, ANN LEE!\r\n"), std::string::npos);
  EXPECT_NE(text.find("Game files are being closed\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("local.png"));
  // A headless console keeps the graphics view: the snapshot is the 320 x 200
  // picture (the text screen's would be 640 x 400).
  const std::vector<uint8_t> png = gametest::ReadBytes("local.png");
  ASSERT_GE(png.size(), 24u);
  // A PNG's width and height are big-endian at offsets 16 and 20, after the signature and the IHDR
  // length and type; 320 is stored as 0, 0, 1, 64.
  EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), 320);
  EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), 200);
}

TEST(LocalGameExe, ALocalCallerAtAFullGameIsRefusedAndNoFileIsWritten) {
  qbxtest::ScratchDir dir;
  qbxtest::CopyGameData(dir.path());
  std::filesystem::copy_file(std::filesystem::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL",
                             dir.path() / "QBX93.CTL");
  std::vector<uint8_t> users(ROSTER_SIZE, 0);
  for (int i = 0; i < 12; i++) {
    // Slots are 32 bytes each, with the name's length at 11 and its text from 12. Slot 11 starts
    // at 352 and is named PL; the slot count follows at 384.
    uint8_t* p = &users[size_t(i) * 32];
    p[0] = p[2] = p[4] = p[6] = 5;
    p[11] = 2;
    p[12] = 'P';
    p[13] = uint8_t('A' + i);
  }
  users[384] = 12;
  gametest::WriteBytes("QBXUSERS.DAT", users);
  const std::string script = "ANN<Enter>LEE<Enter>";
  gametest::WriteBytes("keys", std::vector<uint8_t>(script.begin(), script.end()));
  auto r = qbxtest::RunExe({"--console=none", "--console-log=log", "--keys=keys", "/L"}, dir.path().string());
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.code, 0) << r.err;
  // The whole roster is compared, so even a changed position or count in an existing slot fails.
  EXPECT_EQ(gametest::ReadBytes("QBXUSERS.DAT"), users);
  EXPECT_FALSE(std::filesystem::exists("QBXMAZE.DAT"));
  EXPECT_FALSE(std::filesystem::exists("ANNXLEE.MAP"));
  auto log = gametest::ReadBytes("log");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("Sorry, but this game is full!  Try again some other day...\r\n"), std::string::npos);
  EXPECT_EQ(text.find("You must install QbxTerm"), std::string::npos);
  EXPECT_EQ(text.find("Press any key to start!"), std::string::npos);
}

}  // namespace

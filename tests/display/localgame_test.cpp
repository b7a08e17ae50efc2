// The built program playing a local game in a window (needs a display, e.g.
// Xvfb; skipped without one): the window opens and the maze view is drawn.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "display/displaytest.h"
#include "support/runexe.h"

namespace {

const char* kKeys = "SYSOP<Enter><Enter><Enter><Right><Down><snap view.png>Q<Enter><Enter><Enter>";

// The picture's size and the colour of the view's centre box floor (108, 70 is inside box (4, 4)).
bool ViewShown(const std::string& file, int& w, int& h, bool& floor) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  int lightblue = 0;
  for (int y = 22; y < 168; y++)
    for (int x = 1; x < 245; x++) {
      size_t i = (static_cast<size_t>(y) * img.width + static_cast<size_t>(x)) * 3;
      lightblue += buf[i] == 0x55 && buf[i + 1] == 0x55 && buf[i + 2] == 0xFF;
    }
  floor = lightblue > 20000;  // most of the 7 x 7 boxes is floor
  return true;
}

class LocalGame : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxtest::CopyGameData(dir.path());
    std::filesystem::copy_file(std::filesystem::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL", dir.path() / "QBX93.CTL");
    std::ofstream(dir.path() / "keys.txt") << kKeys;
  }
  void Play(const std::string& console) {
    // A fixed seed: with the clock's, a cat placed beside the mouse now and
    // then caught it and took a key of the script, which then ran out before
    // the game's end and left the program waiting.
    qbxtest::exeresult r =
        qbxtest::RunExe({"--console=" + console, "--seed=93", "--keys=keys.txt", "/L"}, dir.path().string());
    ASSERT_FALSE(r.timedout);
    EXPECT_EQ(r.code, 0) << r.err;
    int w = 0, h = 0;
    bool floor = false;
    ASSERT_TRUE(ViewShown((dir.path() / "view.png").string(), w, h, floor));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_TRUE(floor);
  }
  qbxtest::ScratchDir dir;
};

// Closing the window in the middle of play ends the door as SIGTERM does:
// what was played is saved first.
TEST_F(LocalGame, ClosingTheWindowInPlaySavesWhatWasPlayed) {
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no display";
  std::ofstream(dir.path() / "keys.txt") << "SYSOP<Enter><Enter><Enter><Right><Down><close>";
  qbxtest::exeresult r =
      qbxtest::RunExe({"--console=window", "--console-log=door.log", "--seed=93", "--keys=keys.txt", "/L"},
                      dir.path().string());
  ASSERT_FALSE(r.timedout) << "the close was lost";
  EXPECT_EQ(r.code, 0) << r.err;
  std::ifstream in(dir.path() / "door.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("Saving what SYSOP played so far"), std::string::npos) << log;
  EXPECT_NE(log.find("Door ended by the system, returning to BBS."), std::string::npos) << log;
}

TEST_F(LocalGame, WindowConsoleOpensAndPlays) {
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no display";
  Play("window");
}

}  // namespace

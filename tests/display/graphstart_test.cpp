/*
 * Checks how graphics mode is started, retried, left and entered again, using a scratch directory
 * that holds the driver file. Tests move, damage or remove that file to steer GraphStart into its
 * prompt or its fatal exit, then look at the shared console, BIOS, graphics and exit-chain state.
 * Keys must be queued before GraphStart runs, as the prompt reads them from there. Runs that end
 * the program go through ExitCodeOf, which hands the exit code back to the test.
 */
#include <gtest/gtest.h>

#include "display/displaytest.h"
#include "pc/bios.h"

namespace {

class GraphicsStart : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxtest::ResetDisplayWorld();
    pc::BiosReset();
    qbxtest::CopyGameData(dir.path());
  }
  void TearDown() override {
    pc::CloseGraph();
    pc::SystemReset();
    pc::CrtReset();
  }
  static void Type(const std::string& s) {
    for (char c : s) pc::CrtPushKey(static_cast<uint8_t>(c));
  }
  // Compares whole rows, so a message with other text on its row is not counted.
  static int Count(const std::string& line) {
    int n = 0;
    for (int y = 1; y <= pc::ScreenRows(); y++) n += pc::CrtRowText(y) == line;
    return n;
  }
  qbxtest::ScratchDir dir;
};

const char* kNotFound = "Graphics error: Graphics driver file not found";
const char* kPrompt = "Enter full path to BGI driver or type <Ctrl-Break> to quit:";

TEST_F(GraphicsStart, DriverInTheCurrentDirectoryStartsAtOnceInWhite) {
  GraphStart();
  EXPECT_TRUE(pc::bgi.graphics);
  EXPECT_EQ(pc::bgi.cur.width, 320);
  EXPECT_EQ(pc::GetColor(), 15);
  EXPECT_EQ(pc::bgi.palette, pc::VgaDefaultPalette());  // no palette call in a 256-colour mode
  EXPECT_EQ(pc::bgi.rgbcolor, 0);
  for (int y = 1; y <= 25; y++) EXPECT_EQ(pc::CrtRowText(y), "") << y;
  EXPECT_EQ(pc::sys.ExitProc, GraphExit);
  EXPECT_FALSE(pc::crt.directvideo);  // console text goes through the BIOS now
}

TEST_F(GraphicsStart, TypingTheDriversDirectoryStartsOnTheSecondTry) {
  std::filesystem::create_directory(dir.path() / "bgi");
  std::filesystem::rename(dir.path() / "SVGA256.BGI", dir.path() / "bgi" / "SVGA256.BGI");
  std::string where = (dir.path() / "bgi").string();
  Type(where + "\r");
  GraphStart();
  EXPECT_TRUE(pc::bgi.graphics);
  EXPECT_EQ(graph.driverpath, where);
  // No key left over means that the typed line and its Enter were taken by the prompt.
  EXPECT_TRUE(pc::crt.keys.empty());
}

TEST_F(GraphicsStart, PromptAndErrorLinesAreWrittenBeforeEachRetry) {
  std::filesystem::create_directory(dir.path() / "bgi");
  std::filesystem::rename(dir.path() / "SVGA256.BGI", dir.path() / "bgi" / "SVGA256.BGI");
  // An empty line retries the current directory; a typing slip is taken back with BS.
  Type("\rbgx\bi\r");
  // Watch the screen as it is when graphics mode begins (the mode set then clears the text).
  std::vector<std::string> rows;
  struct spy : pc::crtfrontend {
    std::vector<std::string>* rows;
    // Keeps only the first picture taken with graphics on; later calls would see the text already
    // cleared.
    void changed() override {
      if (pc::bgi.graphics && rows->empty())
        for (int y = 1; y <= 25; y++) rows->push_back(pc::CrtRowText(y));
    }
  } s;
  s.rows = &rows;
  pc::crt.frontend = &s;
  GraphStart();
  // The spy is a local, so the console must let go of it before the test returns and TearDown
  // resets the screen.
  pc::crt.frontend = nullptr;
  EXPECT_EQ(graph.driverpath, "bgi");
  // The text screen as it was when the mode set happened.
  ASSERT_EQ(rows.size(), 25u);
  // Each failed try takes three rows: error, prompt and the typed reply. The empty reply is row 2,
  // and "bgi", with the slip corrected, is row 5.
  EXPECT_EQ(rows[0], kNotFound);
  EXPECT_EQ(rows[1], kPrompt);
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], kNotFound);
  EXPECT_EQ(rows[4], kPrompt);
  EXPECT_EQ(rows[5], "bgi");
  EXPECT_EQ(rows[6], "");
}

TEST_F(GraphicsStart, AnyOtherGraphicsErrorEndsWithExitCodeOne) {
  // The file exists but is no driver, so this is a different error from a missing file and must
  // end the program without prompting for a path.
  pc::DosWriteRecord("SVGA256.BGI", reinterpret_cast<const uint8_t*>("garbage"), 7);
  EXPECT_EQ(qbxtest::ExitCodeOf([] { GraphStart(); }), 1);
  EXPECT_EQ(Count("Graphics error: Graphics driver file is damaged or not ours"), 1);
  EXPECT_EQ(Count(kPrompt), 0);
  EXPECT_FALSE(pc::bgi.graphics);
  EXPECT_FALSE(graph.installed);  // GraphExit ran and left the chain
  EXPECT_EQ(pc::sys.ExitProc, nullptr);
}

TEST_F(GraphicsStart, CtrlBreakAtThePromptEndsTheProgramThroughGraphExit) {
  std::filesystem::remove(dir.path() / "SVGA256.BGI");
  Type("ab\x03");
  EXPECT_EQ(qbxtest::ExitCodeOf([] { GraphStart(); }), 255);
  EXPECT_FALSE(graph.installed);
}

TEST_F(GraphicsStart, TypedPathIsCutAt255Characters) {
  std::filesystem::remove(dir.path() / "SVGA256.BGI");
  // The first Enter submits the 300 characters, of which 255 are kept. That path fails too, and
  // the \x03 then ends the second prompt, which would otherwise find no more keys.
  Type(std::string(300, 'x') + "\r\x03");
  EXPECT_EQ(qbxtest::ExitCodeOf([] { GraphStart(); }), 255);
  EXPECT_EQ(graph.driverpath.size(), 255u);
}

TEST_F(GraphicsStart, GraphExitClosesGraphicsAndRestoresTheChain) {
  pc::ExitProcT before = pc::sys.ExitProc;
  GraphStart();
  // 0x13 is the 320 x 200 mode with 256 colours; 3, expected after the halt, is the 80-column text
  // mode.
  EXPECT_EQ(pc::bios.videomode, 0x13);
  EXPECT_EQ(qbxtest::ExitCodeOf([] { pc::Halt(0); }), 0);
  EXPECT_FALSE(pc::bgi.graphics);
  EXPECT_EQ(pc::bios.videomode, 3);
  EXPECT_EQ(pc::sys.ExitProc, before);
}

TEST_F(GraphicsStart, HighColourModesUseThe15BitWhiteThroughThePalette) {
  GraphStart();
  // White is the highest colour here, 32768 - 1 = 32767 or 0x7FFF, and MapColor passes colours on
  // through rgbcolor. With 257 colours white is 15 again and MapColor must leave rgbcolor alone,
  // which is why it is set to 0 first.
  pc::bgi.cur.colors = 32768;  // as a high-colour mode of the driver would report
  EXPECT_EQ(WhiteColor(), 32767);
  EXPECT_EQ(MapColor(0x7C00), 0x7C00);
  EXPECT_EQ(pc::bgi.rgbcolor, 0x7C00);
  EXPECT_EQ(MapColor(WhiteColor()), 32767);
  EXPECT_EQ(pc::bgi.rgbcolor, 0x7FFF);
  pc::bgi.cur.colors = 257;  // GetMaxColor 256: still a palette mode
  EXPECT_EQ(WhiteColor(), 15);
  pc::bgi.rgbcolor = 0;
  MapColor(0x1234);
  EXPECT_EQ(pc::bgi.rgbcolor, 0);
  pc::bgi.cur.colors = 256;
}

}  // namespace

namespace {

TEST_F(GraphicsStart, LeavingAndReturningKeepsTheStartUpModeAndWhite) {
  GraphStart();
  // A marker: reading 0 here after GraphReturn shows that the screen came back cleared, not with
  // its old contents.
  pc::PutPixel(0, 0, 4);
  GraphLeave();
  EXPECT_FALSE(pc::bgi.graphics);
  EXPECT_EQ(pc::bios.videomode, 3);
  pc::CrtWriteLn("standings");
  GraphReturn();
  EXPECT_TRUE(pc::bgi.graphics);
  EXPECT_EQ(pc::GetGraphMode(), 0);
  EXPECT_EQ(pc::GetColor(), 15);
  EXPECT_EQ(pc::GetPixel(0, 0), 0);
}

}  // namespace

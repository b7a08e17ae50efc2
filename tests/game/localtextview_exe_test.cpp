// Local play in the text view: the built door on a terminal of 80 x 25 and of
// 80 x 24 without a display, a whole local game read back as the terminal
// shows it, then the game files it saved.  The game directory holds no
// driver or sprite file: the text view needs none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/gamestate.h"
#include "pc/crt.h"
#include "pc/host/screenimage.h"
#include "support/fieldgame.h"
#include "support/halting.h"
#include "support/ptyscreen.h"
#include "support/textviewplay.h"

namespace {

namespace fs = std::filesystem;

// The terminal's screen as a picture (8 x 16 cells), for the docs.
void WritePicture(const qbxtest::ptyscreen& s, const std::string& file) {
  pc::CrtReset();
  pc::crt.rows = s.rows();
  pc::crt.cells.assign(size_t(80 * s.rows()), pc::crtcell{});
  pc::crt.cursorvisible = false;
  for (int y = 1; y <= s.rows(); y++)
    for (int x = 1; x <= 80; x++) {
      int fore = 7, back = 0;
      s.Colours(x, y, fore, back);
      pc::CrtPutCell(x, y, pc::crtcell{s.At(x, y), uint8_t(fore | (back << 4))});
    }
  pc::host::screenimage img;
  pc::host::RenderScreen(img);
  EXPECT_EQ(img.height, 16 * s.rows());
  EXPECT_TRUE(pc::host::WritePng(file, img));
  pc::CrtReset();
}

struct localcase {
  int rows;
  const char* view;  // the door's --view, or "" for auto (a terminal without a display)
};

class localtextview : public ::testing::TestWithParam<localcase> {};

TEST_P(localtextview, AWholeLocalGameIsPlayedAndSaved) {
  qbxtest::ScratchDir dir;
  fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL", dir.path() / "QBX93.CTL");
  qbxtest::WriteFieldGame(dir.path(), 120);
  std::vector<std::string> args = {"--seed=11"};
  if (*GetParam().view) args.push_back(std::string("--view=") + GetParam().view);
  args.push_back("/L");
  qbxtest::ptyscreen s(QBX_EXE, args, dir.path().string(), GetParam().rows);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.UntilText("Please enter your name below")) << s.Screen();
  s.Send("JOHN SMITH\r");
  // The prompt to start is written on the console's row 24, which a 24-row
  // terminal does not show: the key is typed once the greeting is there.
  ASSERT_TRUE(s.UntilText("Hello, JOHN SMITH!")) << s.Screen();
  s.Send("x");
  qbxtest::PlayFieldGame(s, "JOHN SMITH");
  if (HasFatalFailure()) return;
  EXPECT_EQ(s.Wait(), 0) << s.Screen();
  EXPECT_NE(s.received().find("Game files are being closed"), std::string::npos);
  EXPECT_TRUE(s.cursorvisible()) << "the cursor is back";

  qbxtest::ExpectFieldGameSaved(dir.path(), dir.path() / "JOHNXSMI.MAP");
  EXPECT_FALSE(fs::exists(dir.path() / "SVGA256.BGI"));
}

// A win in the text view: the piece that leaves 99 in the maze, then "q";
// the standings after the win are the text screen's, and the door ends with
// the new game saved.
TEST(LocalTextViewWin, TheWinShowsTheStandingsAndTheNewGameIsSaved) {
  qbxtest::ScratchDir dir;
  fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL", dir.path() / "QBX93.CTL");
  qbxtest::WriteFieldGame(dir.path(), 100);
  qbxtest::ptyscreen s(QBX_EXE, {"--seed=11", "--view=text", "/L"}, dir.path().string(), 24);
  ASSERT_TRUE(s.UntilText("Please enter your name below")) << s.Screen();
  s.Send("JOHN SMITH\r");
  ASSERT_TRUE(s.UntilText("Hello, JOHN SMITH!")) << s.Screen();
  s.Send("x");
  ASSERT_TRUE(s.Until([&] { return s.Number("In maze:") == 100 && s.Number("X=") == 10; })) << s.Screen();
  s.Send("6");
  ASSERT_TRUE(s.Until([&] { return s.Number("In maze:") == 99 && s.Number("Carried:") == 1; })) << s.Screen();
  s.Send("q");
  for (const char* wait : {"Press a key to see the scores.", "Press a key to see the winner",
                           "Press a key to see the Top Ten", "Press any key"}) {
    ASSERT_TRUE(s.UntilText(wait)) << wait << "\n" << s.Screen();
    EXPECT_FALSE(s.Shows("Cells seen:")) << s.Screen();
    s.Send(" ");
  }
  EXPECT_EQ(s.Wait(), 0) << s.Screen();
  EXPECT_NE(s.received().find("This game has been WON!"), std::string::npos);
  EXPECT_TRUE(s.cursorvisible());
  rosterrec r;
  std::ifstream in(dir.path() / "QBXUSERS.DAT", std::ios::binary);
  const std::vector<uint8_t> users{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  LoadRoster(users.data(), r);
  EXPECT_EQ(r.numslots, 0) << "a won game frees every slot";
}

// The picture of the docs: a new caller in a maze made with a fixed seed, on
// a terminal of 80 x 24, after a few steps.
TEST(LocalTextViewPicture, TheTextViewOnATerminalOf80x24) {
  qbxtest::ScratchDir dir;
  fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL", dir.path() / "QBX93.CTL");
  qbxtest::ptyscreen s(QBX_EXE, {"--seed=7", "/L"}, dir.path().string(), 24);
  ASSERT_TRUE(s.UntilText("Please enter your name below")) << s.Screen();
  s.Send("ANN LEE\r");
  ASSERT_TRUE(s.UntilText("Hello, ANN LEE!")) << s.Screen();
  s.Send("x");
  ASSERT_TRUE(s.UntilText("Cells seen:")) << s.Screen();
  for (const char* key : {"6", "2", "4", "8", "6"}) {
    const std::string before = s.Screen();
    s.Send(key);
    s.Until([&] { return s.Screen() != before; }, 2000);  // a move against a wall changes nothing
  }
  ASSERT_TRUE(s.Until([&] { return s.Number("X=") > 0 && s.Shows("? Rank"); })) << s.Screen();
  WritePicture(s, std::string(QBX_BINARY_DIR) + "/text-view.png");
  s.Send("q");
  EXPECT_EQ(s.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, localtextview,
                         ::testing::Values(localcase{25, "text"}, localcase{24, "text"}, localcase{24, ""}),
                         [](const ::testing::TestParamInfo<localcase>& info) {
                           return std::to_string(info.param.rows) + "Rows" + (*info.param.view ? "Text" : "Auto");
                         });

}  // namespace

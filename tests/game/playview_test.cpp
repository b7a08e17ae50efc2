/*
 * Plays whole local games through playlocal() and checks the game state and screen they leave
 * behind. Since playlocal() returns only when the game is left, each test first registers an idle
 * poller that stands in for the player: it runs while the game waits, supplies keys or mouse
 * motion step by step, and finally types 'q'. The pollers capture nothing, so they keep their step
 * count and any readings in static variables, which the test checks after playlocal() returns.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "display/displaytest.h"
#include "display/mouse.h"
#include "game/play.h"
#include "gametest.h"
#include "pc/host/screenimage.h"
#include "pc/idle.h"
#include "pc/mousedrv.h"

namespace {

// Local play drawn by the real maze view on the headless framebuffer.
class PlayView : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxtest::ResetDisplayWorld();
    LocalScreenReset();
    pc::IdleReset();
    pc::ClockSetManual(9, 0, 0);
    qbxtest::CopyGameData(dir.path());
    GraphStart();
    loadsprites();
    game.mazerec = static_cast<uint8_t*>(pc::GetMem(MAZEREC_SIZE));
    gametest::OpenField(game.mazerec);
    wirelocalscreen();
    // Set after wirelocalscreen() so that the wiring does not replace it, and shared with view so
    // that both report the same 42 however long a test plays.
    lscreen.timeleft = [] { return 42; };
    view.timeleft = lscreen.timeleft;
  }
  void TearDown() override {
    // The block goes back with the size it was taken with, and the sprites are released while
    // graphics is still open.
    pc::FreeMem(game.mazerec, MAZEREC_SIZE);
    releasesprites();
    pc::CloseGraph();
    pc::IdleReset();
    pc::ClockSetReal();
    pc::SystemReset();
  }
  qbxtest::ScratchDir dir;
};

TEST_F(PlayView, AGameInProgressIsDrawnAndWrittenAsAPicture) {
  game.callername = "VIEWER";
  game.newplayer = true;
  playerrec& p = game.player;
  p.x = p.y = 10;
  p.homex = 9;
  p.homey = 11;
  p.name.set("VIEWER");
  game.roster.slots[0] = p;
  game.roster.numslots = 1;
  game.myslot = 1;
  game.cheeseleft = 700;
  // The pieces lie just right of the mouse, at x 11 to 14. Two '6' keys take it from x 10 to 12,
  // over two of them, so carried becomes 2 and cheeseleft 700 - 2 = 698.
  for (int i = 0; i < 4; i++) game.cheeselist[i] = Cheezrec{uint8_t(11 + i), 10, 1};
  // Two cats shut in walled cells in view, which they cannot leave.
  for (auto [x, y] : {std::pair{8, 8}, std::pair{12, 12}}) {
    // A wall is recorded in the cells on both sides of it. For (8, 8) the lines below also set the
    // east wall of (7, 8), the west wall of (9, 8), the south wall of (8, 7) and the north wall of
    // (8, 9).
    game.mazerec[CellIndex(x, y)] |= 0x0F;
    game.mazerec[CellIndex(x - 1, y)] |= CELL_WALL_E;
    game.mazerec[CellIndex(x + 1, y)] |= CELL_WALL_W;
    game.mazerec[CellIndex(x, y - 1)] |= CELL_WALL_S;
    game.mazerec[CellIndex(x, y + 1)] |= CELL_WALL_N;
  }
  game.cats[0] = catrec{8, 8, 8, 8, 1, 0};
  game.cats[1] = catrec{12, 12, 12, 12, 4, 0};
  game.numcats = 2;

  static const std::string png = std::string(QBX_BINARY_DIR) + "/game-in-progress.png";
  static std::string carried, inmaze;
  static int step;
  step = 0;
  // A picture left by an earlier run would otherwise satisfy the check that the file exists.
  std::filesystem::remove(png);
  pc::IdleAddPoller([] {
    // Nothing is typed while a key is still unread, so step counts keys the game has taken, not
    // polls.
    if (!pc::crt.keys.empty()) return true;
    if (step < 2) {
      pc::CrtPushKey('6');
    } else if (step == 2) {
      carried = qbxtest::ReadText(150, 2, 9);
      inmaze = qbxtest::ReadText(256, 14, 3);
      EXPECT_TRUE(pc::host::SnapScreen(png));
      pc::CrtPushKey('q');
    }
    step++;
    return true;
  });
  playlocal();
  EXPECT_EQ(carried, "Carried:2");
  EXPECT_EQ(inmaze, "698");
  ASSERT_TRUE(std::filesystem::exists(png));
  EXPECT_GT(std::filesystem::file_size(png), 500u);
  // Play has left graphics for the console.
  EXPECT_FALSE(pc::bgi.graphics);
  EXPECT_EQ(pc::CrtRowText(1).substr(0, 27), "Game files are being closed");
}

// The text at (x, y) on graphics page pg.
std::string TextOnPage(int pg, int x, int y, int n) {
  // ReadText reads the active page. The game is in the middle of drawing when a poller calls this,
  // so its own page must be put back.
  const int drawing = pc::bgi.activepage;
  pc::bgi.activepage = pg;
  std::string s = qbxtest::ReadText(x, y, n);
  pc::bgi.activepage = drawing;
  return s;
}

TEST_F(PlayView, ACatchOnTheFirstTurnIsShownOnTheScreenTheCallerSees) {
  // As the visit sets up local play: page 0 shown, page 1 drawn on.
  game.page = 1;
  pc::SetVisualPage(0);
  pc::SetActivePage(1);
  game.callername = "FIRSTTURN";
  game.newplayer = true;
  game.player.x = game.player.y = 10;
  game.player.homex = game.player.homey = 20;
  // A ghost cat beside the mouse steps onto it before the first redraw.
  game.cats[0] = catrec{11, 10, 11, 10, 4, 0};
  game.numcats = 1;
  static const std::string msg = "CAT GOT YOU!! Press a key or button";
  static int step;
  static std::string shown, hidden;
  step = 0;
  shown.clear();
  hidden.clear();
  pc::IdleAddPoller([] {
    if (!pc::crt.keys.empty()) return true;
    if (step == 0) {
      // Waiting at the message (on whichever page it went): what does each page hold?
      std::string onshown = TextOnPage(pc::bgi.visualpage, 10, 2, static_cast<int>(msg.size()));
      std::string onhidden = TextOnPage(1 - pc::bgi.visualpage, 10, 2, static_cast<int>(msg.size()));
      // With the message on neither page, step stays 0 and no key is typed that could dismiss it
      // too early.
      if (onshown != msg && onhidden != msg) return true;
      shown = onshown;
      hidden = onhidden;
      pc::CrtPushKey(' ');
    } else {
      pc::CrtPushKey('q');
    }
    step++;
    return true;
  });
  playlocal();
  EXPECT_EQ(shown, msg) << "the catch message is not on the page being shown";
  EXPECT_EQ(game.carried, 0);
  EXPECT_EQ(game.numcats, 50);  // caught: all cats placed anew
}

TEST_F(PlayView, ThePointingDeviceMovesTheMouseThroughTheMouseDriver) {
  pc::MouseDrvInstall(true);
  MousePlayStart();
  // SetUp wired the screen before the driver was installed, so it is wired again here, and the
  // fixed time left has to follow once more.
  wirelocalscreen();
  lscreen.timeleft = [] { return 42; };
  game.callername = "POINTER";
  game.newplayer = true;
  playerrec& p = game.player;
  p.x = p.y = 50;
  p.homex = p.homey = 60;
  game.roster.slots[0] = p;
  game.roster.numslots = 1;
  static int step;
  step = 0;
  pc::IdleAddPoller([] {
    if (!pc::crt.keys.empty()) return true;
    switch (step++) {
      case 0:
        pc::MouseDrvMotion(30, 0);
        break;  // 16 pixels right at 15 mickeys per 8 pixels
      case 1:
        pc::MouseDrvMotion(0, -30);
        break;  // up
      case 2:
        pc::MouseDrvMotion(10, 0);
        break;  // 5 pixels: no movement yet
      case 3:
        // Motion adds up within one wait: 10 - 30 = -20 mickeys, or about 11 pixels left, which is
        // enough for a step. The mouse thus goes from x 50 to 51 and back, and ends facing left.
        pc::MouseDrvMotion(-30, 0);
        break;  // 11 pixels left of where the wait began
      default:
        pc::CrtPushKey('q');
    }
    return true;
  });
  playlocal();
  EXPECT_EQ(game.posx, 50);
  EXPECT_EQ(game.posy, 49);
  EXPECT_EQ(game.facing, 3);
  pc::MouseDrvInstall(false);
}

TEST_F(PlayView, WithoutAMouseDriverThePointerIsNoMovement) {
  pc::MouseDrvInstall(false);
  wirelocalscreen();
  lscreen.timeleft = [] { return 42; };
  game.callername = "NOMOUSE";
  game.newplayer = true;
  game.player.x = game.player.y = 50;
  game.player.homex = game.player.homey = 60;
  static int step;
  step = 0;
  pc::IdleAddPoller([] {
    if (!pc::crt.keys.empty()) return true;
    if (step++ == 20) pc::CrtPushKey('q');
    return true;
  });
  playlocal();
  EXPECT_EQ(game.posx, 50);
  EXPECT_EQ(game.posy, 50);
  // Shows that play really sat through the idle polls before 'q', instead of ending early with the
  // position untouched.
  EXPECT_GE(step, 20);
}

}  // namespace

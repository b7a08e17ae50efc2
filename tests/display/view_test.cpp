/*
 * Checks the maze view, panel, mini-map and top line by what ends up on the screen. The fixture
 * starts graphics on a scratch copy of the game data and loads the sprites; a test then fills the
 * shared game and view state, calls a drawing routine, and compares the screen with a picture
 * composed by hand, with text read back, or with single pixels. Routines for one part draw on the
 * active page, so tests select a page before they call them or let a full redraw leave one active.
 * drawview chooses its own page and shows it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "display/displaytest.h"
#include "pc/host/screenimage.h"

namespace {

using qbxtest::picture;

class MazeView : public ::testing::Test {
 protected:
  // The game data is copied before loadsprites, which reads the .BIT files from the scratch
  // directory.
  void SetUp() override {
    qbxtest::ResetDisplayWorld();
    qbxtest::CopyGameData(dir.path());
    GraphStart();
    loadsprites();
  }
  void TearDown() override {
    releasesprites();
    pc::CloseGraph();
    pc::SystemReset();
  }
  // A maze whose walls depend on the cell, so every box is different.
  static void PatternMaze() {
    // The values stay within 0 to 15 and carry wall flags alone, which is what WallBox can draw. A
    // step right adds 7 and a step down adds 3, modulo 16, so neighbours differ: (1,1) gives 10,
    // (2,1) gives 1 and (1,2) gives 13.
    for (int x = 1; x <= MAZE_W; x++)
      for (int y = 1; y <= MAZE_H; y++) SetCell(game.mapgrid.data(), x, y, static_cast<uint8_t>((x * 7 + y * 3) % 16));
  }
  // The expected box of a cell with only walls (or nothing).
  static void WallBox(picture& p, int a, int b, uint8_t flags) {
    // Boxes are 35 x 21 pixels, and a and b count from 1: box (2, 3) runs from (36, 43) to (70,
    // 63). The walls lie on the box's own outer lines, so they have to be painted after the floor.
    int l = (a - 1) * 35 + 1, t = (b - 1) * 21 + 1;
    p.box(l, t, l + 34, t + 20, COL_FLOOR);
    if (flags & CELL_WALL_N) p.box(l, t, l + 34, t, 0);
    if (flags & CELL_WALL_S) p.box(l, t + 20, l + 34, t + 20, 0);
    if (flags & CELL_WALL_E) p.box(l + 34, t, l + 34, t + 20, 0);
    if (flags & CELL_WALL_W) p.box(l, t, l, t + 20, 0);
  }
  qbxtest::ScratchDir dir;
};

TEST_F(MazeView, SpritesLoadInTableOrderWithLcatTwice) {
  for (int n = 2; n <= 16; n++) {
    EXPECT_NE(view.sprites[static_cast<size_t>(n)].addr, nullptr) << n;
    std::vector<uint8_t> b = qbxtest::SpriteBlock(n);
    // Four header bytes, then one byte a pixel.
    EXPECT_EQ(b.size(), 4u + static_cast<size_t>(qbxtest::BlockW(b) * qbxtest::BlockH(b))) << n;
  }
  EXPECT_EQ(qbxtest::SpriteBlock(7), qbxtest::SpriteBlock(9));
  EXPECT_NE(qbxtest::SpriteBlock(9), qbxtest::SpriteBlock(10));
  // Each entry holds its own file, byte for byte.
  const char* files[] = {"RMOUSE", "LMOUSE", "UMOUSE", "DMOUSE", "CHEESE", "LCAT", "HOLE", "LCAT",
                         "RCAT",   "GCAT",   "RGCAT",  "WCAT",   "RWCAT",  "BCAT", "RBCAT"};
  // The table is filled from entry 2, so entry n belongs to files[n - 2]: entry 7 is files[5],
  // LCAT.
  for (int n = 2; n <= 16; n++) {
    std::ifstream in(dir.path() / (std::string(files[n - 2]) + ".BIT"), std::ios::binary);
    std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(qbxtest::SpriteBlock(n), want) << n << " " << files[n - 2];
  }
  // Cats and the hole fit a box; the cheese fits it from (14, 8); the mouse from its offsets.
  for (int n : {8, 9, 10, 11, 12, 13, 14, 15, 16}) {
    EXPECT_LE(qbxtest::BlockW(qbxtest::SpriteBlock(n)), 35) << n;
    EXPECT_LE(qbxtest::BlockH(qbxtest::SpriteBlock(n)), 21) << n;
  }
  // Drawn at (14, 8) in its box, the cheese has 21 x 13 pixels left, enough for its 20 x 12.
  EXPECT_LE(qbxtest::BlockW(qbxtest::SpriteBlock(6)), 35 - 14);
  EXPECT_LE(qbxtest::BlockH(qbxtest::SpriteBlock(6)), 21 - 8);
  // Sideways mice start 5 pixels down in the box, the up and down ones 12 pixels in from the left;
  // anything larger would spill into the next box.
  for (int n : {2, 3}) EXPECT_LE(qbxtest::BlockH(qbxtest::SpriteBlock(n)), 21 - 5) << n;
  for (int n : {4, 5}) EXPECT_LE(qbxtest::BlockW(qbxtest::SpriteBlock(n)), 35 - 12) << n;
}

TEST_F(MazeView, ReleasingReturnsEverySpriteToTheHeap) {
  size_t before = pc::MemAvail();
  releasesprites();
  EXPECT_GT(pc::MemAvail(), before);
  for (int n = 1; n <= 16; n++) EXPECT_EQ(view.sprites[static_cast<size_t>(n)].size, 0) << n;
  releasesprites();  // twice is harmless
}

TEST_F(MazeView, MissingSpriteFileIsARunTimeErrorTwo) {
  // SetUp has loaded the full set already, so the removal is felt by the second loadsprites below.
  // Error 2 is "file not found".
  std::filesystem::remove(dir.path() / "RGCAT.BIT");
  EXPECT_EQ(qbxtest::ExitCodeOf([] { loadsprites(); }), 2);
}

TEST_F(MazeView, OversizedSpriteFileStopsTheProgram) {
  // 70000 is more than a 16-bit size can hold; cut to 16 bits it would pass for 4464 bytes. 201 is
  // the range check error.
  std::string big(70000, '\0');
  pc::DosWriteRecord("HOLE.BIT", reinterpret_cast<const uint8_t*>(big.data()), big.size());
  EXPECT_EQ(qbxtest::ExitCodeOf([] { loadsprites(); }), 201);
}

TEST_F(MazeView, EmptySpriteFileLoadsNoImageAndDrawsNothing) {
  pc::DosWriteRecord("HOLE.BIT", nullptr, 0);
  loadsprites();
  EXPECT_EQ(view.sprites[SPR_HOLE].size, 0);
  EXPECT_EQ(view.sprites[SPR_HOLE].addr, nullptr);
  pc::SetActivePage(0);
  pc::ClearDevice();
  // The cell asks for a hole, but its entry has no image, so the plain floor box is all that is
  // expected.
  drawcell(2, 3, CELL_HOLE, 10, 10);
  picture p;
  WallBox(p, 2, 3, 0);
  EXPECT_EQ(qbxtest::Differences(p, 0, 0, 319, 199), 0);
}

TEST_F(MazeView, CellDrawsFloorHoleCheeseCatThenWallsOnTop) {
  pc::SetActivePage(0);
  pc::ClearDevice();
  // The array counts from 0, so index 4 is cat 5. The last field is the sprite to draw, here 10.
  game.cats[4] = catrec{20, 30, 20, 30, 1, 10};   // cat 5
  game.cats[9] = catrec{20, 30, 20, 30, 2, 11};   // cat 10, same cell: not drawn
  uint8_t flags = CELL_HOLE | CELL_CHEESE | CELL_CAT | CELL_WALL_N | CELL_WALL_E | CELL_WALL_S | CELL_WALL_W;
  // The first two arguments are the box on the screen, the last two the maze cell. The cell
  // decides which cat is drawn: both stand on (20, 30), and the one with the lower index wins.
  drawcell(3, 4, flags, 20, 30);
  picture p;
  int l = 2 * 35 + 1, t = 3 * 21 + 1;
  p.box(l, t, l + 34, t + 20, COL_FLOOR);
  // The overlays follow the order of drawing, as a later image covers an earlier one. The walls
  // come last, or a sprite that reaches the edge of the box would hide them.
  p.overlay(qbxtest::SpriteBlock(8), l, t);
  p.overlay(qbxtest::SpriteBlock(6), l + 14, t + 8);
  p.overlay(qbxtest::SpriteBlock(10), l, t);
  p.box(l, t, l + 34, t, 0);
  p.box(l, t + 20, l + 34, t + 20, 0);
  p.box(l + 34, t, l + 34, t + 20, 0);
  p.box(l, t, l, t + 20, 0);
  EXPECT_EQ(qbxtest::Differences(p, 0, 0, 319, 199), 0);
  // All three images show somewhere in the box.
  auto shows = [&](int n, int ox, int oy) {
    std::vector<uint8_t> b = qbxtest::SpriteBlock(n);
    for (int y = 1; y < qbxtest::BlockH(b) && oy + y < 20; y++)
      for (int x = 1; x < qbxtest::BlockW(b) && ox + x < 34; x++)
        if (qbxtest::BlockAt(b, x, y) && pc::GetPixel(l + ox + x, t + oy + y) == qbxtest::BlockAt(b, x, y) &&
            qbxtest::BlockAt(b, x, y) != COL_FLOOR)
          return true;
    return false;
  };
  EXPECT_TRUE(shows(8, 0, 0));
  EXPECT_TRUE(shows(6, 14, 8));
  EXPECT_TRUE(shows(10, 0, 0));
}

TEST_F(MazeView, CellWithoutFlagsIsAPlainFloorBox) {
  pc::SetActivePage(0);
  pc::ClearDevice();
  drawcell(1, 2, 0, 0, 0);
  picture p;
  WallBox(p, 1, 2, 0);
  EXPECT_EQ(qbxtest::Differences(p, 0, 0, 319, 199), 0);
}

TEST_F(MazeView, FullViewInTheMiddleShowsFortyNineBoxesAndTheMouse) {
  PatternMaze();
  game.posx = 88, game.posy = 75, game.facing = SPR_RMOUSE;
  int drawn = game.page;
  drawview();
  // The view begins three cells left of and above the mouse: 88 - 3 = 85 and 75 - 3 = 72.
  EXPECT_EQ(game.viewx, 85);
  EXPECT_EQ(game.viewy, 72);
  // The page just drawn is shown, and game.page moves on to the other one for the next full
  // redraw.
  EXPECT_EQ(pc::bgi.visualpage, drawn);
  EXPECT_EQ(game.page, 1 - drawn);
  picture p;
  // Offsets -3 to 3 become box columns 1 to 7 and rows 2 to 8. Row 2 begins at y = 22, which
  // leaves the lines above for the text, and the last box ends at (245, 168); hence the area
  // compared below.
  for (int i = -3; i <= 3; i++)
    for (int j = -3; j <= 3; j++) WallBox(p, i + 4, j + 5, GetCell(game.mapgrid.data(), 88 + i, 75 + j));
  p.overlay(qbxtest::SpriteBlock(SPR_RMOUSE), 108, 90);
  EXPECT_EQ(qbxtest::Differences(p, 1, 22, 245, 168), 0);
}

TEST_F(MazeView, FullViewAtTheCornerShowsPlainBoxesOutsideTheMaze) {
  PatternMaze();
  // The hole is put far away, as its colour would otherwise break the pattern expected of the
  // mini-map.
  game.posx = 1, game.posy = 1, game.homex = 50, game.homey = 50;
  drawview();
  picture p;
  for (int i = -3; i <= 3; i++)
    for (int j = -3; j <= 3; j++) {
      int x = 1 + i, y = 1 + j;
      // The grid is read after InMaze has agreed; for a cell outside there is nothing to read, and
      // the box is bare floor.
      WallBox(p, i + 4, j + 5, InMaze(x, y) ? GetCell(game.mapgrid.data(), x, y) : 0);
    }
  p.overlay(qbxtest::SpriteBlock(game.facing), 108, 90);
  EXPECT_EQ(qbxtest::Differences(p, 1, 22, 245, 168), 0);
  // The mini-map: colour 29 left of column 1 and above row 1.
  for (int i = -15; i <= 15; i++)
    for (int j = -15; j <= 15; j++) {
      // The centre pixel is the mouse, which has a colour of its own.
      if (i == 0 && j == 0) continue;
      bool outside = 1 + i < 1 || 1 + j < 1;
      EXPECT_EQ(pc::GetPixel(286 + i, 112 + j), outside ? COL_MINI_OUTSIDE : COL_WHITE) << i << "," << j;
    }
}

TEST_F(MazeView, MouseSpriteSitsWhereItsFacingSays) {
  // The middle box, column 4 and row 5, begins at (106, 85). Sideways mice stand at offset (2, 5)
  // in it, the other two at (12, 0).
  struct Case {
    uint8_t facing;
    int x, y;
  } cases[] = {{SPR_RMOUSE, 108, 90}, {SPR_LMOUSE, 108, 90}, {SPR_UMOUSE, 118, 85}, {SPR_DMOUSE, 118, 85}};
  for (const Case& c : cases) {
    pc::SetActivePage(0);
    pc::ClearDevice();
    // With the view starting at cell 37, a mouse at 40 falls in the middle box.
    game.posx = 40, game.posy = 40, game.viewx = 37, game.viewy = 37, game.facing = c.facing;
    drawmouse();
    picture p;
    p.overlay(qbxtest::SpriteBlock(c.facing), c.x, c.y);
    EXPECT_EQ(qbxtest::Differences(p, 0, 0, 319, 199), 0) << int(c.facing);
  }
  // Off the centre: one box right and one down moves it by 35 and 21.
  pc::ClearDevice();
  // The view's origin stays at 37 while the mouse moves, so the sprite leaves the centre.
  game.posx = 41, game.posy = 41, game.facing = SPR_UMOUSE;
  drawmouse();
  picture p;
  p.overlay(qbxtest::SpriteBlock(SPR_UMOUSE), 118 + 35, 85 + 21);
  EXPECT_EQ(qbxtest::Differences(p, 0, 0, 319, 199), 0);
}

TEST_F(MazeView, PanelShowsTheCountsAndTheLegend) {
  game.posx = 120, game.posy = 7, game.cheeseleft = 987, game.stored = 42, game.carried = 3, game.safeturns = 0;
  // The panel shows five less than this function returns: 25 appears as 20.
  view.timeleft = [] { return 25; };
  drawview();
  EXPECT_EQ(qbxtest::ReadText(256, 5, 8), "In maze:");
  EXPECT_EQ(qbxtest::ReadText(256, 14, 3), "987");
  EXPECT_EQ(qbxtest::ReadText(256, 36, 5), "X=120");
  EXPECT_EQ(qbxtest::ReadText(256, 44, 3), "Y=7");
  EXPECT_EQ(qbxtest::ReadText(256, 53, 3), "0__");
  EXPECT_EQ(qbxtest::ReadText(256, 62, 5), "Time:");
  EXPECT_EQ(qbxtest::ReadText(256, 71, 2), "20");
  EXPECT_EQ(qbxtest::ReadText(10, 2, 16), "Cheese stored:42");
  EXPECT_EQ(qbxtest::ReadText(150, 2, 9), "Carried:3");
  const char* legend[] = {"Move:", "Arrows", "  or", "Mouse", "? Rank", "Q Quit", "Z Die"};
  int ys[] = {130, 139, 148, 157, 167, 176, 184};
  // The words are padded to six characters, so the check also covers the blanks after a short one.
  for (int i = 0; i < 7; i++) EXPECT_EQ(qbxtest::ReadText(256, ys[i], 6), (std::string(legend[i]) + "      ").substr(0, 6));
}

TEST_F(MazeView, PanelUpdateRewritesTheChangingCountsOnly) {
  game.posx = 100, game.posy = 100, game.cheeseleft = 1000, game.stored = 9, game.carried = 10, game.safeturns = 30;
  view.timeleft = [] { return 60; };
  drawview();
  // Several counts lose a digit here, as 1000 becomes 999 and 10 becomes 0. The blanks at the end
  // of the expected texts prove that no old digit is left behind.
  game.cheeseleft = 999, game.stored = 19, game.carried = 0, game.safeturns = 7, game.posx = 101;
  view.timeleft = [] { return 14; };
  // Draws on the page that drawview left active, which is also the one shown.
  drawpanel();
  EXPECT_EQ(qbxtest::ReadText(256, 14, 4), "999 ");
  EXPECT_EQ(qbxtest::ReadText(10, 2, 16), "Cheese stored:19");
  EXPECT_EQ(qbxtest::ReadText(150, 2, 10), "Carried:0 ");
  EXPECT_EQ(qbxtest::ReadText(256, 36, 5), "X=101");
  EXPECT_EQ(qbxtest::ReadText(256, 53, 4), "7__ ");
  EXPECT_EQ(qbxtest::ReadText(256, 71, 2), "9 ");
  EXPECT_EQ(qbxtest::ReadText(256, 184, 5), "Z Die");  // the legend stays
}

TEST_F(MazeView, MiniMapColoursMouseHomeOutsideSeenAndUnseen) {
  game.posx = 170, game.posy = 100, game.homex = 172, game.homey = 98;
  SetCell(game.mapgrid.data(), 168, 101, CELL_SEEN);
  // The mouse's cell and the hole's are marked as seen too, to show that their own colours win
  // over the black of a seen cell.
  SetCell(game.mapgrid.data(), 170, 100, CELL_SEEN);
  SetCell(game.mapgrid.data(), 172, 98, CELL_SEEN);
  pc::SetActivePage(0);
  drawmini();
  // One pixel stands for one cell, with the mouse at (286, 112). The hole is two cells right and
  // two up, which gives (288, 110).
  EXPECT_EQ(pc::GetPixel(286, 112), COL_MINI_MOUSE);
  EXPECT_EQ(pc::GetPixel(288, 110), COL_MINI_HOME);
  EXPECT_EQ(pc::GetPixel(284, 113), COL_BLACK);
  EXPECT_EQ(pc::GetPixel(285, 113), COL_WHITE);
  EXPECT_EQ(pc::GetPixel(286 + 5, 112), COL_WHITE);       // column 175
  EXPECT_EQ(pc::GetPixel(286 + 6, 112), COL_MINI_OUTSIDE); // column 176
  EXPECT_EQ(pc::GetPixel(286 + 15, 112 - 15), COL_MINI_OUTSIDE);
  EXPECT_EQ(pc::GetPixel(286 - 16, 112), 0);  // nothing drawn beyond 31 x 31
  // The hole wins over the outside rule.
  game.homex = 180, game.homey = 100;
  drawmini();
  EXPECT_EQ(pc::GetPixel(296, 112), COL_MINI_HOME);
}

TEST_F(MazeView, MiniMapCentreIsTheMouseEvenOnItsOwnHole) {
  game.posx = 60, game.posy = 60, game.homex = 60, game.homey = 60;
  pc::SetActivePage(0);
  drawmini();
  EXPECT_EQ(pc::GetPixel(286, 112), COL_MINI_MOUSE);
  for (int i = -15; i <= 15; i++)
    for (int j = -15; j <= 15; j++)
      if (i || j) {
        EXPECT_EQ(pc::GetPixel(286 + i, 112 + j), COL_WHITE) << i << "," << j;
      }
}

// The panel's black fills cover exactly their rectangles: on a screen painted in
// colour 5 every pixel of a fill that is not white text turns black, and the
// pixels around it keep colour 5.
TEST_F(MazeView, PanelFillsBlackOutExactlyTheirRectangles) {
  struct rect {
    int x1, y1, x2, y2;
  };
  // The two cases differ in one rectangle: the update clears the stored line from x = 110 instead
  // of 10, so whatever stands left of that remains.
  struct Case {
    const char* what;
    void (*draw)();
    std::vector<rect> fills;
  } cases[] = {
      {"full redraw", [] { drawview(); }, {{256, 5, 319, 80}, {10, 2, 140, 10}, {150, 2, 230, 10}}},
      {"panel update", [] { drawpanel(); }, {{256, 5, 319, 80}, {110, 2, 140, 10}, {150, 2, 230, 10}}},
  };
  for (const Case& c : cases) {
    game.posx = 90, game.posy = 90, game.cheeseleft = 500, game.stored = 7, game.carried = 2, game.safeturns = 3;
    view.timeleft = [] { return 30; };
    // Both pages are painted, so the background is colour 5 whichever page the case draws on.
    for (int pg = 0; pg < 2; pg++) {
      pc::SetActivePage(pg);
      pc::SetFillStyle(pc::SolidFill, 5);
      pc::Bar(0, 0, 319, 199);
    }
    pc::SetActivePage(1 - game.page);  // where a turn draws; a full redraw ends on its page too
    c.draw();
    auto inside = [&](int x, int y) {
      for (const rect& r : c.fills)
        if (x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2) return true;
      return false;
    };
    // The top line and the panel column: everything there is a fill, text, or untouched.
    int black = 0;
    for (int y = 0; y <= 21; y++)
      for (int x = 0; x < 320; x++) {
        int px = pc::GetPixel(x, y);
        // White is taken for text and skipped, inside a fill or not.
        if (px == COL_WHITE) continue;
        if (inside(x, y)) {
          EXPECT_EQ(px, 0) << c.what << " " << x << "," << y;
          black++;
        } else {
          EXPECT_EQ(px, 5) << c.what << " " << x << "," << y;
        }
      }
    // Kept clear of the other drawings: the view ends at column 245 and the mini-map begins at row
    // 112 - 15 = 97.
    for (int y = 22; y <= 84; y++)
      for (int x = 250; x < 320; x++) {
        int px = pc::GetPixel(x, y);
        if (px == COL_WHITE) continue;
        EXPECT_EQ(px, inside(x, y) ? 0 : 5) << c.what << " " << x << "," << y;
      }
    // A fill painted white would be skipped as text above; the count makes sure that black was
    // really there.
    EXPECT_GT(black, 1000) << c.what;
  }
}

TEST_F(MazeView, LaterTurnsDrawOnTheShownPage) {
  game.posx = 50, game.posy = 50;
  drawview();
  // Drawing goes on where the player looks, so a small update needs no page change.
  EXPECT_EQ(pc::bgi.activepage, pc::bgi.visualpage);
  int shown = pc::bgi.visualpage;
  drawview();
  EXPECT_NE(pc::bgi.visualpage, shown);  // the next full redraw was drawn on the other page
  EXPECT_EQ(pc::bgi.activepage, pc::bgi.visualpage);
}

TEST_F(MazeView, FullViewPictureIsWrittenForTheReadme) {
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) {
      uint8_t v = 0;
      // The first pass sets north and west walls alone. East and south walls are taken from the
      // neighbours in the second pass, which needs the cells to the right and below to be
      // complete.
      if (y == 1 || (x * 13 + y * 7) % 5 == 0) v |= CELL_WALL_N;
      if (x == 1 || (x * 11 + y * 3) % 4 == 0) v |= CELL_WALL_W;
      SetCell(game.mapgrid.data(), x, y, v);
    }
  // Walls on both sides, as a maze records them.
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) {
      uint8_t* g = game.mapgrid.data();
      // InMaze is asked first, so a cell beyond the edge is not read; it counts as a wall and
      // closes the border.
      if (!InMaze(x + 1, y) || (GetCell(g, x + 1, y) & CELL_WALL_W)) SetCell(g, x, y, GetCell(g, x, y) | CELL_WALL_E);
      if (!InMaze(x, y + 1) || (GetCell(g, x, y + 1) & CELL_WALL_N)) SetCell(g, x, y, GetCell(g, x, y) | CELL_WALL_S);
    }
  uint8_t* g = game.mapgrid.data();
  game.posx = 30, game.posy = 20, game.homex = 29, game.homey = 21, game.facing = SPR_RMOUSE;
  for (int x = 18; x <= 31; x++)
    for (int y = 14; y <= 22; y++)
      if ((x + y) % 3) SetCell(g, x, y, GetCell(g, x, y) | CELL_SEEN);
  SetCell(g, 29, 21, GetCell(g, 29, 21) | CELL_HOLE | CELL_CHEESE);
  SetCell(g, 32, 18, GetCell(g, 32, 18) | CELL_CHEESE);
  SetCell(g, 28, 18, GetCell(g, 28, 18) | CELL_CHEESE);
  // All four cats are within three cells of the mouse at (30, 20) and so inside the view.
  const catrec cats[] = {{27, 19, 27, 19, 1, 10}, {32, 21, 32, 21, 2, 11}, {31, 17, 31, 17, 3, 14},
                         {29, 22, 29, 22, 4, 15}};
  for (size_t i = 0; i < 4; i++) {
    game.cats[i] = cats[i];
    SetCell(g, cats[i].x, cats[i].y, GetCell(g, cats[i].x, cats[i].y) | CELL_CAT);
  }
  game.cheeseleft = 734, game.stored = 12, game.carried = 4, game.safeturns = 0;
  view.timeleft = [] { return 47; };
  drawview();
  std::string out = std::string(QBX_BINARY_DIR) + "/maze-view.png";
  ASSERT_TRUE(pc::host::SnapScreen(out));
  EXPECT_GT(std::filesystem::file_size(out), 2000u);
  // The same three times the size, for reading the sprites.
  pc::host::screenimage img, big;
  pc::host::RenderScreen(img);
  ASSERT_TRUE(img.graphics);
  big.width = img.width * 3;
  big.height = img.height * 3;
  // Each pixel becomes a 3 x 3 block, since x = 0, 1 and 2 all read source column 0. The colours
  // are appended, so the loops must run row by row.
  for (int y = 0; y < big.height; y++)
    for (int x = 0; x < big.width; x++)
      big.rgb.push_back(img.rgb[static_cast<size_t>(y / 3) * static_cast<size_t>(img.width) + static_cast<size_t>(x / 3)]);
  ASSERT_TRUE(pc::host::WritePng(std::string(QBX_BINARY_DIR) + "/maze-view-3x.png", big));
}

}  // namespace

namespace {

TEST_F(MazeView, TopLineMessageBlacksOutItsAreaAndWritesInWhite) {
  pc::SetActivePage(0);
  pc::SetFillStyle(pc::SolidFill, 9);
  pc::Bar(0, 0, 319, 20);
  drawtopline(250, "CAT GOT YOU!! Press a key or button");
  // Reads the first 30 of the message's 35 characters.
  EXPECT_EQ(qbxtest::ReadText(10, 2, 30), "CAT GOT YOU!! Press a key or b");
  // The first argument is the right edge and belongs to the area: column 250 is black and 251
  // untouched. Row 10 is the last one cleared.
  EXPECT_EQ(pc::GetPixel(250, 10), 0);
  EXPECT_EQ(pc::GetPixel(251, 10), 9);
  EXPECT_EQ(pc::GetPixel(10, 11), 9);
  // Without a text the area is just blacked out. The edge 320 is one past the last column, 319.
  drawtopline(320, nullptr);
  for (int x = 10; x < 320; x += 7) EXPECT_EQ(pc::GetPixel(x, 5), 0) << x;
}

}  // namespace

namespace {

// A program with data directories (the terminal) takes the sprites missing
// from its current directory from the first of them that holds them.
TEST(SpriteSearch, MissingSpritesComeFromTheDataDirectories) {
  qbxtest::ResetDisplayWorld();
  qbxtest::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "share");
  qbxtest::CopyGameData(dir.path() / "share");
  qbxtest::CopyGameData(dir.path());
  // The other sprites remain here, so this is the single one that the data directory has to
  // supply.
  std::filesystem::remove(dir.path() / "RGCAT.BIT");
  GraphStart();
  EXPECT_EQ(qbxtest::ExitCodeOf([] { loadsprites(); }), 2);  // the door: missing is missing
  pc::dos.datadirs = {(dir.path() / "share").string()};
  // -1 means that loadsprites returned without halting.
  EXPECT_EQ(qbxtest::ExitCodeOf([] { loadsprites(); }), -1);
  // The list is global and would change the search in later tests.
  pc::dos.datadirs.clear();
  releasesprites();
  pc::CloseGraph();
  pc::SystemReset();
}

}  // namespace

/*
 * Checks how the maze is built, which cells count as open, how cats are placed on them, and the
 * random numbers behind it all. makemaze fills game.mapgrid and the cheese list from the time of
 * day, so a test sets the manual clock before calling it. placecats then needs a finished grid,
 * whose cells must pass cellopen, and draws from the running random sequence, which a test can fix
 * with RandSeed.
 */
#include "game/maze.h"

#include <gtest/gtest.h>

#include "gametest.h"

namespace {

using gametest::GameTest;

uint8_t at(int x, int y) { return game.mapgrid[CellIndex(x, y)]; }

class MakeMaze : public GameTest {};

TEST_F(MakeMaze, EveryWallIsRecordedOnBothSidesAndTheBorderIsWalled) {
  for (int seed = 0; seed < 3; seed++) {
    // The hundredths alone differ between rounds, which is enough to give another maze.
    pc::ClockSetManual(1, 2, 3, seed);
    makemaze();
    for (int x = 1; x <= MAZE_W; x++)
      for (int y = 1; y <= MAZE_H; y++) {
        const uint8_t v = at(x, y);
        // A shared wall is two different bits in two cells, so each side is reduced to true or
        // false before comparing. The last column has no eastern neighbour to look at.
        if (x < MAZE_W) {
          ASSERT_EQ(!!(v & CELL_WALL_E), !!(at(x + 1, y) & CELL_WALL_W)) << x << "," << y;
        }
        if (y < MAZE_H) {
          ASSERT_EQ(!!(v & CELL_WALL_S), !!(at(x, y + 1) & CELL_WALL_N)) << x << "," << y;
        }
        if (x == 1) {
          ASSERT_TRUE(v & CELL_WALL_W);
        }
        if (x == MAZE_W) {
          ASSERT_TRUE(v & CELL_WALL_E);
        }
        if (y == 1) {
          ASSERT_TRUE(v & CELL_WALL_N);
        }
        if (y == MAZE_H) {
          ASSERT_TRUE(v & CELL_WALL_S);
        }
      }
  }
}

TEST_F(MakeMaze, CheeseLiesOnlyInCellsWithoutTwoOppositeWalls) {
  // A leftover total shows that making a new maze also clears what the caller had stored.
  game.stored = 77;
  makemaze();
  EXPECT_EQ(game.cheeseleft, 1000);
  EXPECT_EQ(game.stored, 0);
  for (const Cheezrec& c : game.cheeselist) {
    ASSERT_TRUE(InMaze(c.x, c.y));
    ASSERT_EQ(c.present, 1);
    const uint8_t v = at(c.x, c.y);
    ASSERT_FALSE((v & CELL_WALL_E) && (v & CELL_WALL_W)) << int(c.x) << "," << int(c.y);
    ASSERT_FALSE((v & CELL_WALL_N) && (v & CELL_WALL_S)) << int(c.x) << "," << int(c.y);
  }
}

// The wall draws are added: a carry can reach 0x10 and 0x20.  Every later
// neighbour clears those bits again, so only the last cell keeps them.
TEST_F(MakeMaze, OnlyTheLastCellKeepsTheCarryOfItsWallSum) {
  int carried = 0;
  // One maze without both walls turns this false for good, while a single carry among the 60 mazes
  // is enough for the other check.
  bool wall_e_and_s = true;
  for (int seed = 0; seed < 60; seed++) {
    pc::ClockSetManual(0, 0, seed / 100, seed % 100);
    makemaze();
    for (int x = 1; x <= MAZE_W; x++)
      for (int y = 1; y <= MAZE_H; y++)
        if (x != MAZE_W || y != MAZE_H) {
          ASSERT_LE(at(x, y), 0x0F) << x << "," << y;
        }
    const uint8_t last = at(MAZE_W, MAZE_H);
    // 0x0F covers the four walls and 0x30 the two carry bits, so 0x3F is the largest value the sum
    // may leave.
    ASSERT_LE(last, 0x3F);
    if (last & 0x30) carried++;
    wall_e_and_s = wall_e_and_s && (last & CELL_WALL_E) && (last & CELL_WALL_S);
  }
  EXPECT_GT(carried, 0) << "no maze out of 60 kept a carry in cell (175,150)";
  EXPECT_TRUE(wall_e_and_s);
}

TEST_F(MakeMaze, DoesNotTouchTheMazeRecordsGrid) {
  // makemaze leaves cells of at most 0x3F, so a cell written here by mistake could not still read
  // 0xAA.
  std::fill_n(game.mazerec, GRID_BYTES, 0xAA);
  makemaze();
  for (size_t i = 0; i < GRID_BYTES; i++) ASSERT_EQ(game.mazerec[i], 0xAA);
}

TEST_F(MakeMaze, SameTimeOfDayGivesTheSameMaze) {
  pc::ClockSetManual(5, 6, 7, 8);
  makemaze();
  const gridrec first = game.mapgrid;
  // A step of one hundredth must change the maze; without this check a generator that ignored the
  // clock would pass.
  pc::ClockSetManual(5, 6, 7, 9);
  makemaze();
  EXPECT_NE(first, game.mapgrid);
  pc::ClockSetManual(5, 6, 7, 8);
  makemaze();
  EXPECT_EQ(first, game.mapgrid);
}

class CellOpen : public GameTest {};

// North and east walls leave a cell open, but adding a west wall closes it because east and west
// now face each other. A ghost ignores walls, yet a cat in the cell stops it too. Cheese, holes
// and seen marks have no say.
TEST_F(CellOpen, DecidesByOppositeWallsCatsAndGhosts) {
  struct row {
    uint8_t v;
    bool ghost, open;
  } rows[] = {
      {0, false, true},
      {CELL_WALL_N | CELL_WALL_E, false, true},
      {CELL_WALL_N | CELL_WALL_E | CELL_WALL_W, false, false},
      {CELL_WALL_E | CELL_WALL_W, false, false},
      {CELL_WALL_N | CELL_WALL_S, false, false},
      {0x0F, false, false},
      {0x0F, true, true},
      {CELL_CAT, false, false},
      {CELL_CAT, true, false},
      {CELL_CAT | 0x0F, true, false},
      {CELL_CHEESE | CELL_HOLE | CELL_SEEN, false, true},
  };
  for (const row& r : rows) {
    game.mapgrid[CellIndex(7, 9)] = r.v;
    EXPECT_EQ(cellopen(7, 9, r.ghost), r.open) << "cell " << int(r.v) << " ghost " << r.ghost;
  }
}

// Cells run from 1 to 175 and 1 to 150, so these are the first ones past each border. The ghost
// flag rules out walls as the reason for the refusal.
TEST_F(CellOpen, ACellOutsideTheMazeIsNeverOpenEvenForAGhost) {
  EXPECT_FALSE(cellopen(0, 5, true));
  EXPECT_FALSE(cellopen(176, 5, true));
  EXPECT_FALSE(cellopen(5, 0, true));
  EXPECT_FALSE(cellopen(5, 151, true));
}

class PlaceCats : public GameTest {};

TEST_F(PlaceCats, FiftyCatsOnOpenCellsWithoutMarkingThem) {
  makemaze();
  const gridrec before = game.mapgrid;
  // The marker value shows that placecats leaves the sprite alone.
  for (catrec& c : game.cats) c.sprite = 99;
  placecats();
  EXPECT_EQ(game.numcats, 50);
  int kinds[5] = {};
  for (const catrec& c : game.cats) {
    ASSERT_TRUE(cellopen(c.x, c.y, false));
    ASSERT_EQ(c.lastx, c.x);
    ASSERT_EQ(c.lasty, c.y);
    ASSERT_GE(c.kind, 1);
    ASSERT_LE(c.kind, 4);
    ASSERT_EQ(c.sprite, 99);
    kinds[c.kind]++;
  }
  EXPECT_EQ(before, game.mapgrid);
  // With four equally likely kinds, 50 draws miss a given one with a chance of 0.75^50, less than
  // one in a million.
  for (int k = 1; k <= 4; k++) EXPECT_GT(kinds[k], 0);
}

TEST_F(PlaceCats, AGridWithoutAnOpenCellStillEnds) {
  game.mapgrid.fill(0x0F);
  // A single wall leaves this the one open cell, so all the cats must share it: placing a cat does
  // not close its cell to the next.
  game.mapgrid[CellIndex(100, 20)] = CELL_WALL_N;
  placecats();
  for (const catrec& c : game.cats) {
    ASSERT_EQ(c.x, 100);
    ASSERT_EQ(c.y, 20);
  }
  // With no open cell at all, the cats still need valid coordinates and end up in cell (1,1).
  game.mapgrid.fill(0x0F);
  placecats();
  EXPECT_EQ(game.cats[0].x, 1);
  EXPECT_EQ(game.cats[0].y, 1);
}

TEST(Random, StaysInRangeWithRoughlyEqualChances) {
  pc::RandSeed(12345);
  int counts[7] = {};
  for (int i = 0; i < 70000; i++) {
    uint32_t v = pc::random(7);
    ASSERT_LT(v, 7u);
    counts[v]++;
  }
  // 70000 draws over seven values average 10000 each, with a standard deviation of about 93, so
  // 500 leaves ample room.
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);
  // A bound of zero must give 0 instead of dividing by it.
  EXPECT_EQ(pc::random(0), 0u);
  EXPECT_EQ(pc::random(1), 0u);
}

}  // namespace

namespace {

// The cats' cells and kinds come from the sequence in the order x, y, kind
// for cat 1, then cat 2, ...; on an open field every first draw is open.
TEST_F(PlaceCats, EachCatDrawsItsXThenItsYThenItsKind) {
  gametest::OpenField(game.mapgrid.data());
  pc::RandSeed(777);
  catrec want[50];
  for (catrec& c : want) {
    // random(175) gives 0 to 174, so adding 1 gives columns 1 to 175. The loop makes 150 draws in
    // all, three for each cat, and a change in their order would shift the later cats as well.
    c.x = c.lastx = uint8_t(pc::random(175) + 1);
    c.y = c.lasty = uint8_t(pc::random(150) + 1);
    c.kind = uint8_t(pc::random(4) + 1);
  }
  // The same seed rewinds the sequence, so placecats draws the numbers just recorded.
  pc::RandSeed(777);
  placecats();
  for (int i = 0; i < 50; i++) {
    EXPECT_EQ(game.cats[i].x, want[i].x) << i;
    EXPECT_EQ(game.cats[i].y, want[i].y) << i;
    EXPECT_EQ(game.cats[i].kind, want[i].kind) << i;
  }
}

}  // namespace

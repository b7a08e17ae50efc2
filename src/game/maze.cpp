/*
 * Draws a wall grid into game.mapgrid, scatters the cheese and places the cats, using cellopen as
 * the common test for a usable cell. A wall between two cells is stored in both, and the cell
 * drawn later decides it for the pair. Cheese and cats are entered in their lists only; their
 * marks in the grid are set during play.
 */
#include "game/maze.h"

#include "game/gamestate.h"
#include "pc/random.h"

namespace {
int rnd(int n) { return static_cast<int>(pc::random(static_cast<uint32_t>(n))); }

uint8_t& cell(int x, int y) { return game.mapgrid[CellIndex(x, y)]; }
}  // namespace

bool cellopen(int x, int y, bool ghost) {
  if (!InMaze(x, y)) return false;
  const uint8_t v = GetCell(game.mapgrid.data(), x, y);
  // Two opposite walls close a cell, while a corner such as north plus west stays open. With ghost
  // the walls no longer matter, but a cat still blocks.
  bool open = true;
  if (v & CELL_CAT) open = false;
  if ((v & CELL_WALL_E) && (v & CELL_WALL_W)) open = false;
  if ((v & CELL_WALL_N) && (v & CELL_WALL_S)) open = false;
  if (ghost && !(v & CELL_CAT)) open = true;
  return open;
}

void makemaze() {
  pc::randomize();
  for (int x = 1; x <= MAZE_W; x++) {
    for (int y = 1; y <= MAZE_H; y++) {
      int count = 1;
      // One cell in five gets a single draw. The others get 0 to 4: a = 0 with b = 2 gives 0, a =
      // 2 with b = 0 gives 4.
      if (rnd(5) != 0) {
        const int a = rnd(3);
        const int b = rnd(3);
        count = a + 2 - b;
      }
      // The powers are added, so two equal draws carry into the next bit.
      int v = 0;
      for (int k = 0; k < count; k++) v += 1 << rnd(4);
      if (x == 1) v |= CELL_WALL_W;
      if (x == MAZE_W) v |= CELL_WALL_E;
      if (y == 1) v |= CELL_WALL_N;
      if (y == MAZE_H) v |= CELL_WALL_S;
      cell(x, y) = static_cast<uint8_t>(v);
      if (x > 1) {
        uint8_t& w = cell(x - 1, y);
        // The mask drops the old east wall and also any carry above the wall bits. The cell at
        // (175, 150) has no later neighbour to do this, so it alone can keep such a bit.
        w &= 0x0D;
        if (v & CELL_WALL_W) w |= CELL_WALL_E;
      }
      if (x < MAZE_W) {
        uint8_t& e = cell(x + 1, y);
        e &= 0x07;
        if (v & CELL_WALL_E) e |= CELL_WALL_W;
      }
      if (y > 1) {
        uint8_t& n = cell(x, y - 1);
        n &= 0x0B;
        if (v & CELL_WALL_N) n |= CELL_WALL_S;
      }
      if (y < MAZE_H) {
        uint8_t& s = cell(x, y + 1);
        s &= 0x0E;
        if (v & CELL_WALL_S) s |= CELL_WALL_N;
      }
    }
  }
  int i = 1;
  while (i <= NUM_CHEESE) {
    int x, y;
    do {
      x = rnd(MAZE_W) + 1;
      y = rnd(MAZE_H) + 1;
    } while (!cellopen(x, y, false));
    // The entry number stays the same here, so the entry is drawn again.
    if (cell(x, y) & CELL_CHEESE) continue;
    game.cheeselist[i - 1] = Cheezrec{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 1};
    i++;
  }
  game.cheeseleft = NUM_CHEESE;
  game.stored = 0;
}

// A random open cell for a cat.  A damaged map may have no open cell at all;
// after many misses the first open cell in grid order is taken, else (1, 1).
static void opencell(int& x, int& y) {
  for (int tries = 0; tries < 100000; tries++) {
    x = rnd(MAZE_W) + 1;
    y = rnd(MAZE_H) + 1;
    if (cellopen(x, y, false)) return;
  }
  for (x = 1; x <= MAZE_W; x++)
    for (y = 1; y <= MAZE_H; y++)
      if (cellopen(x, y, false)) return;
  x = 1;
  y = 1;
}

void placecats() {
  for (int i = 1; i <= NUM_CATS; i++) {
    int x, y;
    opencell(x, y);
    catrec& c = game.cats[i - 1];
    // The last position must match, since movecats starts its step from there. CELL_CAT is left to
    // movecats too.
    c.x = c.lastx = static_cast<uint8_t>(x);
    c.y = c.lasty = static_cast<uint8_t>(y);
    c.kind = static_cast<uint8_t>(rnd(4) + 1);
  }
  game.numcats = NUM_CATS;
}

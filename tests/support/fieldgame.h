// A game made by hand for the end-to-end tests: an open field (walls only at
// the maze's border), `left` pieces of cheese, the first at (11, 10); MARY
// JONES in slot 1, and JOHN SMITH in slot 2 at (10, 10) with his hole at
// (12, 10) and 5 pieces stored; "Nobody" won the last game.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "game/gamestate.h"

namespace qbxtest {

inline void WriteFieldGame(const std::filesystem::path& dir, int left) {
  std::vector<uint8_t> rec(MAZEREC_SIZE, 0);
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) {
      uint8_t v = 0;
      if (y == 1) v |= CELL_WALL_N;
      if (y == MAZE_H) v |= CELL_WALL_S;
      if (x == 1) v |= CELL_WALL_W;
      if (x == MAZE_W) v |= CELL_WALL_E;
      rec[CellIndex(x, y)] = v;
    }
  rec[CHEESE_OFFSET] = uint8_t(left & 0xFF);
  rec[CHEESE_OFFSET + 1] = uint8_t(left >> 8);
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  for (int i = 0; i < NUM_CHEESE; i++)
    cheese[size_t(i)] = Cheezrec{uint8_t(100 + i % 70), uint8_t(100 + i / 70 % 50), uint8_t(i < left ? 1 : 0)};
  cheese[0] = Cheezrec{11, 10, 1};
  StoreCheese(cheese, rec.data() + CHEESELIST_OFFSET);
  slistrec sl;
  sl.winners[0].set("Nobody");
  sl.numwinners = 1;
  StoreSlist(sl, rec.data() + SLIST_OFFSET);
  std::ofstream(dir / "QBXMAZE.DAT", std::ios::binary).write(reinterpret_cast<const char*>(rec.data()), long(rec.size()));
  rosterrec r;
  for (playerrec& p : r.slots) p.name.set("NOPLAYER");
  r.slots[0].name.set("MARY JONES");
  r.slots[0].homex = 60;
  r.slots[0].homey = 60;
  r.slots[0].stored = 9;
  playerrec& me = r.slots[1];
  me.x = 10;
  me.y = 10;
  me.homex = 12;
  me.homey = 10;
  me.stored = 5;
  me.name.set("JOHN SMITH");
  r.numslots = 2;
  std::vector<uint8_t> users(ROSTER_SIZE);
  StoreRoster(r, users.data());
  std::ofstream(dir / "QBXUSERS.DAT", std::ios::binary).write(reinterpret_cast<const char*>(users.data()), long(users.size()));
}

}  // namespace qbxtest

// Shared set-up for the game's tests: a fresh game state with a maze record
// on the heap, in a scratch directory, with the manual clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/gamestate.h"
#include "game/localscreen.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/random.h"
#include "pc/system.h"
#include "support/halting.h"

namespace gametest {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// An open field: no walls but the border.
inline void OpenField(uint8_t* grid) {
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) {
      uint8_t v = 0;
      if (x == 1) v |= CELL_WALL_W;
      if (x == MAZE_W) v |= CELL_WALL_E;
      if (y == 1) v |= CELL_WALL_N;
      if (y == MAZE_H) v |= CELL_WALL_S;
      grid[CellIndex(x, y)] = v;
    }
}

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SystemReset();
    pc::CrtReset();
    pc::IdleReset();
    pc::HeapInit(600000);
    pc::ClockSetManual(10, 20, 30, 40);
    GameStateReset();
    LocalScreenReset();
    rec_ = static_cast<uint8_t*>(pc::GetMem(MAZEREC_SIZE));
    game.mazerec = rec_;
    std::fill_n(game.mazerec, MAZEREC_SIZE, 0);
  }
  void TearDown() override {
    pc::FreeMem(rec_, MAZEREC_SIZE);
    game.mazerec = nullptr;
    pc::IdleReset();
    pc::ClockSetReal();
  }
  // A second visit in the same test: fresh game state, the same maze record block.
  void KeepMazerecAcrossReset() {
    uint8_t* m = game.mazerec;
    GameStateReset();
    game.mazerec = m;
  }
  qbxtest::ScratchDir dir_;
  uint8_t* rec_ = nullptr;  // the maze record, whatever a test does to the game state
};

}  // namespace gametest

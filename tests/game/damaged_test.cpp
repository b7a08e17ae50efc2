/*
 * Feeds seeded random bytes to the game as its roster, maze and map files, plays a session of
 * random keys on them and then checks positions both in memory and in the saved files. Each of the
 * twelve seeds overwrites the three files first, so no round depends on what an earlier one saved.
 */
#include <gtest/gtest.h>

#include <random>

#include "game/gamefiles.h"
#include "game/maze.h"
#include "game/play.h"
#include "gametest.h"

namespace {

using gametest::GameTest;

// Game files full of noise: play goes on and nothing out of range is saved.
class DamagedFiles : public GameTest {};

TEST_F(DamagedFiles, NoiseInAllThreeFilesNeverLeavesTheMazeOrReachesTheSavedFiles) {
  // Static, because the poller below is a captureless lambda and can reach only variables of
  // static storage.
  static std::mt19937 noise;
  for (unsigned seed = 1; seed <= 12; seed++) {
    noise.seed(seed);
    auto bytes = [](size_t n) {
      std::vector<uint8_t> b(n);
      for (uint8_t& v : b) v = uint8_t(noise());
      return b;
    };
    auto users = bytes(ROSTER_SIZE);
    // The caller is slot 3 (a returning player with a damaged record).
    const std::string me = "NOISY";
    // Slot 3's record starts at 2 * 32 = 64: name length at offset 11, text from 12.
    users[2 * 32 + 11] = uint8_t(me.size());
    std::copy(me.begin(), me.end(), users.begin() + 2 * 32 + 12);
    gametest::WriteBytes("QBXUSERS.DAT", users);
    gametest::WriteBytes("QBXMAZE.DAT", bytes(MAZEREC_SIZE));
    gametest::WriteBytes("NOISY.MAP", bytes(GRID_BYTES));

    uint8_t* rec = game.mazerec;
    GameStateReset();
    LocalScreenReset();
    game.mazerec = rec;
    lscreen.timeleft = [] { return 60; };
    game.callername = me;
    loadroster();
    ASSERT_EQ(game.myslot, 3);
    loadmaze();
    placecats();
    pc::IdleReset();
    static int keys;
    keys = 0;
    pc::IdleAddPoller([] {
      if (!pc::crt.keys.empty()) return true;
      static const uint8_t pick[] = {'2', '4', '6', '8', ' ', 'x'};
      // After 60 random keys only 'q' follows, so that playlocal comes to an end.
      if (keys++ < 60)
        pc::CrtPushKey(pick[noise() % 6]);
      else
        pc::CrtPushKey('q');
      return true;
    });
    playlocal();
    ASSERT_TRUE(InMaze(game.posx, game.posy));
    for (const catrec& c : game.cats) ASSERT_TRUE(InMaze(c.x, c.y));
    saveroster();
    savemaze();

    auto saved = gametest::ReadBytes("QBXUSERS.DAT");
    ASSERT_EQ(saved.size(), ROSTER_SIZE);
    EXPECT_LE(saved[384] | (saved[385] << 8), 12);
    for (int i = 0; i < 12; i++) {
      const uint8_t* p = &saved[size_t(i) * 32];
      const int16_t x = int16_t(p[0] | (p[1] << 8)), y = int16_t(p[2] | (p[3] << 8));
      const int16_t hx = int16_t(p[4] | (p[5] << 8)), hy = int16_t(p[6] | (p[7] << 8));
      // 0 is allowed, as free slots may hold it; the caller's own slot must pass the stricter
      // InMaze below.
      EXPECT_TRUE(x >= 0 && x <= MAZE_W && y >= 0 && y <= MAZE_H) << seed << " slot " << i;
      EXPECT_TRUE(hx >= 0 && hx <= MAZE_W && hy >= 0 && hy <= MAZE_H) << seed << " slot " << i;
      EXPECT_LE(p[10], 10);
    }
    const uint8_t* mine = &saved[2 * 32];
    EXPECT_TRUE(InMaze(int16_t(mine[0] | (mine[1] << 8)), int16_t(mine[2] | (mine[3] << 8))));
    auto maze = gametest::ReadBytes("QBXMAZE.DAT");
    ASSERT_EQ(maze.size(), MAZEREC_SIZE);
    for (int i = 0; i < 1000; i++) {
      // Entries of x, y and present, 3 bytes each, follow the 26250-byte grid and the two-byte
      // cheese count.
      ASSERT_TRUE(InMaze(maze[26252 + i * 3], maze[26252 + i * 3 + 1])) << seed << " entry " << i + 1;
    }
    EXPECT_LE(maze[30010], 12);
  }
}

}  // namespace

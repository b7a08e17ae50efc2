// The remote loop under a hostile terminal: seeded random command blocks
// (codes outside 1..5, payloads with values outside the game, checksums that
// fail some tries) and a hostile end (quit, a block that fails every try, a
// block cut short by a hang-up, or raw garbage and a hang-up).  The loop must
// end, keep every live value in range, take over exactly the commands whose
// values are all inside the game, and save nothing out of range.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "visit/remoteloop.h"
#include "linkfixture.h"
#include "pc/dos.h"

namespace linktest {
namespace {

// What the door should hold after the accepted commands.
struct model {
  int posx = 17, posy = 23, stored = 260, carried = 2, cheeseleft = 700;
  bool givenup = false;
  std::array<Cheezrec, NUM_CHEESE> cheese{};
};

// One step of the terminal's script: a block and its faults.
struct step {
  bytes data;
  faults f;
};

enum class ending { quit, failall, cutshort, garbage };

class remotefuzz : public linkfixture {
 protected:
  void SetUp() override {
    linkfixture::SetUp();
    rec.assign(MAZEREC_SIZE, 0);
    game.mazerec = rec.data();
    game.callername = "JO AN";
    playerrec free;
    free.name.set(FREESLOT);
    game.roster.slots.fill(free);
    game.player.name.set("JO AN");
    game.player.x = 17;
    game.player.y = 23;
    game.player.homex = 100;
    game.player.homey = 101;
    game.player.stored = 260;
    game.player.carried = 2;
    game.roster.slots[0] = game.player;
    game.roster.numslots = 1;
    game.myslot = 1;
    game.cheeseleft = 700;
    for (int i = 0; i < NUM_CHEESE; i++) game.cheeselist[i] = Cheezrec{5, 5, 1};
  }
  void TearDown() override {
    game.mazerec = nullptr;
    linkfixture::TearDown();
  }
  std::vector<uint8_t> rec;
};

// A coordinate that is inside the maze about two times in three.
uint8_t Coord(std::mt19937& rng, int hi) {
  switch (rng() % 6) {
    case 0: return 0;
    case 1: return static_cast<uint8_t>(hi + 1 + rng() % (255 - hi));
    case 2: return static_cast<uint8_t>(hi);
    default: return static_cast<uint8_t>(1 + rng() % hi);
  }
}
// A count that is at most hi about three times in four.
uint16_t Count(std::mt19937& rng, int hi) {
  switch (rng() % 8) {
    case 0: return static_cast<uint16_t>(hi + 1);
    case 1: return static_cast<uint16_t>(rng());
    default: return static_cast<uint16_t>(rng() % (hi + 1));
  }
}
// Faults of a block that still gets through: a damaged checksum or damaged
// data (the door sees a wrong sum either way) on up to four of the first tries.
faults Survivable(std::mt19937& rng) {
  faults f;
  if (rng() % 3 == 0) {
    int bad = static_cast<int>(1 + rng() % 4);
    for (int t = 1; t <= bad; t++) f.badsum.insert(t);
  }
  return f;
}

// Makes the script of one run and the state the door must end in.
std::vector<step> Script(uint32_t seed, int commands, ending end, model& m) {
  std::mt19937 rng(seed);
  std::vector<step> s;
  for (int c = 0; c < commands; c++) {
    uint32_t pick = rng() % 20;
    uint8_t code;
    if (pick < 5) code = CMD_MOVE;
    else if (pick < 10) code = CMD_STATE;
    else if (pick == 10) code = CMD_CHEESE;
    else if (pick == 11) code = CMD_GIVEUP;
    else {
      do code = static_cast<uint8_t>(rng()); while (code >= 1 && code <= 5);
    }
    s.push_back({{code}, Survivable(rng)});
    if (code == CMD_MOVE) {
      uint8_t x = Coord(rng, MAZE_W), y = Coord(rng, MAZE_H);
      s.push_back({{x, y}, Survivable(rng)});
      if (InMaze(x, y)) {
        m.posx = x;
        m.posy = y;
      }
    } else if (code == CMD_STATE) {
      uint8_t x = Coord(rng, MAZE_W), y = Coord(rng, MAZE_H);
      uint16_t stored = Count(rng, NUM_CHEESE), left = Count(rng, NUM_CHEESE);
      uint8_t carried = static_cast<uint8_t>(Count(rng, MAX_CARRIED));
      s.push_back({{x, y, static_cast<uint8_t>(stored & 0xFF), static_cast<uint8_t>(stored >> 8), carried,
                    static_cast<uint8_t>(left & 0xFF), static_cast<uint8_t>(left >> 8)},
                   Survivable(rng)});
      if (InMaze(x, y) && stored <= NUM_CHEESE && left <= NUM_CHEESE && carried <= MAX_CARRIED) {
        m.posx = x;
        m.posy = y;
        m.stored = stored;
        m.carried = carried;
        m.cheeseleft = left;
      }
    } else if (code == CMD_CHEESE) {
      for (int n = 0; n < 10; n++) {
        bytes b;
        for (int k = 0; k < 100; k++) {
          Cheezrec e{Coord(rng, MAZE_W), Coord(rng, MAZE_H), static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 2)};
          b.push_back(e.x);
          b.push_back(e.y);
          b.push_back(e.present);
          if (InMaze(e.x, e.y) && e.present <= 1) m.cheese[n * 100 + k] = e;
        }
        s.push_back({b, Survivable(rng)});
      }
    } else if (code == CMD_GIVEUP) {
      m.givenup = true;
      m.stored = 0;
      m.carried = 0;
    }
  }
  switch (end) {
    case ending::quit:
      s.push_back({{CMD_QUIT}, Survivable(rng)});
      break;
    case ending::failall:
      // A command whose payload never gets through, or a command block that never does.
      if (rng() % 2) {
        s.push_back({{CMD_STATE}, {}});
        s.push_back({{1, 1, 0, 0, 0, 0, 0}, FailAll()});
      } else {
        s.push_back({{CMD_MOVE}, FailAll()});
      }
      break;
    case ending::cutshort: {
      // A block cut off somewhere on the wire: a command, a move, or one of the cheese blocks.
      faults f;
      switch (rng() % 3) {
        case 0:
          f.closeafter = static_cast<int>(rng() % 3);
          s.push_back({{CMD_MOVE}, f});
          break;
        case 1:
          s.push_back({{CMD_MOVE}, {}});
          f.closeafter = static_cast<int>(rng() % 4);
          s.push_back({{9, 9}, f});
          break;
        default: {
          s.push_back({{CMD_CHEESE}, {}});
          const uint32_t cut = rng() % 10;
          for (uint32_t n = 0; n < cut; n++) s.push_back({bytes(300, 0), {}});  // entries x 0: all kept
          f.closeafter = static_cast<int>(rng() % 302);
          s.push_back({bytes(300, 7), f});
          break;
        }
      }
      break;
    }
    case ending::garbage: {
      bytes junk(200 + rng() % 300);
      for (uint8_t& b : junk) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 6 : rng());
      s.push_back({junk, {}});  // sent raw, then the line hangs up
      break;
    }
  }
  return s;
}

void ExpectInRange(const char* where) {
  EXPECT_TRUE(InMaze(game.posx, game.posy)) << where << " at " << game.posx << "," << game.posy;
  EXPECT_LE(game.carried, MAX_CARRIED) << where;
  EXPECT_LE(game.stored, NUM_CHEESE) << where;
  EXPECT_LE(game.cheeseleft, NUM_CHEESE) << where;
  for (int i = 0; i < NUM_CHEESE; i++) {
    const Cheezrec& c = game.cheeselist[i];
    ASSERT_TRUE(InMaze(c.x, c.y) && c.present <= 1) << where << " cheese " << i + 1;
  }
}

// The saved game files as the game's course writes them after the loop.
void ExpectSavedInRange() {
  savemaze();
  saveroster();
  std::vector<uint8_t> users(ROSTER_SIZE), maze(MAZEREC_SIZE);
  pc::DosReadRecord(USERFILE, users.data(), ROSTER_SIZE);
  pc::DosReadRecord(MAZEFILE, maze.data(), MAZEREC_SIZE);
  rosterrec r;
  LoadRoster(users.data(), r);
  for (const playerrec& p : r.slots) {
    if (p.name.str() == FREESLOT && p.x == 0 && p.y == 0) continue;
    EXPECT_TRUE(InMaze(p.x, p.y)) << p.name.str() << " at " << p.x << "," << p.y;
    EXPECT_LE(p.carried, MAX_CARRIED);
    EXPECT_LE(p.stored, NUM_CHEESE);
  }
  EXPECT_LE(maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8), NUM_CHEESE);
  std::array<Cheezrec, NUM_CHEESE> saved{};
  LoadCheese(maze.data() + CHEESELIST_OFFSET, saved);
  for (int i = 0; i < NUM_CHEESE; i++)
    ASSERT_TRUE(InMaze(saved[i].x, saved[i].y) && saved[i].present <= 1) << "saved cheese " << i + 1;
}

TEST_P(remotefuzz, HostileCommandBlocksKeepEveryValueInRange) {
  const ending ends[] = {ending::quit, ending::failall, ending::cutshort, ending::garbage};
  int run = 0;
  for (uint32_t seed = 1; seed <= 16; seed++) {
    const ending end = ends[seed % 4];
    if (run++ > 0) Restart();
    model m;
    m.cheese.fill(Cheezrec{5, 5, 1});
    std::vector<step> script = Script(seed, 40, end, m);
    peer->Run([&](termpeer& p) {
      for (size_t i = 0; i < script.size(); i++) {
        if (end == ending::garbage && i + 1 == script.size()) {
          p.Send(script[i].data);
          p.HangUp();
          return;
        }
        p.SendBlock(script[i].data, script[i].f);
      }
    });
    const int code = qbxtest::ExitCodeOf([] { Remoteloop(); });
    if (code != -1) CloseDoorEnd();  // the halt left the port as it was
    ASSERT_TRUE(peer->Join()) << "seed " << seed << ": " << peer->error;
    SCOPED_TRACE("seed " + std::to_string(seed));

    switch (end) {
      case ending::quit:
        EXPECT_EQ(code, -1);
        EXPECT_FALSE(game.comerror);
        break;
      case ending::failall:
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(game.comerror);
        break;
      case ending::cutshort:
        EXPECT_EQ(code, CARRIER_EXIT);
        break;
      case ending::garbage:
        // The garbage may by chance hold a quit or a failing block; otherwise the hang-up ends it.
        EXPECT_TRUE(code == -1 || code == CARRIER_EXIT) << code;
        break;
    }
    ExpectInRange("live");
    if (end != ending::garbage) {
      // Every command whose values were all in the game was taken, every other one ignored whole.
      EXPECT_EQ(game.posx, m.posx);
      EXPECT_EQ(game.posy, m.posy);
      EXPECT_EQ(game.stored, m.stored);
      EXPECT_EQ(game.carried, m.carried);
      EXPECT_EQ(game.cheeseleft, m.cheeseleft);
      EXPECT_EQ(game.player.name.str(), m.givenup ? "NOPLAYER" : "JO AN");
      for (int i = 0; i < NUM_CHEESE; i++) {
        ASSERT_EQ(game.cheeselist[i].x, m.cheese[i].x) << i;
        ASSERT_EQ(game.cheeselist[i].y, m.cheese[i].y) << i;
        ASSERT_EQ(game.cheeselist[i].present, m.cheese[i].present) << i;
      }
    }
    ExpectSavedInRange();
  }
}

LINK_TEST_DRIVERS(remotefuzz);

}  // namespace
}  // namespace linktest

// The save at the end of a visit on one node: the merging save writes what
// the save of a lone visit always wrote; a missing maze is in the file before
// play; a game reset between admission and play is joined as a new player.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <filesystem>

#include "game/gamefiles.h"
#include "game/ranks.h"
#include "gametest.h"
#include "pc/host/hostfs.h"
#include "pc/host/hostlock.h"

namespace {

using gametest::ReadBytes;
using gametest::WriteBytes;

std::vector<uint8_t> MazeFile(int seed) {
  std::vector<uint8_t> b(MAZEREC_SIZE, 0);
  gametest::OpenField(b.data());
  for (int i = 0; i < NUM_CHEESE; i++) {
    b[CHEESELIST_OFFSET + i * 3] = uint8_t((i * 7 + seed) % 175 + 1);
    b[CHEESELIST_OFFSET + i * 3 + 1] = uint8_t((i * 3 + seed) % 150 + 1);
    b[CHEESELIST_OFFSET + i * 3 + 2] = i % 4 != 0;
  }
  b[CHEESE_OFFSET] = 750 & 0xFF;
  b[CHEESE_OFFSET + 1] = 750 >> 8;
  b[SLIST_OFFSET + 506] = 6;
  std::memcpy(&b[SLIST_OFFSET + 507], "Nobody", 6);
  b[SLIST_OFFSET + 758] = 1;
  return b;
}

std::vector<uint8_t> UsersFile() {
  rosterrec r;
  playerrec free;
  free.name.set(FREESLOT);
  r.slots.fill(free);
  const char* names[] = {"ANN LEE", "BOB KING", "CY DOE"};
  for (int i = 0; i < 3; i++) {
    r.slots[i].name.set(names[i]);
    r.slots[i].x = r.slots[i].homex = int16_t(10 + i);
    r.slots[i].y = r.slots[i].homey = int16_t(20 + i);
    r.slots[i].stored = uint16_t(100 * (i + 1));
  }
  r.slots[1] = free;  // a free slot in the middle
  r.numslots = 3;
  std::vector<uint8_t> b(ROSTER_SIZE);
  StoreRoster(r, b.data());
  return b;
}

class SaveGame : public gametest::GameTest {
 protected:
  // ANN LEE (slot 1) comes back to the game of the two files: admission and the maze.
  void AnnLoadsTheGame() {
    WriteBytes("QBXMAZE.DAT", MazeFile(1));
    WriteBytes("QBXUSERS.DAT", UsersFile());
    KeepMazerecAcrossReset();
    game.callername = "ANN LEE";
    loadroster();
    loadmaze();
  }
  // One visit: admission, the maze, what the caller did, then the save.
  void Visit(const std::string& name, bool giveup, bool merging) {
    KeepMazerecAcrossReset();
    game.callername = name;
    loadroster();
    loadmaze();
    sortranks();
    game.posx = 33;
    game.posy = 44;
    game.stored = uint16_t(game.player.stored + 3);
    game.carried = 2;
    for (int i : {1, 2, 3, 5, 6}) game.cheeselist[i].present = 0;
    game.cheeseleft = uint16_t(game.cheeseleft - 5);
    if (giveup) {
      game.player.name.set(FREESLOT);
      game.stored = game.carried = 0;
    }
    if (merging) {
      savegame(false);
    } else {
      // The save of a lone visit as it has always been.
      savemaze();
      saveroster();
    }
  }
};

TEST_F(SaveGame, OnOneNodeTheMergeWritesWhatALoneVisitWrote) {
  for (const char* name : {"ANN LEE", "CY DOE", "NEW CALLER"})
    for (bool giveup : {false, true}) {
      SCOPED_TRACE(std::string(name) + (giveup ? ", gives up" : ""));
      WriteBytes("QBXMAZE.DAT", MazeFile(1));
      WriteBytes("QBXUSERS.DAT", UsersFile());
      Visit(name, giveup, false);
      const auto lonemaze = ReadBytes("QBXMAZE.DAT"), loneusers = ReadBytes("QBXUSERS.DAT");
      WriteBytes("QBXMAZE.DAT", MazeFile(1));
      WriteBytes("QBXUSERS.DAT", UsersFile());
      Visit(name, giveup, true);
      const auto maze = ReadBytes("QBXMAZE.DAT"), users = ReadBytes("QBXUSERS.DAT");
      ASSERT_EQ(users.size(), loneusers.size());
      // A new caller who gives up at once leaves the free slot they were
      // given as the file had it, instead of a free record with their hole.
      const bool untouched = giveup && std::string(name) == "NEW CALLER";
      for (size_t i = 0; i < users.size(); i++) {
        if (untouched && i >= 32 && i < 64) continue;
        EXPECT_EQ(users[i], loneusers[i]) << "byte " << i;
      }
      if (untouched) {
        EXPECT_TRUE(std::equal(users.begin() + 32, users.begin() + 64, UsersFile().begin() + 32));
        playerrec lone;
        LoadPlayer(loneusers.data() + 32, lone);
        EXPECT_EQ(lone.name.str(), FREESLOT);
      }
      ASSERT_EQ(maze.size(), MAZEREC_SIZE);
      // All of the maze file but the ranking of the current game, which the
      // merging save writes after the visit's own result instead of before.
      EXPECT_TRUE(std::equal(maze.begin(), maze.begin() + SLIST_OFFSET, lonemaze.begin()));
      EXPECT_TRUE(std::equal(maze.begin() + SLIST_OFFSET + 276, maze.end(), lonemaze.begin() + SLIST_OFFSET + 276));
      rosterrec saved;
      LoadRoster(users.data(), saved);
      game.roster = saved;
      sortranks();
      slistrec s;
      LoadSlist(maze.data() + SLIST_OFFSET, s);
      for (int p = 0; p < NUM_SLOTS; p++) {
        EXPECT_EQ(s.ranklist[p].name.str(), game.slist.ranklist[p].name.str()) << p;
        EXPECT_EQ(s.ranklist[p].score, game.slist.ranklist[p].score) << p;
      }
      EXPECT_FALSE(std::filesystem::exists(JOURNALFILE));
    }
}

TEST_F(SaveGame, AMissingMazeIsInTheFileBeforePlaySoEveryNodePlaysIt) {
  game.callername = "ANN LEE";
  loadroster();
  loadmaze();
  ASSERT_EQ(std::filesystem::file_size("QBXMAZE.DAT"), MAZEREC_SIZE);
  const auto cheese = game.cheeselist;
  KeepMazerecAcrossReset();
  game.callername = "BOB KING";
  loadroster();
  loadmaze();
  for (int i = 0; i < NUM_CHEESE; i++) {
    ASSERT_EQ(game.cheeselist[i].x, cheese[i].x) << i;
    ASSERT_EQ(game.cheeselist[i].y, cheese[i].y) << i;
  }
}

TEST_F(SaveGame, AGameResetBetweenAdmissionAndPlayIsJoinedAsANewPlayer) {
  WriteBytes("QBXMAZE.DAT", MazeFile(1));
  WriteBytes("QBXUSERS.DAT", UsersFile());
  game.callername = "CY DOE";
  loadroster();
  EXPECT_EQ(game.myslot, 3);
  EXPECT_FALSE(game.newplayer);
  // Another node wins meanwhile: new cheese, every slot free.
  WriteBytes("QBXMAZE.DAT", MazeFile(2));
  rosterrec fresh;
  playerrec free;
  free.name.set(FREESLOT);
  fresh.slots.fill(free);
  std::vector<uint8_t> b(ROSTER_SIZE);
  StoreRoster(fresh, b.data());
  WriteBytes("QBXUSERS.DAT", b);
  loadmaze();
  EXPECT_TRUE(game.newplayer);
  EXPECT_EQ(game.myslot, 1);
  EXPECT_EQ(game.baseplayer.stored, 0);
  EXPECT_EQ(game.roster.slots[2].name.str(), FREESLOT) << "the old game's slot is gone";
}

TEST_F(SaveGame, AHostileJournalInTheGameDirectoryChangesNothing) {
  WriteBytes("QBXMAZE.DAT", MazeFile(1));
  WriteBytes("QBXUSERS.DAT", UsersFile());
  const std::string junk = "QBXREPLACE ../../../etc\n";
  WriteBytes(JOURNALFILE, std::vector<uint8_t>(junk.begin(), junk.end()));
  game.callername = "ANN LEE";
  loadroster();
  EXPECT_EQ(game.myslot, 1);
  EXPECT_EQ(ReadBytes("QBXUSERS.DAT"), UsersFile());
  EXPECT_FALSE(std::filesystem::exists(JOURNALFILE));
}

TEST(SamePlayer, ASlotNameIsTheCallerOrTheCallerWithTheBlankOfAnEmptyLastName) {
  struct tcase {
    const char *slot, *caller;
    bool same;
  } cases[] = {
      {"ALICE", "ALICE", true},   {"ALICE ", "ALICE", true},    {"ALICE  ", "ALICE", false},
      {"ALICEX", "ALICE", false}, {"alice ", "ALICE", false},   {"ANN LEE", "ANN LEE", true},
      {"ANN", "ANN LEE", false},  {"ANN LEE", "ANN", false},    {" ", "", true},
  };
  for (const tcase& c : cases) EXPECT_EQ(sameplayer(c.slot, c.caller), c.same) << "'" << c.slot << "' '" << c.caller << "'";
}

// A caller of one name whose slot was written with a blank after the name
// is the same player: found again, saved in that slot under the name without
// the blank, with the stored cheese kept.
TEST_F(SaveGame, ASlotWrittenWithTheBlankOfAnEmptyLastNameIsTheSamePlayer) {
  WriteBytes("QBXMAZE.DAT", MazeFile(1));
  auto users = UsersFile();
  rosterrec r;
  LoadRoster(users.data(), r);
  r.slots[2].name.set("ALICE ");
  StoreRoster(r, users.data());
  WriteBytes("QBXUSERS.DAT", users);
  KeepMazerecAcrossReset();
  game.callername = "ALICE";
  loadroster();
  EXPECT_FALSE(game.newplayer);
  EXPECT_EQ(game.myslot, 3);
  EXPECT_EQ(game.player.stored, 300);
  loadmaze();
  game.posx = 50;
  game.posy = 60;
  game.stored = uint16_t(game.player.stored + 4);
  savegame(false);
  rosterrec saved;
  LoadRoster(ReadBytes("QBXUSERS.DAT").data(), saved);
  EXPECT_EQ(saved.slots[2].name.str(), "ALICE");
  EXPECT_EQ(saved.slots[2].stored, 304);
  EXPECT_EQ(saved.slots[2].x, 50);
  EXPECT_EQ(saved.numslots, 3);
  for (int i = 0; i < NUM_SLOTS; i++) {
    if (i == 2) continue;
    EXPECT_NE(saved.slots[i].name.str().rfind("ALICE", 0), 0u) << "a second slot for her: " << i;
  }
}

// A visit cut short keeps what was played so far, exactly as the visit's
// own save would have kept it, and only once; outside play it saves nothing.
TEST_F(SaveGame, AVisitCutShortIsSavedOnceAsItsOwnSaveWouldHave) {
  AnnLoadsTheGame();
  saveplayed();
  EXPECT_EQ(ReadBytes("QBXUSERS.DAT"), UsersFile()) << "before play begins nothing is saved";
  beginplay(false);
  game.posx = 33;
  game.posy = 44;
  game.stored = uint16_t(game.player.stored + 3);
  game.carried = 2;
  for (int i : {1, 2, 3}) game.cheeselist[i].present = 0;
  game.cheeseleft = uint16_t(game.cheeseleft - 3);
  saveplayed();
  const auto users = ReadBytes("QBXUSERS.DAT"), maze = ReadBytes("QBXMAZE.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  playerrec slot;
  LoadPlayer(users.data(), slot);
  EXPECT_EQ(slot.name.str(), "ANN LEE");
  EXPECT_EQ(slot.x, 33);
  EXPECT_EQ(slot.y, 44);
  EXPECT_EQ(slot.stored, 103);
  EXPECT_EQ(slot.carried, 2);
  EXPECT_EQ(maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8), 747);
  EXPECT_EQ(maze[CHEESELIST_OFFSET + 1 * 3 + 2], 0);
  // A second way out of the same visit (a hang-up noticed while the first
  // one ends) saves nothing more: the visit's cheese is counted once.
  game.stored = uint16_t(game.stored + 50);
  saveplayed();
  EXPECT_EQ(ReadBytes("QBXUSERS.DAT"), users);
  // Nor does a cut-short visit whose own save had begun.
  beginplay(false);
  savegame(false);
  const auto after = ReadBytes("QBXUSERS.DAT");
  game.stored = uint16_t(game.stored + 7);
  saveplayed();
  EXPECT_EQ(ReadBytes("QBXUSERS.DAT"), after);
}

// A remote visit reports its counts (position, stored, carried, cheese left)
// and its cheese list as two reports; a hang-up can fall between them.  The
// cheese left that is saved follows the pieces the list took, whatever count
// the terminal reported, so it always equals the pieces still in the maze.
TEST_F(SaveGame, ARemoteVisitsCheeseLeftFollowsThePiecesItsListTook) {
  const struct {
    const char* what;
    std::vector<int> taken;  // entries the terminal's list took
    int counted;             // how far the terminal's count went down
  } cases[] = {
      {"the count came, the list not (a hang-up between the two)", {}, 1},
      {"the list came, the count not", {1, 2}, 0},
      {"both came", {1, 2, 3}, 3},
      {"a count lower than the list (a terminal that takes a piece twice)", {1}, 4},
      {"an entry already taken at load stays taken and counts nothing", {4}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnnLoadsTheGame();
    beginplay(true);
    for (int i : c.taken) game.cheeselist[i].present = 0;
    game.cheeseleft = uint16_t(game.cheeseleft - c.counted);
    saveplayed();
    const auto maze = ReadBytes("QBXMAZE.DAT");
    ASSERT_EQ(maze.size(), MAZEREC_SIZE);
    int present = 0;
    for (int i = 0; i < NUM_CHEESE; i++) present += maze[CHEESELIST_OFFSET + i * 3 + 2] != 0;
    EXPECT_EQ(maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8), present);
  }
}

// The save of a visit cut short waits for another node's lock at most five
// seconds (a BBS kills the door soon after the hang-up), and saves as soon
// as the other node lets go.
TEST_F(SaveGame, AVisitCutShortWaitsForTheLockAtMostFiveSeconds) {
  AnnLoadsTheGame();
  beginplay(false);
  game.posx = 33;
  game.posy = 44;
  int logfd = ::open("console.log", O_CREAT | O_RDWR | O_TRUNC, 0600);
  pc::crt.logfd = logfd;
  int err = 0;
  int other = pc::host::LockOpen(pc::host::RealDir("QBXMAZE.DAT") + "/" + LOCKFILE, 0600, -1, err);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pc::host::LockTake(other, true, 0, nullptr), 0);
  // The other node lets go once this one says it waits, and how long.
  std::thread holder([other] {
    for (int i = 0; i < 6000; i++) {
      auto b = ReadBytes("console.log");
      const std::string text(b.begin(), b.end());
      if (text.find("which another node holds (at most 5 seconds)") != std::string::npos) break;
      usleep(10000);
    }
    pc::host::LockClose(other);
  });
  const int code = qbxtest::ExitCodeOf([] { saveplayed(); });
  holder.join();
  pc::crt.logfd = -1;
  ::close(logfd);
  EXPECT_EQ(code, -1);
  auto b = ReadBytes("console.log");
  EXPECT_NE(std::string(b.begin(), b.end()).find("(at most 5 seconds)"), std::string::npos);
  playerrec slot;
  LoadPlayer(ReadBytes("QBXUSERS.DAT").data(), slot);
  EXPECT_EQ(slot.x, 33);
  EXPECT_EQ(slot.y, 44);
}

}  // namespace

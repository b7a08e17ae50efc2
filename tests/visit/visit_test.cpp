#include "visit/visit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "display/displaytest.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "game/gamefiles.h"
#include "game/gametest.h"
#include "pc/idle.h"
#include "pc/signals.h"

namespace {

// A whole local visit after admission: maze, play, saving, the win check.
class LocalVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxtest::ResetDisplayWorld();
    LocalScreenReset();
    DoorStateReset();
    pc::IdleReset();
    pc::ClockSetManual(9, 30, 0);
    qbxtest::CopyGameData(dir.path());
    door.localmode = true;
    door.firstname = "ANN";
    door.lastname = "LEE";
    door.timelimit = 60;
    door.logonhour = 9;
    door.logonmin = 30;
    game.callername = callername();
    logfd_ = ::open("console.log", O_CREAT | O_RDWR | O_TRUNC, 0600);
    pc::crt.logfd = logfd_;
    keys().clear();
    pc::IdleAddPoller([] {
      if (!pc::crt.keys.empty()) return true;
      if (!keys().empty() && keys().front() == '!') {
        keys().pop_front();
        pc::StopRaise(stopkind());  // "!": a request from outside to end
        return true;
      }
      if (keys().empty()) {
        pc::CrtPushKey('q');
      } else {
        pc::CrtPushKey(uint8_t(keys().front()));
        keys().pop_front();
      }
      return true;
    });
    baseline_ = pc::heap.used;
  }
  void TearDown() override {
    pc::crt.logfd = -1;
    ::close(logfd_);
    pc::IdleReset();
    pc::ClockSetReal();
    pc::SystemReset();
  }
  static std::deque<char>& keys() {
    static std::deque<char> k;
    return k;
  }
  static int& stopkind() {
    static int k = pc::STOP_HANGUP;
    return k;
  }
  static std::string Log() {
    auto b = gametest::ReadBytes("console.log");
    return std::string(b.begin(), b.end());
  }
  // A maze file on an open field with cheeseleft as given.
  static std::vector<uint8_t> MazeFile(uint16_t cheeseleft) {
    std::vector<uint8_t> b(MAZEREC_SIZE);
    gametest::OpenField(b.data());
    b[CellIndex(5, 5)] |= CELL_WALL_N;  // a wall of this maze's own
    b[CellIndex(5, 4)] |= CELL_WALL_S;
    b[26250] = uint8_t(cheeseleft);
    b[26251] = uint8_t(cheeseleft >> 8);
    for (int i = 0; i < 1000; i++) {
      b[26252 + i * 3] = uint8_t(100 + i % 50);
      b[26252 + i * 3 + 1] = uint8_t(100 + i / 50);
      b[26252 + i * 3 + 2] = i < cheeseleft;
    }
    b[29252 + 506] = 6;
    std::memcpy(&b[29252 + 507], "Nobody", 6);
    b[30010] = 1;
    return b;
  }
  qbxtest::ScratchDir dir;
  int logfd_ = -1;
  size_t baseline_ = 0;
};

TEST_F(LocalVisit, PlaysAndSavesTheThreeGameFilesThenReleasesEverything) {
  loadroster();
  ASSERT_EQ(game.myslot, 1);
  keys() = {'6', '2', 'q'};
  rungame();
  EXPECT_EQ(gametest::ReadBytes("QBXMAZE.DAT").size(), MAZEREC_SIZE);  // a new maze file has the name the program gives it
  auto users = gametest::ReadBytes("QBXUSERS.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  EXPECT_EQ(std::string(users.begin() + 12, users.begin() + 19), "ANN LEE");
  EXPECT_EQ(gametest::ReadBytes("ANNXLEE.MAP").size(), GRID_BYTES);
  EXPECT_FALSE(game.gamewon);
  EXPECT_EQ(game.mazerec, nullptr);
  EXPECT_EQ(pc::heap.used, baseline_);
  EXPECT_FALSE(pc::bgi.initialized);
  EXPECT_NE(Log().find("Game files are being closed\r\n"), std::string::npos);
}

TEST_F(LocalVisit, AWonGameShowsTheStandingsAndStartsAFreshGameOnTheSameWalls) {
  const auto maze = MazeFile(99);
  gametest::WriteBytes("QBXMAZE.DAT", maze);
  loadroster();
  game.player.stored = 5;  // as if brought home earlier in this game
  keys() = {'q', ' ', ' ', ' ', ' '};
  rungame();
  EXPECT_TRUE(game.gamewon);
  const std::string log = Log();
  const size_t won = log.find("This game has been WON!\r\nPress a key to see the scores.\r\n");
  ASSERT_NE(won, std::string::npos);
  EXPECT_NE(log.find("Winner(s) of the last game:\r\n\r\nANN LEE\r\n", won), std::string::npos);
  EXPECT_NE(log.find("1       ANN LEE                      5\r\n", won), std::string::npos);
  auto users = gametest::ReadBytes("QBXUSERS.DAT");
  for (int i = 0; i < 12; i++)
    EXPECT_EQ(std::string(users.begin() + i * 32 + 12, users.begin() + i * 32 + 20), "NOPLAYER") << i;
  EXPECT_EQ(users[384], 0);
  EXPECT_EQ(users[385], 0);
  auto saved = gametest::ReadBytes("QBXMAZE.DAT");
  ASSERT_EQ(saved.size(), MAZEREC_SIZE);
  EXPECT_TRUE(std::equal(maze.begin(), maze.begin() + GRID_BYTES, saved.begin()));  // the walls stay
  EXPECT_EQ(saved[26250] | (saved[26251] << 8), 1000);
  EXPECT_EQ(saved[29252 + 276 + 1], 'A');  // the winner entered the top ten
  EXPECT_EQ(saved[29252 + 276 + 21], 5);
  // The next caller starts the new game as a new player in slot 1.
  GameStateReset();
  game.callername = "BOB KING";
  loadroster();
  EXPECT_EQ(game.myslot, 1);
  EXPECT_TRUE(game.newplayer);
}

// Between admission and play another node won the game and began a new one,
// whose twelve slots other new callers took meanwhile: the caller is refused
// as at admission, nothing is written and the maze record goes back.
TEST_F(LocalVisit, ANewGameFilledUpSinceAdmissionRefusesTheCaller) {
  gametest::WriteBytes("QBXMAZE.DAT", MazeFile(500));
  loadroster();
  ASSERT_EQ(game.myslot, 1);
  ASSERT_FALSE(game.gamefull);
  auto maze = MazeFile(1000);
  for (int i = 0; i < 1000; i++) maze[26252 + i * 3] = uint8_t(1 + i % 99);  // the new game's cheese
  rosterrec full;
  for (int i = 0; i < NUM_SLOTS; i++) {
    full.slots[i].name.set("NEW CALLER " + std::to_string(i));
    full.slots[i].x = full.slots[i].homex = int16_t(10 + i);
    full.slots[i].y = full.slots[i].homey = 20;
  }
  full.numslots = NUM_SLOTS;
  std::vector<uint8_t> users(ROSTER_SIZE);
  StoreRoster(full, users.data());
  gametest::WriteBytes("QBXMAZE.DAT", maze);
  gametest::WriteBytes("QBXUSERS.DAT", users);
  rungame();
  EXPECT_TRUE(game.gamefull);
  EXPECT_NE(Log().find("Sorry, but this game is full!  Try again some other day..."), std::string::npos) << Log();
  EXPECT_EQ(gametest::ReadBytes("QBXMAZE.DAT"), maze);
  EXPECT_EQ(gametest::ReadBytes("QBXUSERS.DAT"), users);
  EXPECT_FALSE(std::filesystem::exists("ANNXLEE.MAP"));
  EXPECT_EQ(game.mazerec, nullptr);
  EXPECT_EQ(pc::heap.used, baseline_);
  EXPECT_FALSE(pc::bgi.initialized);
}

// The map is written after the game files, and a map that cannot be written
// (here a directory in its place, as a full disk would refuse it) costs only
// the map: the visit ends normally with the game saved.
TEST_F(LocalVisit, AMapThatCannotBeWrittenCostsOnlyTheMap) {
  std::filesystem::create_directory("ANNXLEE.MAP");
  loadroster();
  ASSERT_TRUE(game.newplayer);
  keys() = {'6', '2', 'q'};
  EXPECT_EQ(qbxtest::ExitCodeOf([] { rungame(); }), -1);
  auto users = gametest::ReadBytes("QBXUSERS.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  playerrec slot;
  LoadPlayer(users.data(), slot);
  EXPECT_EQ(slot.name.str(), "ANN LEE");
  EXPECT_EQ(slot.x, game.posx);
  EXPECT_EQ(slot.y, game.posy);
  EXPECT_EQ(gametest::ReadBytes("QBXMAZE.DAT").size(), MAZEREC_SIZE);
  EXPECT_NE(Log().find("The map file ANNXLEE.MAP could not be written (File access denied: ANNXLEE.MAP is a "
                       "directory, not a regular file: remove it"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("only the map of the cells seen is lost."), std::string::npos);
  EXPECT_EQ(Log().find("Runtime error"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory("ANNXLEE.MAP"));
}

// Local play ended from outside (the sysop's session hangs up, the system
// asks the door to end) keeps what was played: the files hold the turn the
// mouse was at, and the caller's map the cells seen.
TEST_F(LocalVisit, PlayEndedFromOutsideKeepsTheLastTurn) {
  struct row {
    int stop;
    const char* says;
  } rows[] = {
      {pc::STOP_HANGUP, "Carrier Dropped, returning to BBS."},
      {pc::STOP_TERMINATE, "Door ended by the system, returning to BBS."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.says);
    for (const char* f : {"QBXUSERS.DAT", "ANNXLEE.MAP", "console.log"}) std::filesystem::remove(f);
    ::close(logfd_);
    logfd_ = ::open("console.log", O_CREAT | O_RDWR | O_TRUNC, 0600);
    pc::crt.logfd = logfd_;
    gametest::WriteBytes("QBXMAZE.DAT", MazeFile(500));
    // The halted visit of the row before never reached release.
    if (game.mazerec) pc::FreeMem(game.mazerec, MAZEREC_SIZE);
    GameStateReset();
    LocalScreenReset();
    door.beforestop = nullptr;
    game.callername = callername();
    pc::StopSetHandler(DoorCheckStop);
    loadroster();
    const int homex = game.player.homex, homey = game.player.homey;
    keys() = {'6', '2', '!'};  // two turns, then the request from outside
    stopkind() = r.stop;
    EXPECT_EQ(qbxtest::ExitCodeOf([] { rungame(); }), 0);
    release();  // the halt ended the run: what the process would give back as it ends
    pc::StopClear();
    pc::StopSetHandler(nullptr);
    const std::string log = Log();
    EXPECT_EQ(log.find("Game files are being closed"), std::string::npos) << "play did not end by itself";
    EXPECT_NE(log.find("Saving what ANN LEE played so far"), std::string::npos) << log;
    EXPECT_NE(log.find(r.says), std::string::npos) << log;
    auto users = gametest::ReadBytes("QBXUSERS.DAT");
    ASSERT_EQ(users.size(), ROSTER_SIZE);
    playerrec slot;
    LoadPlayer(users.data(), slot);
    EXPECT_EQ(slot.name.str(), "ANN LEE");
    EXPECT_EQ(slot.x, game.posx);
    EXPECT_EQ(slot.y, game.posy);
    EXPECT_TRUE(slot.x != homex || slot.y != homey || game.safeturns > 0) << "the mouse moved, unless a cat caught it";
    auto map = gametest::ReadBytes("ANNXLEE.MAP");
    ASSERT_EQ(map.size(), GRID_BYTES);
    EXPECT_TRUE(map[CellIndex(game.posx, game.posy)] & CELL_SEEN) << "the map holds the cells seen";
  }
}

TEST_F(LocalVisit, NotEnoughHeapForTheMazeRecordEndsWithExitCodeZero) {
  pc::HeapInit(30010);
  EXPECT_EQ(qbxtest::ExitCodeOf([] { rungame(); }), 0);
  EXPECT_NE(Log().find("Not enough memory to alocate mazerec\r\nMaxavail=30010\r\n"), std::string::npos);
}

TEST_F(LocalVisit, ACallerOfOneNameHasNoBlankAfterIt) {
  struct tcase {
    const char *first, *last, *name;
  } cases[] = {
      {"ALICE", "", "ALICE"},
      {"ANN", "LEE", "ANN LEE"},
      {"ABCDEFGHIJKLMNOP", "", "ABCDEFGHIJKLMNO"},
      {"ABCDEFGHIJKLMN", "", "ABCDEFGHIJKLMN"},
      {"", "LEE", " LEE"},
  };
  for (const tcase& c : cases) {
    door.firstname = c.first;
    door.lastname = c.last;
    EXPECT_EQ(callername(), c.name) << c.first << "/" << c.last;
  }
}

TEST_F(LocalVisit, CallerNameIsCutToFifteenCharacters) {
  door.firstname = "CHRISTOPHER";
  door.lastname = "COLUMBUS";
  EXPECT_EQ(callername(), "CHRISTOPHER COL");
  door.firstname = "";
  door.lastname = "";
  EXPECT_EQ(callername(), " ");
}

}  // namespace

/*
 * Checks the roster, maze and caller-map files against byte images built by hand: loads must pick
 * values from their offsets and correct those out of range, and saves must put them back. A test
 * typically writes a file, loads it into the global game state, then may change that state, save
 * and compare bytes. The caller's name decides both the roster slot and the map's file name, so it
 * has to be set before loadroster, loadmap or savemap.
 */
#include "game/gamefiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "game/ranks.h"
#include "gametest.h"

namespace {

using gametest::GameTest;
using gametest::ReadBytes;
using gametest::WriteBytes;

// A hand-made player record: 32 bytes.
std::vector<uint8_t> PlayerBytes(int x, int y, int hx, int hy, int stored, int carried,
                                 const std::string& name) {
  // Two-byte numbers go low byte first, so a stored of 0x0304 becomes 04 03 and a y of -7 becomes
  // F9 FF. The name's length sits at offset 11, its text from 12.
  std::vector<uint8_t> b = {uint8_t(x),      uint8_t(x >> 8),      uint8_t(y),       uint8_t(y >> 8),
                            uint8_t(hx),     uint8_t(hx >> 8),     uint8_t(hy),      uint8_t(hy >> 8),
                            uint8_t(stored), uint8_t(stored >> 8), uint8_t(carried), uint8_t(name.size())};
  for (char c : name) b.push_back(uint8_t(c));
  while (b.size() < 32) b.push_back('#');  // bytes past the name's length
  return b;
}

// Builds the 386-byte file: twelve 32-byte slots, then the two-byte count at offset 384. Slots not
// given become free ones named NOPLAYER. The count is not derived from the slots, so a test can
// pass one that contradicts them.
std::vector<uint8_t> RosterBytes(const std::vector<std::vector<uint8_t>>& slots, int numslots) {
  std::vector<uint8_t> b;
  for (int i = 0; i < 12; i++) {
    auto s = i < int(slots.size()) ? slots[i] : PlayerBytes(0, 0, 0, 0, 0, 0, "NOPLAYER");
    b.insert(b.end(), s.begin(), s.end());
  }
  b.push_back(uint8_t(numslots));
  b.push_back(uint8_t(numslots >> 8));
  return b;
}

class PlayerFile : public GameTest {};

TEST_F(PlayerFile, AReturningCallerResumesAtTheSavedPlaceWithNothingCarried) {
  WriteBytes("QBXUSERS.DAT", RosterBytes({PlayerBytes(3, 4, 5, 6, 7, 8, "ANN LEE"),
                                          PlayerBytes(0x00AF, 140, 170, 2, 0x0304, 9, "BOB KING")},
                                         2));
  game.callername = "BOB KING";
  loadroster();
  EXPECT_EQ(game.myslot, 2);
  EXPECT_FALSE(game.newplayer);
  EXPECT_FALSE(game.gamefull);
  EXPECT_EQ(game.player.x, 0x00AF);
  EXPECT_EQ(game.player.y, 140);
  EXPECT_EQ(game.player.homex, 170);
  EXPECT_EQ(game.player.homey, 2);
  EXPECT_EQ(game.player.stored, 0x0304);
  EXPECT_EQ(game.player.carried, 0);
  // sortranks ran: BOB has more stored than ANN.
  EXPECT_EQ(game.slist.ranklist[0].name.str(), "BOB KING");
  EXPECT_EQ(game.slist.ranklist[1].name.str(), "ANN LEE");
}

TEST_F(PlayerFile, SaveWritesTheLiveValuesIntoTheCallersSlotByteForByte) {
  const auto fixture =
      RosterBytes({PlayerBytes(3, 4, 5, 6, 7, 8, "ANN LEE"), PlayerBytes(1, 1, 9, 9, 1, 0, "BOB KING")}, 2);
  WriteBytes("qbxusers.dat", fixture);
  game.callername = "BOB KING";
  loadroster();
  game.posx = 0x00AF;
  game.posy = 0x0096;
  game.stored = 0x1234;
  game.carried = 7;
  saveroster();
  auto want = fixture;
  // The first 11 bytes of the slot. The hole stays 9, 9 as loaded, while the rest comes from the
  // live fields of game. Everything from offset 11 on, the '#' filler included, must survive
  // unchanged.
  const std::vector<uint8_t> slot2 = {0xAF, 0, 0x96, 0, 9, 0, 9, 0, 0x34, 0x12, 7};
  std::copy(slot2.begin(), slot2.end(), want.begin() + 32);
  auto got = ReadBytes("qbxusers.dat");  // the old file's name is kept
  ASSERT_EQ(got.size(), 386u);
  EXPECT_EQ(got, want);
  // Where the file system ignores case both names exist but are one file, so only two different
  // files count as a failure.
  EXPECT_FALSE(std::filesystem::exists("QBXUSERS.DAT") && std::filesystem::exists("qbxusers.dat") &&
               !std::filesystem::equivalent("QBXUSERS.DAT", "qbxusers.dat"));
}

TEST_F(PlayerFile, WithoutAFileTheFirstCallersTakeSlotsOneAndTwo) {
  game.callername = "ANN LEE";
  loadroster();
  EXPECT_TRUE(game.newplayer);
  EXPECT_EQ(game.myslot, 1);
  EXPECT_EQ(game.roster.numslots, 1);
  EXPECT_TRUE(InMaze(game.player.homex, game.player.homey));
  EXPECT_EQ(game.player.x, game.player.homex);
  EXPECT_EQ(game.player.y, game.player.homey);
  for (int i = 1; i < 12; i++) EXPECT_EQ(game.roster.slots[i].name.str(), "NOPLAYER");
  game.posx = game.player.x;
  game.posy = game.player.y;
  saveroster();
  KeepMazerecAcrossReset();
  game.callername = "BOB KING";
  loadroster();
  EXPECT_EQ(game.myslot, 2);
  EXPECT_EQ(game.roster.numslots, 2);
  EXPECT_EQ(game.roster.slots[0].name.str(), "ANN LEE");
}

TEST_F(PlayerFile, AFreeSlotInTheMiddleGoesToTheNextNewCaller) {
  WriteBytes("QBXUSERS.DAT",
             RosterBytes({PlayerBytes(3, 4, 5, 6, 7, 0, "ANN LEE"), PlayerBytes(9, 9, 8, 8, 0, 0, "NOPLAYER"),
                          PlayerBytes(1, 1, 9, 9, 1, 0, "CY")},
                         3));
  game.callername = "DOT";
  loadroster();
  EXPECT_EQ(game.myslot, 2);
  // The count stays 3: DOT fills the gap below CY's slot, so the range of slots in use does not
  // grow.
  EXPECT_EQ(game.roster.numslots, 3);
  EXPECT_EQ(game.roster.slots[1].name.str(), "DOT");
}

TEST_F(PlayerFile, NamesDifferingInCaseAreDifferentPlayers) {
  WriteBytes("QBXUSERS.DAT", RosterBytes({PlayerBytes(3, 4, 5, 6, 7, 0, "ANN LEE")}, 1));
  game.callername = "Ann Lee";
  loadroster();
  EXPECT_TRUE(game.newplayer);
  EXPECT_EQ(game.myslot, 2);
}

// With twelve named slots there is no NOPLAYER to hand out, so an unknown caller ends with slot 0
// and both flags set. A known name still matches: P11 is the twelfth record and gets slot 12.
TEST_F(PlayerFile, AFullGameRefusesANewCallerAndWritesNothing) {
  std::vector<std::vector<uint8_t>> slots;
  for (int i = 0; i < 12; i++) slots.push_back(PlayerBytes(1, 1, 1, 1, i, 0, "P" + std::to_string(i)));
  const auto fixture = RosterBytes(slots, 12);
  WriteBytes("QBXUSERS.DAT", fixture);
  game.callername = "NEWCOMER";
  loadroster();
  EXPECT_TRUE(game.gamefull);
  EXPECT_TRUE(game.newplayer);
  EXPECT_EQ(game.myslot, 0);
  EXPECT_EQ(ReadBytes("QBXUSERS.DAT"), fixture);
  // A player already in the full game is found as usual.
  KeepMazerecAcrossReset();
  game.callername = "P11";
  loadroster();
  EXPECT_FALSE(game.gamefull);
  EXPECT_EQ(game.myslot, 12);
}

// Each kind of damage has its own repair. A position outside the maze goes back to the hole: (500,
// -7) becomes (40, 30). A hole is clamped axis by axis: (-4, 900) becomes (1, 150). Carried 200 is
// cut to 10 and the count 0x7FFF to 12. In a free slot the out-of-range coordinates become 0.
TEST_F(PlayerFile, DamagedPositionsAndCountsNeverReachPlayOrTheFile) {
  WriteBytes("QBXUSERS.DAT", RosterBytes({PlayerBytes(500, -7, 40, 30, 7, 0, "ANN LEE"),
                                          PlayerBytes(9, 9, -4, 900, 1, 200, "BOB KING"),
                                          PlayerBytes(-1, 300, 176, 0, 0, 0, "NOPLAYER")},
                                         0x7FFF));
  game.callername = "ANN LEE";
  loadroster();
  EXPECT_EQ(game.roster.numslots, 12);
  EXPECT_EQ(game.player.x, 40);  // back in the hole
  EXPECT_EQ(game.player.y, 30);
  const playerrec& bob = game.roster.slots[1];
  EXPECT_EQ(bob.homex, 1);
  EXPECT_EQ(bob.homey, 150);
  EXPECT_EQ(bob.carried, 10);
  const playerrec& free3 = game.roster.slots[2];
  EXPECT_EQ(free3.x, 0);
  EXPECT_EQ(free3.y, 0);
  EXPECT_EQ(free3.homex, 0);
  // A live position outside the maze is saved as the hole.
  game.posx = 0;
  game.posy = 151;
  saveroster();
  auto b = ReadBytes("QBXUSERS.DAT");
  EXPECT_EQ(b[0], 40);
  EXPECT_EQ(b[2], 30);
  EXPECT_EQ(b[384], 12);
  EXPECT_EQ(b[385], 0);
}

class MazeFile : public GameTest {};

// Builds a whole maze record with known values at the places the tests read. The 26250 grid bytes
// come first, then cheeseleft, 1000 three-byte cheese entries from 26252 and the score lists from
// 29252. Within those, ranklist starts at 0, topten at 276 and winners at 506; a score follows its
// 21-byte name, and numwinners is the last byte, 30010.
std::vector<uint8_t> MazeFixture() {
  std::vector<uint8_t> b(MAZEREC_SIZE);
  for (size_t i = 0; i < GRID_BYTES; i++) b[i] = uint8_t(i % 16);
  for (int i = 0; i < 1000; i++) {  // entry i + 1: (i % 175 + 1, i % 150 + 1), present when i is odd
    b[26252 + i * 3] = uint8_t(i % 175 + 1);
    b[26252 + i * 3 + 1] = uint8_t(i % 150 + 1);
    b[26252 + i * 3 + 2] = uint8_t(i % 2);
  }
  b[26250] = 0x34;  // cheeseleft 0x1234
  b[26251] = 0x12;
  // Entries 1 and 1000 break the pattern: by the formula they would be (1, 1) absent and (125,
  // 100) present. A load that is off by one entry at either end therefore shows.
  b[26252] = 175;  // entry 1: (175, 150) present
  b[26253] = 150;
  b[26254] = 1;
  b[26252 + 999 * 3] = 7;  // entry 1000: (7, 8) taken
  b[26252 + 999 * 3 + 1] = 8;
  b[26252 + 999 * 3 + 2] = 0;
  b[29252] = 3;  // ranklist entry 1: "ABC" with 0x0102
  b[29253] = 'A';
  b[29254] = 'B';
  b[29255] = 'C';
  b[29252 + 21] = 2;
  b[29252 + 22] = 1;
  b[29252 + 276] = 1;  // topten entry 1: "T" with 9
  b[29252 + 277] = 'T';
  b[29252 + 276 + 21] = 9;
  b[29252 + 506] = 2;  // winners entry 1: "WW"
  b[29252 + 507] = 'W';
  b[29252 + 508] = 'W';
  b[30010] = 1;  // numwinners
  return b;
}

TEST_F(MazeFile, LoadTakesEveryFieldFromItsOffset) {
  WriteBytes("QBXMAZE.DAT", MazeFixture());
  loadmaze();
  EXPECT_EQ(game.cheeseleft, 0x1234);
  EXPECT_EQ(game.cheeselist[0].x, 175);
  EXPECT_EQ(game.cheeselist[0].y, 150);
  EXPECT_EQ(game.cheeselist[0].present, 1);
  EXPECT_EQ(game.cheeselist[999].x, 7);
  EXPECT_EQ(game.cheeselist[999].y, 8);
  EXPECT_EQ(game.cheeselist[999].present, 0);
  EXPECT_EQ(game.slist.ranklist[0].name.str(), "ABC");
  EXPECT_EQ(game.slist.ranklist[0].score, 0x0102);
  EXPECT_EQ(game.slist.topten[0].name.str(), "T");
  EXPECT_EQ(game.slist.topten[0].score, 9);
  EXPECT_EQ(game.slist.winners[0].str(), "WW");
  EXPECT_EQ(game.slist.numwinners, 1);
  for (size_t i = 0; i < GRID_BYTES; i++) ASSERT_EQ(game.mapgrid[i], i % 16);
}

// The working grid is filled with 0x55, yet the file must keep the grid that was loaded. The
// changed cheeseleft and cheese entry do go out: 999 is 0x03E7, stored as E7 03, and cheeselist[1]
// is the entry at 26252 + 3 = 26255.
TEST_F(MazeFile, SaveWritesBackTheLoadedGridNotTheWorkingOne) {
  auto fixture = MazeFixture();
  WriteBytes("QBXMAZE.DAT", fixture);
  loadmaze();
  game.mapgrid.fill(0x55);
  game.cheeseleft = 999;
  game.cheeselist[1] = Cheezrec{10, 20, 1};
  savemaze();
  auto got = ReadBytes("QBXMAZE.DAT");
  ASSERT_EQ(got.size(), 30011u);
  fixture[26250] = 0xE7;
  fixture[26251] = 0x03;
  fixture[26255] = 10;
  fixture[26256] = 20;
  fixture[26257] = 1;
  for (size_t i = 0; i < fixture.size(); i++) ASSERT_EQ(int(got[i]), int(fixture[i])) << "offset " << i;
}

TEST_F(MazeFile, AMissingFileMakesANewMazeWithNobodyAsWinner) {
  loadmaze();
  // Written at once, under the name in the case every other program looks for.
  std::vector<std::string> names;
  // The directory is listed, since exists() would accept either spelling on a file system that
  // ignores case.
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  EXPECT_NE(std::find(names.begin(), names.end(), "QBXMAZE.DAT"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "qbxmaze.dat"), names.end());
  EXPECT_EQ(game.cheeseleft, 1000);
  EXPECT_TRUE(std::equal(game.mapgrid.begin(), game.mapgrid.end(), game.mazerec));
  for (const rankrec& r : game.slist.topten) {
    EXPECT_EQ(r.name.str(), std::string(18, ' '));
    EXPECT_EQ(r.score, 0);
  }
  EXPECT_EQ(game.slist.winners[0].str(), "Nobody");
  EXPECT_EQ(game.slist.numwinners, 1);
  savemaze();
  auto b = ReadBytes("QBXMAZE.DAT");
  ASSERT_EQ(b.size(), 30011u);
  EXPECT_EQ(b[26250], 0xE8);
  EXPECT_EQ(b[26251], 0x03);
  EXPECT_EQ(b[29252 + 276], 18);
  EXPECT_EQ(b[29252 + 506], 6);
  EXPECT_EQ(b[30010], 1);
}

// The cell (0, 200) is clamped to (1, 150) and its cheese marked as taken, so none turns up at a
// place the file never named. A winner count of 250 is cut to 12. The save writes the corrected
// entry back.
TEST_F(MazeFile, DamagedCheeseCellsAndWinnerCountsAreKeptInRange) {
  auto fixture = MazeFixture();
  fixture[26252 + 3] = 0;  // entry 2: (0, 200) present
  fixture[26252 + 4] = 200;
  fixture[26252 + 5] = 1;
  fixture[30010] = 250;
  WriteBytes("QBXMAZE.DAT", fixture);
  loadmaze();
  EXPECT_EQ(game.cheeselist[1].x, 1);
  EXPECT_EQ(game.cheeselist[1].y, 150);
  EXPECT_EQ(game.cheeselist[1].present, 0);
  EXPECT_EQ(game.slist.numwinners, 12);
  savemaze();
  auto b = ReadBytes("QBXMAZE.DAT");
  EXPECT_EQ(b[26255], 1);
  EXPECT_EQ(b[26256], 150);
  EXPECT_EQ(b[26257], 0);
}

class GameFileErrors : public GameTest {};

TEST_F(GameFileErrors, AFileShorterThanItsRecordStopsWithExitCode100) {
  struct row {
    const char* file;
    size_t size;
    void (*load)();
  } rows[] = {
      {"QBXMAZE.DAT", 30010, [] { loadmaze(); }},
      {"QBXUSERS.DAT", 385, [] { loadroster(); }},
      {"ANNXLEE.MAP", 26249,
       [] {
         // A new player's map is not read at all, so the flag must be off for loadmap to open the
         // short file.
         game.newplayer = false;
         loadmap();
       }},
  };
  game.callername = "ANN LEE";
  for (const row& r : rows) {
    WriteBytes(r.file, std::vector<uint8_t>(r.size, 0));
    EXPECT_EQ(qbxtest::ExitCodeOf(r.load), 100) << r.file;
    // A longer file is fine: bytes beyond the record are ignored.
    WriteBytes(r.file, std::vector<uint8_t>(r.size + 2, 0));
    EXPECT_EQ(qbxtest::ExitCodeOf(r.load), -1) << r.file;
  }
}

class MapFile : public GameTest {};

TEST_F(MapFile, NameIsTheFileSafeCallerNameCutToEight) {
  struct row {
    const char* caller;
    const char* file;
  } rows[] = {
      {"MARY SMITH", "MARYXSMI.MAP"},
      {"A.B", "AXB.MAP"},
      {"J*?/\\ K", "JXXXXXK.MAP"},
      {"Lo Wer", "LoXWer.MAP"},
  };
  for (const row& r : rows) {
    game.callername = r.caller;
    EXPECT_EQ(mapname(), r.file);
  }
}

// Hyphen and colon pass through filesafe; mapname has to deal with the colon itself, as the next
// test demands. A result is cut at 255 characters, shown here with 300.
TEST_F(MapFile, FileSafeReplacesOnlyTheListedCharacters) {
  EXPECT_EQ(filesafe("The Not-Yet-Named bbs"), "TheXNot-Yet-NamedXbbs");
  EXPECT_EQ(filesafe("a.b?c*d/e\\f g:h-"), "aXbXcXdXeXfXg:h-");
  EXPECT_EQ(filesafe(std::string(300, 'a')).size(), 255u);
}

TEST_F(MapFile, ANameCannotEscapeTheDirectoryOrCarryControlCharacters) {
  const std::string hostile[] = {
      "../../etc/passwd", "..\\..\\x", std::string("a\0b", 3), "\x1b[2J\n\r", "C:\\AUTOEXEC", "/", "",
      ":::::::::"};
  for (const std::string& name : hostile) {
    game.callername = name;
    const std::string file = mapname();
    for (unsigned char c : file) {
      EXPECT_GE(c, 0x20) << name;
      EXPECT_NE(c, '/');
      EXPECT_NE(c, '\\');
      EXPECT_NE(c, ':');
    }
    // savemap must leave exactly one full-sized map in the current directory. A name that led
    // elsewhere would give a count of 0, and an empty name must still produce a file.
    savemap();
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      EXPECT_EQ(std::filesystem::file_size(e.path()), GRID_BYTES) << name;
      files++;
    }
    EXPECT_EQ(files, 1) << name;
    // Emptied for the next name, as the count would otherwise include this file.
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e.path());
  }
}

TEST_F(MapFile, SaveDropsCatAndCheeseMarksAndKeepsTheRest) {
  game.callername = "ANN LEE";
  for (size_t i = 0; i < GRID_BYTES; i++) game.mapgrid[i] = uint8_t(i);
  savemap();
  auto b = ReadBytes("ANNXLEE.MAP");
  ASSERT_EQ(b.size(), GRID_BYTES);
  // 0xAF clears bits 0x10 (cheese) and 0x40 (cat): 0xFF is saved as 0xAF. The index wraps every
  // 256 cells, so each byte value is tried.
  for (size_t i = 0; i < GRID_BYTES; i++) ASSERT_EQ(b[i], uint8_t(i) & 0xAF);
}

// Both names become JOHNATHA after the cut to eight, so the second save replaces the first and
// caller A then loads the map B left.
TEST_F(MapFile, CallersSharingTheFirstEightCharactersShareOneMap) {
  game.callername = "JOHNATHAN A";
  game.mapgrid.fill(CELL_SEEN);
  savemap();
  game.callername = "JOHNATHAN B";
  game.mapgrid.fill(CELL_HOLE);
  savemap();
  EXPECT_EQ(ReadBytes("JOHNATHA.MAP"), std::vector<uint8_t>(GRID_BYTES, CELL_HOLE));
  game.callername = "JOHNATHAN A";
  game.mapgrid.fill(0);
  loadmap();
  EXPECT_EQ(game.mapgrid[100], CELL_HOLE);
}

// Three ways in: no map file, a map file with newplayer set, and a map file with it clear. Only
// the last reads the map; the first two copy the maze's grid from the start of game.mazerec.
// Cheese marks are dropped from either source, 0x16 becoming 0x06.
TEST_F(MapFile, ANewPlayerOrAMissingMapStartsFromTheMazesGrid) {
  game.callername = "ANN LEE";
  std::fill_n(game.mazerec, GRID_BYTES, CELL_WALL_N);
  game.mazerec[GRID_BYTES - 1] = 0x16;  // the last cell's carry includes the cheese bit
  loadmap();
  EXPECT_EQ(game.mapgrid[0], CELL_WALL_N);
  EXPECT_EQ(game.mapgrid[GRID_BYTES - 1], 0x06);  // no cheese mark that the list does not name
  WriteBytes("ANNXLEE.MAP", std::vector<uint8_t>(GRID_BYTES, CELL_SEEN | CELL_CAT | CELL_CHEESE));
  game.newplayer = true;
  loadmap();
  EXPECT_EQ(game.mapgrid[0], CELL_WALL_N);
  game.newplayer = false;
  loadmap();
  EXPECT_EQ(game.mapgrid[0], CELL_SEEN);  // a damaged map's cat and cheese marks are dropped
}

}  // namespace

namespace {

// A new player's hole comes from a sequence seeded from the time of day:
// first x, then y; the player starts in the hole.
TEST_F(PlayerFile, ANewPlayersHoleIsDrawnXThenYAfterSeedingFromTheTimeOfDay) {
  // The expected hole is worked out first with the same seeding and the same two draws; the manual
  // clock makes loadroster's own seeding see the same time. Nothing saves the roster here, so ANN
  // LEE is new on each pass.
  for (int hund = 0; hund < 5; hund++) {
    pc::ClockSetManual(13, 14, 15, hund);
    pc::randomize();
    const int hx = int(pc::random(175)) + 1, hy = int(pc::random(150)) + 1;
    pc::RandSeed(99);  // whatever the sequence was before
    KeepMazerecAcrossReset();
    game.callername = "ANN LEE";
    loadroster();
    EXPECT_EQ(game.player.homex, hx) << hund;
    EXPECT_EQ(game.player.homey, hy) << hund;
    EXPECT_EQ(game.player.x, hx) << hund;
    EXPECT_EQ(game.player.y, hy) << hund;
  }
}

}  // namespace

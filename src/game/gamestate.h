// The game state of one visit: the maze record and the working grid, the
// cheese list, the standings, the player roster, the cats and the live values
// of play, with the exact byte layouts of the game files and blocks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MAZE_W = 175;
constexpr int MAZE_H = 150;
constexpr size_t GRID_BYTES = 26250;
constexpr size_t MAZEREC_SIZE = 30011;
constexpr size_t CHEESE_OFFSET = 26250;      // cheeseleft
constexpr size_t CHEESELIST_OFFSET = 26252;  // 1000 Cheezrec
constexpr size_t SLIST_OFFSET = 29252;
constexpr size_t SLIST_SIZE = 759;
constexpr size_t ROSTER_SIZE = 386;
constexpr size_t PLAYERREC_SIZE = 32;
constexpr size_t NAME_SIZE = 21;
constexpr int NUM_CHEESE = 1000;
constexpr int NUM_SLOTS = 12;
constexpr int NUM_CATS = 50;

// Cell bits.
constexpr uint8_t CELL_WALL_N = 0x01;
constexpr uint8_t CELL_WALL_E = 0x02;
constexpr uint8_t CELL_WALL_S = 0x04;
constexpr uint8_t CELL_WALL_W = 0x08;
constexpr uint8_t CELL_CHEESE = 0x10;
constexpr uint8_t CELL_SEEN = 0x20;
constexpr uint8_t CELL_CAT = 0x40;
constexpr uint8_t CELL_HOLE = 0x80;

inline bool InMaze(int x, int y) { return x >= 1 && x <= MAZE_W && y >= 1 && y <= MAZE_H; }
// Byte index of cell (x, y) in a grid (column order); only for cells InMaze.
inline size_t CellIndex(int x, int y) { return static_cast<size_t>(x - 1) * MAZE_H + static_cast<size_t>(y - 1); }

using gridrec = std::array<uint8_t, GRID_BYTES>;

// Bounds-checked grid access: a cell outside the maze reads as walled on all
// four sides and is never written.
inline uint8_t GetCell(const uint8_t* grid, int x, int y) {
  return InMaze(x, y) ? grid[CellIndex(x, y)] : static_cast<uint8_t>(0x0F);
}
inline void SetCell(uint8_t* grid, int x, int y, uint8_t v) {
  if (InMaze(x, y)) grid[CellIndex(x, y)] = v;
}

// A name field: a length byte (0..20) and 20 character bytes.  The bytes past
// the length are kept as they were read, so a record round-trips exactly.
struct name21 {
  std::array<uint8_t, NAME_SIZE> b{};
  std::string str() const;          // the counted characters (length cut to 20)
  void set(const std::string& s);   // cut to 20 characters
  bool operator==(const name21& o) const;  // length and counted characters
};

struct Cheezrec {
  uint8_t x = 0, y = 0, present = 0;
};

struct catrec {
  uint8_t x = 0, y = 0, lastx = 0, lasty = 0, kind = 0, sprite = 0;
};

struct rankrec {
  name21 name;
  uint16_t score = 0;
};

// The standings block (759 bytes).
struct slistrec {
  std::array<rankrec, NUM_SLOTS> ranklist{};
  std::array<rankrec, 10> topten{};
  std::array<name21, NUM_SLOTS> winners{};
  uint8_t numwinners = 0;
};

struct playerrec {
  int16_t x = 0, y = 0, homex = 0, homey = 0;
  uint16_t stored = 0;
  uint8_t carried = 0;
  name21 name;
};

struct rosterrec {
  std::array<playerrec, NUM_SLOTS> slots{};
  uint16_t numslots = 0;
};

// Byte layouts (little-endian).
void StoreSlist(const slistrec& s, uint8_t* out);     // 759 bytes
void LoadSlist(const uint8_t* in, slistrec& s);
void StorePlayer(const playerrec& p, uint8_t* out);   // 32 bytes
void LoadPlayer(const uint8_t* in, playerrec& p);
void StoreRoster(const rosterrec& r, uint8_t* out);   // 386 bytes
void LoadRoster(const uint8_t* in, rosterrec& r);
void StoreCheese(const std::array<Cheezrec, NUM_CHEESE>& c, uint8_t* out);  // 3000 bytes
void LoadCheese(const uint8_t* in, std::array<Cheezrec, NUM_CHEESE>& c);

// The game's state for the run (one instance: `game`).
struct gamerec {
  // The maze record: 30,011 bytes taken from the heap by rungame; mazegrid is
  // its first 26,250 bytes, used in place.
  uint8_t* mazerec = nullptr;
  gridrec mapgrid{};
  uint16_t cheeseleft = 0;
  std::array<Cheezrec, NUM_CHEESE> cheeselist{};  // entry i (1..1000) is cheeselist[i - 1]
  slistrec slist;
  std::array<catrec, NUM_CATS> cats{};            // cat i (1..50) is cats[i - 1]
  uint8_t numcats = 0;

  rosterrec roster;      // slots[0] is slot 1
  playerrec player;      // the caller's live player record
  uint8_t myslot = 0;    // 1..12, 0 while none
  std::string callername;
  // The map file's name when the program names it itself (the terminal: one
  // per BBS and caller); empty: made from callername.
  std::string mapfile;

  // What the visit loaded, for merging its results at the save: the cheese
  // and cheeseleft of the maze file, the caller's record in the player file,
  // and whether (and which) game the maze file held when the player file was
  // read.
  std::array<Cheezrec, NUM_CHEESE> basecheese{};
  uint16_t basecheeseleft = 0;
  playerrec baseplayer;
  bool admitmaze = false;
  std::array<Cheezrec, NUM_CHEESE> admitcheese{};

  // A visit in play (see saveplayed): its live values hold the caller's play,
  // and whether its cheese list came from the remote terminal.
  bool inplay = false, playremote = false;

  // Flags of the visit.
  bool gamefull = false, newplayer = false, gamewon = false, dieflag = false, comerror = false;
  // The pieces left in the maze as the save merged them, kept when a won
  // game is begun anew (cheeseleft is then the new game's).
  uint16_t wonleft = 0;
  uint8_t safeturns = 0;
  bool termsent = false;

  // Live values of play.
  int16_t posx = 1, posy = 1, prevx = 1, prevy = 1, homex = 0, homey = 0;
  uint16_t stored = 0;
  uint8_t carried = 0;
  uint8_t facing = 2;
  // Keys typed before a catch's message was shown: played after the catch.
  std::vector<int> typedahead;
  int16_t viewx = 0, viewy = 0;
  int page = 1;
};
extern gamerec game;

// mazegrid inside the maze record (nullptr while no record is allocated).
inline uint8_t* mazegrid() { return game.mazerec; }

// Resets the game state to its start-of-run values (for tests); frees nothing.
void GameStateReset();

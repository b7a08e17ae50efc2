// The three game files (QBXMAZE.DAT, QBXUSERS.DAT and the caller's map file)
// as a damaged disk or another program left them.  Input: one byte picks the
// file the rest of the input becomes; the other two are well-formed files of
// a game the caller "JO AN" already plays.  A file of its full size or more
// always loads, a shorter one stops the visit with a read error; once loaded,
// every position, hole and cheese entry in play is inside the maze, and so is
// everything saved again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/localscreen.h"

namespace {

const std::string CALLER = "JO AN";

struct goodfiles {
  std::vector<uint8_t> maze, users, map;
};

// Makes a new game once (maze, the caller in a slot, the caller's map) and
// keeps its files.
const goodfiles& Good(uint8_t* rec) {
  static goodfiles g;
  if (!g.maze.empty()) return g;
  qbxfuzz::RemoveFile(MAZEFILE);
  qbxfuzz::RemoveFile(USERFILE);
  GameStateReset();
  game.mazerec = rec;
  game.callername = CALLER;
  loadroster();
  loadmaze();
  loadmap();
  game.posx = game.player.x;
  game.posy = game.player.y;
  savemaze();
  saveroster();
  savemap();
  g.maze = qbxfuzz::ReadFile(MAZEFILE);
  g.users = qbxfuzz::ReadFile(USERFILE);
  g.map = qbxfuzz::ReadFile(mapname());
  QBX_FUZZ_CHECK(g.maze.size() == MAZEREC_SIZE && g.users.size() == ROSTER_SIZE && g.map.size() == GRID_BYTES);
  return g;
}

void CheckPlayer(const playerrec& p, bool live) {
  if (live || p.name.str() != FREESLOT) {
    QBX_FUZZ_CHECK(InMaze(p.homex, p.homey));
    QBX_FUZZ_CHECK(InMaze(p.x, p.y));
  } else {
    QBX_FUZZ_CHECK(p.x >= 0 && p.x <= MAZE_W && p.y >= 0 && p.y <= MAZE_H);
    QBX_FUZZ_CHECK(p.homex >= 0 && p.homex <= MAZE_W && p.homey >= 0 && p.homey <= MAZE_H);
  }
  QBX_FUZZ_CHECK(p.carried <= 10);
}

void CheckCheese(const std::array<Cheezrec, NUM_CHEESE>& list) {
  for (const Cheezrec& c : list) QBX_FUZZ_CHECK(InMaze(c.x, c.y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  static std::vector<uint8_t> rec(MAZEREC_SIZE);
  qbxfuzz::ResetPc();
  LocalScreenReset();
  const goodfiles& good = Good(rec.data());

  qbxfuzz::reader in(data, size);
  const int pick = in.Byte() % 3;
  const uint8_t flags = in.Byte();
  const std::string mapfile = "JOXAN.MAP";
  const char* const names[] = {MAZEFILE, USERFILE, mapfile.c_str()};
  const size_t sizes[] = {MAZEREC_SIZE, ROSTER_SIZE, GRID_BYTES};
  qbxfuzz::WriteFile(MAZEFILE, good.maze.data(), good.maze.size());
  qbxfuzz::WriteFile(USERFILE, good.users.data(), good.users.size());
  qbxfuzz::WriteFile(mapfile, good.map.data(), good.map.size());
  // The input overwrites the chosen file from a place on (in the maze file
  // the counts, cheese and standings after the grid, unless flag 2 says from
  // its start); flag 1 cuts the file where the input ends.
  const std::vector<uint8_t>& base = pick == 0 ? good.maze : pick == 1 ? good.users : good.map;
  std::string bytes(base.begin(), base.end());
  const size_t at = pick == 0 && !(flags & 2) ? CHEESE_OFFSET : 0;
  const std::string patch = in.Rest();
  if (flags & 1) bytes.resize(std::min(bytes.size(), at + patch.size()));
  for (size_t i = 0; i < patch.size(); i++) {
    if (at + i < bytes.size())
      bytes[at + i] = patch[i];
    else
      bytes += patch[i];
  }
  qbxfuzz::WriteFile(names[pick], bytes);

  GameStateReset();
  std::fill(rec.begin(), rec.end(), 0);
  game.mazerec = rec.data();
  game.callername = CALLER;
  const int code = qbxfuzz::ExitCodeOf([] {
    loadroster();
    loadmaze();
    loadmap();
  });
  if (bytes.size() < sizes[pick]) {
    QBX_FUZZ_CHECK(code == 100);  // "Disk read error"
    return 0;
  }
  QBX_FUZZ_CHECK(code == -1);

  // What play starts from.
  QBX_FUZZ_CHECK(game.roster.numslots <= NUM_SLOTS);
  for (const playerrec& p : game.roster.slots) CheckPlayer(p, false);
  if (!game.gamefull) CheckPlayer(game.player, true);
  QBX_FUZZ_CHECK(game.myslot <= NUM_SLOTS);
  QBX_FUZZ_CHECK(game.slist.numwinners <= NUM_SLOTS);
  CheckCheese(game.cheeselist);
  for (uint8_t v : game.mapgrid) QBX_FUZZ_CHECK(!(v & (CELL_CAT | CELL_CHEESE)));

  // Saved again as the end of the visit does.
  game.posx = game.player.x;
  game.posy = game.player.y;
  game.stored = game.player.stored;
  game.carried = game.player.carried;
  QBX_FUZZ_CHECK(qbxfuzz::ExitCodeOf([] {
                   savemaze();
                   saveroster();
                   savemap();
                 }) == -1);
  std::vector<uint8_t> users = qbxfuzz::ReadFile(USERFILE), maze = qbxfuzz::ReadFile(MAZEFILE);
  QBX_FUZZ_CHECK(users.size() == ROSTER_SIZE && maze.size() == MAZEREC_SIZE);
  rosterrec saved;
  LoadRoster(users.data(), saved);
  QBX_FUZZ_CHECK(saved.numslots <= NUM_SLOTS);
  for (const playerrec& p : saved.slots) CheckPlayer(p, false);
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  LoadCheese(maze.data() + CHEESELIST_OFFSET, cheese);
  CheckCheese(cheese);
  QBX_FUZZ_CHECK(maze[SLIST_OFFSET + SLIST_SIZE - 1] <= NUM_SLOTS);  // the number of winners
  return 0;
}

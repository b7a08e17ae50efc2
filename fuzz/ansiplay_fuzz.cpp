// ANSI play from any caller: the keys of a whole game read through the
// door's key wait and the ANSI play decoder (arrows in both forms, unknown
// sequences, floods, Ctrl-L, the standings' keys), with the screen sent by
// difference to a caller who reads all, nothing, or a little at a time.
// Input: one byte picks the serial driver, how the bytes arrive, how the
// caller reads and whether the door asks for the caller's characters; the
// rest is what the caller sends (the answers to that question among it)
// before falling quiet and hanging up.  The game ends by a key or by the hang-up's stop; the mouse
// never leaves the maze, and the screen model never holds the last cell of
// the last row (which would scroll a caller's terminal).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "display/ansiscreen.h"
#include "door/doorrec.h"
#include "fuzzsupport.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "game/maze.h"
#include "game/play.h"
#include "memline.h"
#include "pc/signals.h"
#include "pc/system.h"
#include "visit/ansiplay.h"

namespace {

// A small maze: a lattice of walls with a door in every other side.
void MakeGrid(uint8_t* grid) {
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) {
      uint8_t v = 0;
      if (y == 1 || (x + y) % 3 == 0) v |= CELL_WALL_N;
      if (x == MAZE_W || (x * 7 + y) % 5 == 0) v |= CELL_WALL_E;
      if (y == MAZE_H || (x + y + 1) % 3 == 0) v |= CELL_WALL_S;
      if (x == 1 || ((x - 1) * 7 + y) % 5 == 0) v |= CELL_WALL_W;
      SetCell(grid, x, y, v);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  qbxfuzz::reader in(data, size);
  const uint8_t mode = in.Byte();
  auto st = std::make_shared<qbxfuzz::memlinestate>();
  static const size_t pieces[] = {65536, 1, 3, 4096};
  static const size_t caps[] = {SIZE_MAX, SIZE_MAX, 7, 0};
  st->piece = pieces[(mode >> 1) & 3];
  st->writecap = caps[(mode >> 3) & 3];
  st->input = in.Rest();
  st->quiet = 50;

  qbxfuzz::ResetPc();
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  DoorStateReset();
  GameStateReset();
  AnsiPlayReset();
  door.localmode = false;
  door.ansi = true;
  door.timelimit = 60;
  door.logonhour = 12;
  door.statuson = mode & 0x20;
  door.moreprompt = false;
  door.comport = 1;
  door.baudrate = 38400;
  // The caller's characters: asked (the input's first bytes are then the
  // terminal's answers, or not), or set.
  static const uint8_t charsets[] = {CHARSET_CP437, CHARSET_AUTO, CHARSET_UTF8, CHARSET_AUTO};
  door.charset = charsets[(mode >> 6) & 3];
  qbxfuzz::OpenMemLine(st, mode & 1);

  static uint8_t rec[MAZEREC_SIZE];
  game.mazerec = rec;
  MakeGrid(rec);
  game.newplayer = true;
  game.callername = "JO AN";
  game.player.name.set("JO AN");
  game.player.x = 20;
  game.player.y = 20;
  game.player.homex = 21;
  game.player.homey = 20;
  game.roster.slots[0] = game.player;
  game.roster.numslots = 1;
  game.myslot = 1;
  for (int i = 0; i < 300; i++) game.cheeselist[size_t(i)] = Cheezrec{uint8_t(10 + i % 30), uint8_t(10 + i / 30), 1};
  game.cheeseleft = 300;
  game.facing = 2;

  const int code = qbxfuzz::ExitCodeOf([] {
    AnsiPlayStart();
    placecats();
    playlocal();
  });
  QBX_FUZZ_CHECK(code == -1 || (code == 0 && door.carrierlost));
  QBX_FUZZ_CHECK(InMaze(game.posx, game.posy));
  QBX_FUZZ_CHECK(game.carried <= 10);
  QBX_FUZZ_CHECK(ansiscreen.cells.back() == ansicellrec{});
  QBX_FUZZ_CHECK(ansiplay.numkeys <= ANSI_TYPEAHEAD);
  qbxfuzz::CloseMemLine();
  LocalScreenReset();
  return 0;
}

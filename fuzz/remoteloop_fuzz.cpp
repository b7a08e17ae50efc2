// The block stream of remote play: the door's remote loop reading command
// blocks and their payloads from any terminal.  Input: one byte picks the
// serial driver (FOSSIL or the built-in UART driver), how the bytes arrive
// and the framing (bit 10h: text, as after the second greeting); the rest is
// what the terminal sends before it hangs up.  The loop
// ends (the quit command, a failed block, or the hang-up's exit code 232),
// every live value stays in range, and so does everything saved after it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "door/doorrec.h"
#include "fuzzsupport.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "visit/remoteloop.h"
#include "memline.h"
#include "pc/bgi.h"
#include "pc/dos.h"
#include "pc/fossil.h"
#include "pc/idle.h"
#include "pc/intr.h"
#include "pc/signals.h"
#include "pc/uart.h"

namespace {

// The door's serial side on a line held in memory, as a remote call sets it up.
void OpenLine(std::shared_ptr<qbxfuzz::memlinestate> st, bool internal) {
  door.comport = 1;
  door.baudrate = 38400;
  qbxfuzz::OpenMemLine(std::move(st), internal);
}

// A caller who logged on just now with an hour to play, in a shared game.
void StartGame(uint8_t* rec) {
  DoorStateReset();
  GameStateReset();
  door.localmode = false;
  door.timelimit = 60;
  door.logonhour = 12;
  game.mazerec = rec;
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
  for (Cheezrec& c : game.cheeselist) c = Cheezrec{5, 5, 1};
}

void CheckLive() {
  QBX_FUZZ_CHECK(InMaze(game.posx, game.posy));
  QBX_FUZZ_CHECK(game.carried <= MAX_CARRIED);
  QBX_FUZZ_CHECK(game.stored <= NUM_CHEESE);
  QBX_FUZZ_CHECK(game.cheeseleft <= NUM_CHEESE);
  for (const Cheezrec& c : game.cheeselist) QBX_FUZZ_CHECK(InMaze(c.x, c.y) && c.present <= 1);
}

void CheckSaved() {
  QBX_FUZZ_CHECK(qbxfuzz::ExitCodeOf([] {
                   savemaze();
                   saveroster();
                 }) == -1);
  std::vector<uint8_t> users = qbxfuzz::ReadFile(USERFILE), maze = qbxfuzz::ReadFile(MAZEFILE);
  QBX_FUZZ_CHECK(users.size() == ROSTER_SIZE && maze.size() == MAZEREC_SIZE);
  rosterrec r;
  LoadRoster(users.data(), r);
  for (const playerrec& p : r.slots) {
    if (p.name.str() == FREESLOT && p.x == 0 && p.y == 0) continue;
    QBX_FUZZ_CHECK(InMaze(p.x, p.y));
    QBX_FUZZ_CHECK(p.carried <= MAX_CARRIED && p.stored <= NUM_CHEESE);
  }
  QBX_FUZZ_CHECK((maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8)) <= NUM_CHEESE);
  std::array<Cheezrec, NUM_CHEESE> saved{};
  LoadCheese(maze.data() + CHEESELIST_OFFSET, saved);
  for (const Cheezrec& c : saved) QBX_FUZZ_CHECK(InMaze(c.x, c.y) && c.present <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  static std::vector<uint8_t> rec(MAZEREC_SIZE);
  qbxfuzz::reader in(data, size);
  const uint8_t mode = in.Byte();
  auto st = std::make_shared<qbxfuzz::memlinestate>();
  static const size_t pieces[] = {4096, 1, 2, 3, 9, 300, 303, 65536};
  st->piece = pieces[(mode >> 1) & 7];
  st->input = in.Rest();

  qbxfuzz::ResetPc();
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  pc::BgiReset();
  StartGame(rec.data());
  OpenLine(st, mode & 1);
  BlockFraming(mode & 0x10);

  const int code = qbxfuzz::ExitCodeOf([] { Remoteloop(); });
  QBX_FUZZ_CHECK(code == -1 || code == CARRIER_EXIT);
  qbxfuzz::CloseMemLine();
  // In the text framing nothing but the code's characters and its answers goes out.
  if (mode & 0x10)
    for (uint8_t b : st->written) QBX_FUZZ_CHECK(b == TEXT_ACK || b == TEXT_NAK);
  BlockFraming(false);
  CheckLive();
  CheckSaved();
  return 0;
}

// The terminal's side of an activation against any BBS: the answer code
// wait, the start blocks, game mode's way out (no graphics files here, so the
// terminal leaves the game at once) and the closing blocks.  Input: one byte
// picks the serial driver, how the bytes arrive and whether a cached maze and
// --maze-cache are there; the rest is what the BBS sends before it hangs up.
// The activation ends (back to terminal mode, or the hang-up's exit code 0),
// every value the game would see is in range, and the terminal's files are
// whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "fuzzsupport.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "memline.h"
#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/fossil.h"
#include "pc/idle.h"
#include "pc/intr.h"
#include "pc/signals.h"
#include "pc/uart.h"
#include "term/session.h"

namespace {

constexpr size_t kShortCache = 100;

// A maze file the terminal wrote is one whole grid (the short one planted
// below stays as it was when no maze came).
void CheckFile(const std::string& name) {
  std::vector<uint8_t> b = qbxfuzz::ReadFile(name);
  QBX_FUZZ_CHECK(b.empty() || b.size() == GRID_BYTES || b.size() == kShortCache);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  qbxfuzz::reader in(data, size);
  const uint8_t mode = in.Byte();
  auto st = std::make_shared<qbxfuzz::memlinestate>();
  static const size_t pieces[] = {4096, 1, 2, 3, 152, 302, 761, 65536};
  st->piece = pieces[(mode >> 1) & 7];
  st->input = in.Rest();

  qbxfuzz::ResetPc();
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  pc::BgiReset();
  blocklink = blocklinkrec{};
  session = sessionrec{};
  session.mazecache = mode & 0x10;
  // A cached maze for the tag the seeds use, whole or cut short.
  qbxfuzz::RemoveFile("TestXBBS.MAZ");
  if (mode & 0x20) qbxfuzz::WriteFile("TestXBBS.MAZ", std::string(mode & 0x40 ? kShortCache : GRID_BYTES, '\x05'));
  qbxfuzz::OpenMemLine(st, mode & 1);
  // Keys for the win's screens (they wait for a key each).
  for (int i = 0; i < 8; i++) pc::CrtPushKey(' ');

  const int code = qbxfuzz::ExitCodeOf([] { TermActivate(); });
  QBX_FUZZ_CHECK(code == -1 || code == 0);
  qbxfuzz::CloseMemLine();
  blocklink = blocklinkrec{};

  QBX_FUZZ_CHECK(!pc::bgi.graphics);
  QBX_FUZZ_CHECK(session.minutes >= 0 && session.minutes <= 32767);
  QBX_FUZZ_CHECK(game.myslot <= NUM_SLOTS);
  QBX_FUZZ_CHECK(game.roster.numslots <= NUM_SLOTS);
  QBX_FUZZ_CHECK(game.slist.numwinners <= NUM_SLOTS);
  QBX_FUZZ_CHECK(game.player.carried <= 10 && game.player.stored <= NUM_CHEESE);
  for (const Cheezrec& c : game.cheeselist) QBX_FUZZ_CHECK(c.present == 0 || (c.present == 1 && InMaze(c.x, c.y)));
  for (char ch : session.bbstag + session.usertag)
    QBX_FUZZ_CHECK((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'));
  if (!session.bbstag.empty()) CheckFile(session.bbstag + ".MAZ");
  return 0;
}

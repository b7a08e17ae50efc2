// The standings block for the remote terminal after a won game.
#include <array>
#include <cstdint>

#include "game/gamestate.h"
#include "game/ranks.h"
#include "link/block.h"

void sendslist() {
  std::array<uint8_t, SLIST_SIZE> bytes{};
  StoreSlist(game.slist, bytes.data());
  game.comerror = !sendblock(bytes.data(), SLIST_SIZE, BLOCK_RETRIES);
}

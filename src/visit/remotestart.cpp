/*
 * Brings a remote terminal to the point where play can begin, then hands control to Remoteloop.
 * SendInfo drives the sequence; SendMaze and SendCheese return nothing and report failure through
 * game.comerror, which it tests after them. The terminal has one say: its one-byte answer decides
 * whether the maze is sent. No block is given a type when it is sent, so order and sizes must stay
 * as the terminal expects them.
 */
#include "visit/remotestart.h"

#include <array>
#include <cstdint>

#include "door/doorrec.h"
#include "door/status.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "visit/remoteloop.h"
#include "pc/crt.h"

namespace {

void Show(const std::string& s) { pc::CrtWriteLn(s); }

}  // namespace

// SendInfo sends exactly 8 bytes from the result, so the length must not vary. A safe name of six
// characters gains two X's; one of ten loses its last two.
std::string fittag(const std::string& name) {
  std::string t = filesafe(name);
  if (t.size() > 8) t.resize(8);
  while (t.size() < 8) t += 'X';
  return t;
}

void SendMaze() {
  Show("Sending Maze to remote!");
  pc::CrtWrite("Sending Column:");
  for (int i = 1; i <= MAZE_W; i++) {
    pc::CrtWrite(std::to_string(i));
    if (i != MAZE_W) pc::CrtWrite(",");
    // Points straight into the grid, which works because the MAZE_H cells of a column lie one
    // after another from CellIndex(i, 1).
    const uint8_t* column = game.mapgrid.data() + CellIndex(i, 1);
    if (!sendblock(column, MAZE_H, BLOCK_RETRIES)) {
      pc::CrtWriteLn("Error sending column:" + std::to_string(i) + " to many retries!");
      game.comerror = true;
      return;
    }
  }
  pc::CrtWriteLn("");
}

void SendCheese() {
  std::array<uint8_t, NUM_CHEESE * 3> bytes{};
  StoreCheese(game.cheeselist, bytes.data());
  pc::CrtWrite("Sending Cheese:");
  // n is the 1-based number of a block's first entry: n = 101 starts at byte 300. NUM_CHEESE must
  // stay a multiple of 100, or the last block would read past the array.
  for (int n = 1; n <= NUM_CHEESE; n += 100) {
    if (!sendblock(bytes.data() + (n - 1) * 3, 300, BLOCK_RETRIES)) {
      pc::CrtWriteLn("");
      Show("Com Error sending Cheezrec:" + std::to_string(n));
      game.comerror = true;
      return;
    }
    pc::CrtWrite(".");
  }
}

void SendInfo() {
  // The game is saved after this sequence however it ends; one that ends
  // before the remote loop must leave the caller's position and stored
  // cheese as they were, not at the values play starts from.
  TakePlayerValues();
  Show("Sending info to remote");
  door.localecho = false;
  std::string usertag = fittag(door.firstname + door.lastname);
  std::string bbstag = fittag(door.bbsname);

  Show("Sending BBSNAME:" + bbstag);
  if (!sendblock(bbstag.data(), 8, BLOCK_RETRIES)) {
    Show("Error sending BBS name!");
    game.comerror = true;
    return;
  }
  Show("Sent BBS name (" + bbstag + ")");

  Show("Sending user name:" + usertag);
  if (!sendblock(usertag.data(), 8, BLOCK_RETRIES)) {
    Show("Error sending user name!");
    game.comerror = true;
    return;
  }
  Show("Sent user name");

  // The first byte is 0 for a new player and 1 for a returning one; the second is the caller's
  // slot.
  uint8_t status[2] = {static_cast<uint8_t>(game.newplayer ? 0 : 1), game.myslot};
  Show("Sending user/game status");
  if (!sendblock(status, 2, BLOCK_RETRIES)) {
    Show("Error sending user/game status!");
    game.comerror = true;
    return;
  }

  Show("Waiting for remote response!");
  uint8_t answer = 0;
  if (readblock(&answer, 1, BLOCK_RETRIES))
    Show("Remote responed!");
  else
    Show("Error in readblock from remote!");
  if (answer != 5 && answer != 10) {
    Show("Illegal response from remote on maze file presence!");
    return;
  }
  // 5 asks for the maze; 10 means that the terminal has it, which saves 175 blocks.
  if (answer == 5)
    SendMaze();
  else
    Show("Remote says it has maze for this bbs!");
  // The flag is not cleared before this point, so it must be false on entry even when the maze is
  // skipped.
  if (game.comerror) return;

  SendCheese();
  if (game.comerror) return;

  std::array<uint8_t, ROSTER_SIZE> roster{};
  StoreRoster(game.roster, roster.data());
  Show("Sending Rank file");
  if (!sendblock(roster.data(), ROSTER_SIZE, BLOCK_RETRIES)) {
    game.comerror = true;
    Show("Error sending rank file!");
    return;
  }

  std::array<uint8_t, SLIST_SIZE> slist{};
  StoreSlist(game.slist, slist.data());
  Show("Sending High Score list");
  if (!sendblock(slist.data(), SLIST_SIZE, BLOCK_RETRIES)) {
    game.comerror = true;
    Show("Error sending SLIST");
  }

  Show("Sending time left");
  int16_t left = static_cast<int16_t>(TimeLeft());
  // Low byte first, the order DecodeState uses for its counts: 300 minutes is 0x012C and goes out
  // as 2C 01.
  uint8_t timeleft[2] = {static_cast<uint8_t>(left & 0xFF), static_cast<uint8_t>((left >> 8) & 0xFF)};
  game.comerror = !sendblock(timeleft, 2, BLOCK_RETRIES);
  if (game.comerror) return;

  std::array<uint8_t, PLAYERREC_SIZE> player{};
  StorePlayer(game.player, player.data());
  Show("Sending player!");
  game.comerror = !sendblock(player.data(), PLAYERREC_SIZE, BLOCK_RETRIES);
  if (game.comerror) {
    Show("Error sending player!");
    return;
  }
  // Reached only with comerror false, as the result of the player block was stored there just
  // before.
  Remoteloop();
}

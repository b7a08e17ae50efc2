#include "visit/remoteloop.h"

#include <algorithm>
#include <array>
#include <string>

#include "door/status.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "pc/clock.h"
#include "pc/crt.h"

remotelooprec remoteloop;

namespace {

// The player's state as command 3 reports it.
struct statecmd {
  uint8_t x, y;
  uint16_t stored;
  uint8_t carried;
  uint16_t cheeseleft;
};

statecmd DecodeState(const uint8_t* b) {
  return statecmd{b[0], b[1], static_cast<uint16_t>(b[2] | (b[3] << 8)), b[4],
                  static_cast<uint16_t>(b[5] | (b[6] << 8))};
}

// A state the game can hold: the mouse inside the maze, at most ten pieces
// carried, no more cheese stored or left than the game has.
bool StateValid(const statecmd& s) {
  return InMaze(s.x, s.y) && s.carried <= MAX_CARRIED && s.stored <= NUM_CHEESE && s.cheeseleft <= NUM_CHEESE;
}

// The wait for the next command is no exchange: the caller may sit and think
// or read the standings.  It lasts at most the minutes the caller had left
// when it began and one more (the terminal ends the game itself when the
// time is up); the command block, from its first byte, is an exchange as any.
void CommandWaitPass(int64_t since) {
  // Only while no byte of the command has come: from then on the quiet time runs.
  if (blocklink.exchangestart < 0 && pc::ClockMs() - since >= remoteloop.commandwaitms) BlockExchangeFails();
}

bool ReadCommand(uint8_t& code) {
  struct waitrule {
    bool fromcall = blocklink.quietfromcall;
    void (*pass)(int64_t) = blocklink.waitpass;
    ~waitrule() {
      blocklink.quietfromcall = fromcall;
      blocklink.waitpass = pass;
    }
  } saved;
  remoteloop.commandwaitms = (std::max<int64_t>(0, TimeLeft()) + 1) * 60000;
  blocklink.quietfromcall = false;
  blocklink.waitpass = CommandWaitPass;
  return readblock(&code, 1, BLOCK_RETRIES);
}

void ShowStatus() {
  pc::ClrScr();
  pc::CrtWriteLn(game.callername + " is playing Quibrix 93.   Time left:" + std::to_string(TimeLeft()) + " min");
  pc::GotoXY(1, 5);
  pc::ClrEol();
  pc::CrtWrite("Player is at: " + std::to_string(game.posx) + " " + std::to_string(game.posy));
  pc::GotoXY(1, 6);
  pc::ClrEol();
  pc::CrtWrite("Cheese carried:" + std::to_string(game.carried) + "  Stored:" + std::to_string(game.stored));
  pc::GotoXY(1, 7);
  pc::ClrEol();
  pc::CrtWrite("Cheese left in maze:" + std::to_string(game.cheeseleft));
}

}  // namespace

void ReceiveCheese() {
  pc::CrtWrite("Receiving Cheese:");
  for (int n = 1; n <= NUM_CHEESE; n += 100) {
    std::array<uint8_t, 300> block{};
    if (!readblock(block.data(), 300, BLOCK_RETRIES)) {
      pc::CrtWriteLn("");
      pc::CrtWriteLn("Com Error receiving Cheezrec:" + std::to_string(n));
      game.comerror = true;
      return;
    }
    // An entry outside the maze, or with a presence other than 0 or 1, keeps
    // the door's old value.
    for (int k = 0; k < 100; k++) {
      Cheezrec c{block[k * 3], block[k * 3 + 1], block[k * 3 + 2]};
      if (InMaze(c.x, c.y) && c.present <= 1) game.cheeselist[n - 1 + k] = c;
    }
    pc::CrtWrite(".");
  }
}

void TakePlayerValues() {
  game.carried = game.player.carried;
  game.posx = game.player.x;
  game.posy = game.player.y;
  game.stored = game.player.stored;
}

void Remoteloop() {
  TakePlayerValues();
  bool quit = false;
  while (!quit) {
    ShowStatus();
    uint8_t code = 0;
    if (!ReadCommand(code)) {
      pc::CrtWriteLn("Error reading command block!");
      game.comerror = true;
      return;
    }
    switch (code) {
      case CMD_MOVE: {
        uint8_t pos[2] = {0, 0};
        game.comerror = !readblock(pos, 2, BLOCK_RETRIES);
        if (!game.comerror && InMaze(pos[0], pos[1])) {
          game.posx = pos[0];
          game.posy = pos[1];
        }
        break;
      }
      case CMD_QUIT:
        quit = true;
        break;
      case CMD_STATE: {
        uint8_t b[7] = {};
        game.comerror = !readblock(b, 7, BLOCK_RETRIES);
        statecmd s = DecodeState(b);
        if (!game.comerror && StateValid(s)) {
          game.posx = s.x;
          game.posy = s.y;
          game.stored = s.stored;
          game.carried = s.carried;
          game.cheeseleft = s.cheeseleft;
        }
        break;
      }
      case CMD_CHEESE:
        pc::GotoXY(1, 10);
        ReceiveCheese();
        pc::ClrScr();
        break;
      case CMD_GIVEUP:
        game.player.name.set("NOPLAYER");
        game.player.x = 0;
        game.player.y = 0;
        game.player.stored = 0;
        game.player.carried = 0;
        game.carried = 0;
        game.stored = 0;
        break;
      default:
        break;
    }
    if (game.comerror) {
      pc::CrtWriteLn("Major comm error in Remoteloop");
      return;
    }
  }
}

bool SendClosing(bool won) {
  uint8_t b = won ? 1 : 0;
  return sendblock(&b, 1, BLOCK_RETRIES);
}

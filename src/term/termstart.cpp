#include "term/termstart.h"

#include <algorithm>
#include <array>
#include <string>

#include "game/gamestate.h"
#include "link/block.h"
#include "link/protocol.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "term/session.h"
#include "term/termfiles.h"

namespace {

bool Fail(const std::string& what) {
  TermFailed("Error receiving " + what + " from the BBS!");
  return false;
}

}  // namespace

bool TermGreet() {
  const std::string greeting = std::to_string(session.textframing ? TERM_GREETING_TEXT : TERM_GREETING);
  const std::string answer = std::to_string(TERM_ANSWER) + " ";
  for (char c : greeting) {
    carriercheck();
    sendbyte(static_cast<uint8_t>(c));
  }
  carriercheck();
  sendbyte(13);
  // The wait for the answer is an exchange of its own: a minute in all,
  // however the bytes before the answer trickle in.
  const int64_t start = pc::ClockMs();
  BlockExchangeBegin();
  std::string seen;
  while (pc::ClockMs() - start < QUIET_MS) {
    uint8_t b = 0;
    carriercheck();
    getbyte(b);
    seen += static_cast<char>(b);
    if (seen.size() > answer.size()) seen.erase(0, seen.size() - answer.size());
    if (seen == answer) {
      BlockExchangeEnd();
      BlockFraming(session.textframing);
      return true;
    }
  }
  BlockExchangeEnd();
  TermFailed("The door did not answer QBX-TERM's greeting.");
  return false;
}

void TermLimitState() {
  if (session.slot < 1 || session.slot > NUM_SLOTS) session.slot = 0;
  game.myslot = session.slot;
  if (game.roster.numslots > NUM_SLOTS) game.roster.numslots = NUM_SLOTS;
  if (game.slist.numwinners > NUM_SLOTS) game.slist.numwinners = NUM_SLOTS;
  // A piece outside the maze is no piece; any other presence than 0 counts
  // as present, as the game's own files count it.
  uint16_t left = 0;
  for (Cheezrec& c : game.cheeselist) {
    if (!InMaze(c.x, c.y)) c.present = 0;
    if (c.present) {
      c.present = 1;
      left++;
    }
  }
  game.cheeseleft = left;
  playerrec& p = game.player;
  // The caller's home and position inside the maze, as play puts them: a
  // home outside is the first cell, a position outside is the home.
  if (!InMaze(p.homex, p.homey)) p.homex = p.homey = 1;
  if (!InMaze(p.x, p.y)) {
    p.x = p.homex;
    p.y = p.homey;
  }
  p.carried = std::min<uint8_t>(p.carried, MAX_CARRIED);
  p.stored = std::min<uint16_t>(p.stored, NUM_CHEESE);
}

bool TermTakeStart() {
  pc::CrtWriteLn("Receiving the game from the BBS");
  uint8_t tag[TAG_BLOCK] = {};
  if (!readblock(tag, TAG_BLOCK, BLOCK_RETRIES)) return Fail("the BBS name");
  session.bbstag = tagname(tag);
  if (!readblock(tag, TAG_BLOCK, BLOCK_RETRIES)) return Fail("the user name");
  session.usertag = tagname(tag);
  uint8_t status[STATUS_BLOCK] = {};
  if (!readblock(status, STATUS_BLOCK, BLOCK_RETRIES)) return Fail("the user/game status");
  session.hadplayer = status[0] != 0;
  session.slot = status[1];

  uint8_t* grid = session.mazebuf.data();
  const std::string cache = mazecachename(session.bbstag);
  session.answer = session.mazecache && loadmazecache(cache, grid) ? MAZE_HELD : MAZE_WANTED;
  // After a failed answer block the door still judges the byte of its last
  // try, which is most often the byte sent (a damaged checksum): go on as if
  // it was taken.  If it was not, the next block's checks or the quiet line
  // end the exchange.
  if (!sendblock(&session.answer, 1, BLOCK_RETRIES))
    pc::CrtWriteLn("The BBS did not confirm the answer about the maze; going on.");
  if (session.answer == MAZE_WANTED) {
    pc::CrtWriteLn("Receiving the maze");
    for (int x = 1; x <= MAZE_W; x++)
      if (!readblock(grid + CellIndex(x, 1), MAZE_H, BLOCK_RETRIES)) return Fail("column " + std::to_string(x) + " of the maze");
    savemazecache(cache, grid);
  } else {
    pc::CrtWriteLn("Using the maze on file for this BBS");
  }

  std::array<uint8_t, NUM_CHEESE * 3> cheese{};
  for (int k = 0; k < CHEESE_BLOCKS; k++)
    if (!readblock(cheese.data() + k * CHEESE_BLOCK, CHEESE_BLOCK, BLOCK_RETRIES))
      return Fail("the cheese from entry " + std::to_string(k * 100 + 1));
  LoadCheese(cheese.data(), game.cheeselist);

  std::array<uint8_t, ROSTER_SIZE> roster{};
  if (!readblock(roster.data(), ROSTER_SIZE, BLOCK_RETRIES)) return Fail("the player list");
  LoadRoster(roster.data(), game.roster);

  // The door goes on after a failed standings block; so does the terminal,
  // with empty standings.
  std::array<uint8_t, SLIST_SIZE> slist{};
  session.standings = readblock(slist.data(), SLIST_SIZE, BLOCK_RETRIES);
  if (session.standings)
    LoadSlist(slist.data(), game.slist);
  else
    pc::CrtWriteLn("The standings did not arrive; playing without them.");

  uint8_t left[TIME_BLOCK] = {};
  if (!readblock(left, TIME_BLOCK, BLOCK_RETRIES)) return Fail("the time left");
  const int16_t minutes = static_cast<int16_t>(left[0] | (left[1] << 8));
  session.minutes = std::max<int>(0, minutes);
  session.minutesat = pc::ClockMs();

  std::array<uint8_t, PLAYERREC_SIZE> player{};
  if (!readblock(player.data(), PLAYERREC_SIZE, BLOCK_RETRIES)) return Fail("your player");
  LoadPlayer(player.data(), game.player);
  TermLimitState();
  return true;
}

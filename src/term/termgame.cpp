#include "term/termgame.h"

#include <algorithm>
#include <array>

#include "display/graphstart.h"
#include "display/mouse.h"
#include "display/textview.h"
#include "display/view.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "game/maze.h"
#include "game/play.h"
#include "game/ranks.h"
#include "link/block.h"
#include "link/protocol.h"
#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/system.h"
#include "term/hotkeys.h"
#include "term/session.h"
#include "term/termfiles.h"
#include "term/termmode.h"
#include "term/termstart.h"

namespace {

bool SameCheese(const std::array<Cheezrec, NUM_CHEESE>& a, const std::array<Cheezrec, NUM_CHEESE>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), [](const Cheezrec& p, const Cheezrec& q) {
    return p.x == q.x && p.y == q.y && p.present == q.present;
  });
}

void NoteSent() {
  session.sentx = game.posx;
  session.senty = game.posy;
  session.sentstored = game.stored;
  session.sentcarried = game.carried;
  session.sentleft = game.cheeseleft;
}

bool Report(bool ok) {
  if (!ok) {
    session.failed = true;
    if (pc::bgi.graphics) pc::RestoreCrtMode();
    TextViewLeave();
    TermFailed("The BBS did not take the game's report; the game ends.");
  }
  return ok;
}

// The view on as local play has it: graphics with page 0 shown and page 1
// drawn on, or the text view with the terminal's status line kept up.
void GraphicsOn() {
  if (textview.chosen) {
    TextViewStart(TEXTVIEW_KEYS);
    lscreen.idle = [](int ms) { TextViewIdle(ms, TermDrawStatus); };
    return;
  }
  playscreenstart();
}

void GraphicsOff() {
  if (textview.on) {
    TextViewStop();
    return;
  }
  releasesprites();
  // Leaves the exit chain as it was before GraphStart put its procedure in.
  if (graph.installed && pc::sys.ExitProc == GraphExit)
    GraphExit();
  else
    pc::CloseGraph();
  pc::crt.directvideo = true;
}

void GameHotKeys() { HotKeysDispatch(); }

}  // namespace

bool TermCommand(uint8_t code, const uint8_t* payload, uint16_t size) {
  // The code travels as a block of its own, ahead of its data. For CMD_CHEESE the data comes from
  // game.cheeselist, and payload and size are ignored.
  if (!sendblock(&code, 1, BLOCK_RETRIES)) return false;
  if (code == CMD_CHEESE) {
    std::array<uint8_t, NUM_CHEESE * 3> bytes{};
    StoreCheese(game.cheeselist, bytes.data());
    for (int k = 0; k < CHEESE_BLOCKS; k++)
      if (!sendblock(bytes.data() + k * CHEESE_BLOCK, CHEESE_BLOCK, BLOCK_RETRIES)) return false;
    return true;
  }
  return size == 0 || sendblock(payload, size, BLOCK_RETRIES);
}

bool TermTurnEnd() {
  // Giving up ends the turn's report: no move, counts or cheese are sent with it.
  if (game.dieflag) return Report(TermCommand(CMD_GIVEUP));
  const bool moved = game.posx != session.sentx || game.posy != session.senty;
  const bool counts = game.stored != session.sentstored || game.carried != session.sentcarried ||
                      game.cheeseleft != session.sentleft;
  // The state block carries the position too, so a move in the same turn needs no CMD_MOVE. Counts
  // go low byte first: 300 stored is sent as 44, 1.
  if (counts) {
    const uint8_t b[STATE_BLOCK] = {static_cast<uint8_t>(game.posx),
                                    static_cast<uint8_t>(game.posy),
                                    static_cast<uint8_t>(game.stored & 0xFF),
                                    static_cast<uint8_t>(game.stored >> 8),
                                    game.carried,
                                    static_cast<uint8_t>(game.cheeseleft & 0xFF),
                                    static_cast<uint8_t>(game.cheeseleft >> 8)};
    if (!Report(TermCommand(CMD_STATE, b, STATE_BLOCK))) return false;
  } else if (moved) {
    const uint8_t b[MOVE_BLOCK] = {static_cast<uint8_t>(game.posx), static_cast<uint8_t>(game.posy)};
    if (!Report(TermCommand(CMD_MOVE, b, MOVE_BLOCK))) return false;
  }
  // Reached only when the door took the block or nothing had changed, so the noted values stay
  // equal to what it holds.
  NoteSent();
  if (!SameCheese(game.cheeselist, session.sentcheese)) {
    if (!Report(TermCommand(CMD_CHEESE))) return false;
    session.sentcheese = game.cheeselist;
  }
  return true;
}

void TermPlay() {
  game.mazerec = session.mazebuf.data();
  game.mapfile = termmapname(session.bbstag, session.usertag);
  // A new player, or a map file the game cannot read, starts from the maze's own grid.
  game.newplayer = !session.hadplayer || !mapfileusable(game.mapfile);
  game.callername = game.player.name.str();
  // The graphics view needs the driver file and the sprites; the text view nothing.
  if (!textview.chosen && !gamedatapresent()) {
    pc::CrtWriteLn("SVGA256.BGI or a sprite file (.BIT) is missing in QBX-TERM's directory;");
    TermFailed("copy them there from the game's files.  Leaving the game.");
    TermCommand(CMD_QUIT);
    return;
  }
  pc::CrtWriteLn("Starting the game");
  session.ingame = true;
  session.escapeends = false;
  GraphicsOn();
  lscreen.timeleft = TermMinutesLeft;
  view.timeleft = TermMinutesLeft;
  lscreen.turnend = TermTurnEnd;
  // Alt-X and Alt-H act on every key read of the game (the turn's wait, the
  // catch, the standings, the closing key): the dispatch takes them before
  // play sees them.  The game's own keys are never hot keys.
  lscreen.keyfilter = GameHotKeys;
  // What the door holds now: the caller's record and the list it sent.
  game.posx = game.player.x;
  game.posy = game.player.y;
  game.stored = game.player.stored;
  game.carried = game.player.carried;
  NoteSent();
  session.sentcheese = game.cheeselist;
  game.numcats = 0;
  game.facing = 2;
  placecats();
  playlocal();
  savemap();
  GraphicsOff();
  session.ingame = false;
  session.escapeends = true;
  if (!session.failed) Report(TermCommand(CMD_QUIT));
}

// The cleanup for play that is cut short, when playlocal does not return to TermPlay. Callers test
// session.ingame first, and clearing it here keeps the cleanup from running twice.
void TermGameEnd() {
  savemap();
  GraphicsOff();
  session.ingame = false;
  session.escapeends = true;
}

void TermClosing() {
  uint8_t won = 0;
  if (!readblock(&won, 1, BLOCK_RETRIES)) {
    TermFailed("The BBS's closing block did not arrive intact.");
    return;
  }
  session.won = won == 1;
  if (!session.won) return;
  std::array<uint8_t, SLIST_SIZE> slist{};
  if (!readblock(slist.data(), SLIST_SIZE, BLOCK_RETRIES)) {
    pc::CrtWriteLn("This game has been WON!  The standings did not arrive intact.");
    return;
  }
  LoadSlist(slist.data(), game.slist);
  lscreen.leavegraphics = nullptr;
  lscreen.returngraphics = nullptr;
  pc::ClrScr();
  pc::CrtWriteLn("This game has been WON!");
  pc::CrtWriteLn("Press a key to see the scores.");
  playwaitkey();
  showranks();
}

#include "visit/visit.h"

#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "display/graphstart.h"
#include "display/mouse.h"
#include "display/textview.h"
#include "display/view.h"
#include "door/doorinit.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/screen.h"
#include "door/status.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "game/maze.h"
#include "game/play.h"
#include "game/ranks.h"
#include "link/block.h"
#include "visit/ansiplay.h"
#include "visit/ansitexts.h"
#include "visit/remoteloop.h"
#include "visit/remotestart.h"
#include "visit/sysoptools.h"
#include "visit/termcheck.h"
#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/random.h"
#include "pc/system.h"

namespace {

// The terminal check; true at once in local play.
bool termcheck() { return TermCheck(TERM_GREETING, TERM_ANSWER); }

// The remote start sequence, ending in Remoteloop.  From here on every block
// exchange with the terminal, each start block and the closing blocks
// included, is over within the quiet time however the terminal trickles it
// (or stays silent), and then fails as a block that never got through.
void sendinfo() {
  BlockQuietRule(BLOCK_QUIET_MS, true, BlockExchangeFails);
  SendInfo();
}

// The one-byte closing block; true when it was delivered.
bool sendclosing(uint8_t won) { return SendClosing(won != 0); }

// The standings block after a won game.
void sendstandings() { sendslist(); }

// The carrier dropped during a block exchange: what was played is kept, then
// the exchange's halt (exit code 232).
[[noreturn]] void visitcarrierlost() {
  saveplayed();
  BlockCarrierHalt();
}

const char* const TITLE[] = {
    "                              QUIBRIX '93",
    "           A shared maze for the callers of this board, made in 1993",
    "                             Version A.01 ",
    "",
    "  Game concept:  the Quibrix players of the first board",
    "  Programming:   the Quibrix team",
    "  Graphics:      the Quibrix team",
    "",
    "  Thanks to everyone who tested the maze,",
    "  to the sysops who ran it first,",
    "  to the callers who lost cheese to the cats,",
    "  and to the cats.",
    "",
};

}  // namespace

std::string fullname() {
  return door.lastname.empty() && !door.firstname.empty() ? door.firstname : door.firstname + " " + door.lastname;
}

std::string callername() { return fullname().substr(0, 15); }

void visitstartup() {
  // The console: set up by the host start before the program runs.
  pc::BgiReset();                          // the graphics library
  MouseStart();                            // the mouse layer, with MouseExit in the chain
  UartInit();                              // the built-in serial driver's tables
  PortSwitchInit();                        // built-in driver, port 1, the rings
  ScreenInit();                            // the screen helpers' buffer
  savehook.saved = savedscores;            // the score bulletins after every save
}

bool admit() {
  DoorInit("QBX93.CTL");
  // From here to the end of the process the visit is in progress on this
  // node, for the sysop's tools to see.  A reset waiting for the visits in
  // progress keeps new ones at this point; the caller is told, and after at
  // most the lock's bound plays the new game or is asked to call again.
  if (!markvisit(door.node, [] { DoorWriteLn(RESET_AHEAD); })) {
    DoorWriteLn(RESET_STILL_WAITING);
    pc::Halt(0);
  }
  door.moreprompt = false;
  door.progname = "Quibrix 93";
  SetFore(15);
  SetBack(0);
  const bool zmodemready = pc::DosGetFAttr("qbxzmodm.bat") == 0;
  for (const char* line : TITLE) DoorWriteLn(line);
  DoorWriteLn(std::to_string(pc::MaxAvail()) + " Bytes Free");
  DoorWriteLn("");
  DoorWriteLn("Hello, " + fullname() + "!");
  DoorWriteLn("");
  game.callername = callername();
  loadroster();
  bool ok = false;
  if (game.gamefull) DoorWriteLn("Sorry, but this game is full!  Try again some other day...");
  if (!door.localmode && !game.gamefull) {
    DoorWriteLn("");
    DoorWriteLn("This program requires the CURRENT version of QBXTERM (Version A.01 05/02/93)");
    if (zmodemready) {
      DoorWriteLn(" If you wish to download the current version of QBX-TERM using ZModem Protocol,");
      DoorWriteLn(" press 'D'.");
      DoorWriteLn(" To download using another protocol, D/L QBX-TERM from the BBS File Areas.");
      DoorWriteLn("");
    }
    if (AnsiPlayOffer()) DoorWriteLn(ANSI_OFFER);
    // What the line holds before the prompt is no answer to it; dropped as
    // the prompt goes out, so nothing typed in answer to it can be lost.
    DropLeftovers();
    DoorWriteLn("               Please activate QBX-TERM NOW, or press [ESC]!");
  }
  if (door.localmode && !game.gamefull) {
    if (!pc::CrtKeysCanCome()) DoorNoConsoleKeys("Press any key to start!");
    DoorWrite(" Press any key to start!");
    while (!DoorKeyWaiting()) pc::IdleWait(1000);  // a key ends the wait at once
    char ch;
    DoorGetKey(ch);
  }
  if (!game.gamefull) ok = termcheck();
  return ok;
}

void rungame() {
  if (pc::MaxAvail() < MAZEREC_SIZE) {
    pc::CrtWriteLn("Not enough memory to alocate mazerec");
    pc::CrtWriteLn("Maxavail=" + std::to_string(pc::MaxAvail()));
    pc::Halt(0);
  }
  game.mazerec = static_cast<uint8_t*>(pc::GetMem(MAZEREC_SIZE));
  loadmaze();
  sortranks();
  if (game.gamefull) {
    // The game was won and begun anew on another node since admission, and
    // other new callers took all its slots meanwhile: refused as at admission.
    DoorWriteLn("Sorry, but this game is full!  Try again some other day...");
    release();
    return;
  }
  const bool local = door.localmode;
  // The door plays the game itself at the console, or on the caller's own
  // terminal in ANSI play; otherwise QBX-TERM plays it.
  const bool ansi = !local && ansiplay.chosen;
  const bool doorplays = local || ansi;
  if (ansi) AnsiPlayStart();
  if (local && textview.chosen) {
    // The text view at the console: keys read as local play reads them (not
    // through the door's key wait), the status line kept up once a second.
    TextViewStart(TEXTVIEW_KEYS);
    lscreen.idle = [](int ms) { TextViewIdle(ms, StatusLine); };
  } else if (local) {
    playscreenstart();
  }
  if (local) {
    // The door's minutes left for this call, also for the panel.
    lscreen.timeleft = [] { return static_cast<int>(TimeLeft()); };
    view.timeleft = lscreen.timeleft;
  }
  game.posx = 1;
  game.posy = 1;
  game.numcats = 0;
  game.facing = 2;
  // From here on a visit cut short (carrier, hang-up, the system's request
  // to end) keeps what was played: the caller's record until the first turn.
  TakePlayerValues();
  beginplay(!doorplays);
  door.beforestop = saveplayed;
  blocklink.carrierlost = visitcarrierlost;
  // What the caller had stored when this visit began, for the goodbye.
  const int storedbefore = game.player.stored;
  if (doorplays) {
    placecats();
    // A caller new to this game is shown the rules before the first turn.
    if (ansi && game.newplayer) AnsiHowToPlay();
    playlocal();
  } else {
    sendinfo();
  }
  // The save merges the visit into the game as the other nodes left it and,
  // for a won game, already writes the reset game, all inside the game
  // files' lock; nothing that waits for a person or the line happens there.
  savegame(!doorplays);
  // The map after the game: a disk too full for it costs only the map.
  if (doorplays) savemap();
  if (!doorplays) game.comerror = !sendclosing(game.gamewon ? 1 : 0);
  if (ansi) AnsiGoodbye(storedbefore);
  if (game.gamewon) {
    if (ansi) {
      AnsiWon();
      showranks();
    } else if (doorplays) {
      screenleave();
      playtextclear();
      playtextline("This game has been WON!");
      playtextline("Press a key to see the scores.");
      playwaitkey();
      showranks();
    } else {
      sendstandings();
    }
    freeallslots();
  }
  release();
}

void release() {
  pc::FreeMem(game.mazerec, MAZEREC_SIZE);
  game.mazerec = nullptr;
  releasesprites();
  pc::CloseGraph();
  if (textview.on) TextViewStop();
}

void QbxMain() {
  visitstartup();
  game.safeturns = 0;
  game.gamefull = false;
  game.comerror = false;
  game.gamewon = false;
  game.termsent = false;
  game.dieflag = false;
  AnsiPlayReset();
  if (admit())
    rungame();
  else if (!door.localmode && !game.termsent && !ansiplay.chosen)
    DoorWriteLn("You must install QbxTerm on your computer to play Quibrix 93 over the BBS");
  pc::Halt(0);
}

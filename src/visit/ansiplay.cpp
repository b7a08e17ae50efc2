#include "visit/ansiplay.h"

#include <algorithm>

#include "comm/portswitch.h"
#include "display/ansiscreen.h"
#include "display/ansiview.h"
#include "door/doorrec.h"
#include "door/status.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "game/play.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "visit/ansiflush.h"
#include "visit/ansitexts.h"

const char* const ANSI_OFFER = " To play right here in ANSI with the terminal you have, press 'A'.";

ansiplayrec ansiplay;

namespace {

// The longest pass over a backlog: a flood stops being read here, the rest
// waits for the next turn.
constexpr int DRAIN_MOST = 4096;
// How long the rest of an escape sequence may take to follow its ESC.
constexpr int SEQ_WAIT_MS = 20;
// The question of "Z": white on red, its key in yellow.
constexpr uint8_t ANSI_ASK = 0x4F, ANSI_ASK_KEY = 0x4E;
// Where "A wall." stands on the top line (after the counts).
constexpr int ANSI_WALL_X = 36;

void Take(int key) {
  if (key == CTRL_L && !ansiplay.text) {
    AnsiForget();
    return;
  }
  if (ansiplay.numkeys < ANSI_TYPEAHEAD)
    ansiplay.keys[ansiplay.numkeys++] = key;
  else
    ansiplay.keysdropped++;
}

// One pass of the door's key wait: the keys it gives (at most two), through
// the decoder when they came from the caller's line.
int Pass(int out[2]) {
  char ch = 0;
  if (!DoorWaitPass(ansiplay.wait, ch)) return 0;
  const uint8_t b = static_cast<uint8_t>(ch);
  if (!door.remotekey) {
    out[0] = b;
    return 1;
  }
  return AnsiKeyFeed(ansiplay.seq, b, out);
}

// Takes what one pass gives; a cursor report here came too late for the
// probe and is dropped whole.
void TakePass() {
  int out[2];
  const int n = Pass(out);
  for (int i = 0; i < n; i++)
    if (out[i] != ANSI_KEY_REPORT) Take(out[i]);
}

// Reads what is waiting now, the keys of a backlog beyond the first four dropped.
void Drain() {
  TakePass();  // the watch of the key wait runs even when nothing came
  for (int i = 0; i < DRAIN_MOST && DoorKeyWaiting(); i++) TakePass();
  if (AnsiKeyPending(ansiplay.seq)) {
    pc::Delay(SEQ_WAIT_MS);
    for (int i = 0; i < ANSI_SEQ_MAX && DoorKeyWaiting() && AnsiKeyPending(ansiplay.seq); i++) TakePass();
    if (AnsiKeyPending(ansiplay.seq)) {
      const int k = AnsiKeyEnd(ansiplay.seq);
      if (k >= 0) Take(k);
    }
  }
}

// Whether key is a move of play.
bool MoveKey(int key) {
  return key == KEY_LEFT || key == KEY_RIGHT || key == KEY_UP || key == KEY_DOWN || key == '4' || key == '6' ||
         key == '8' || key == '2';
}

const char* const CURSOR_ASK = "\x1b[6n";
const char* const ZERO_WIDTH = "\xef\xbb\xbf";  // U+FEFF in UTF-8
const char* const CURSOR_HIDE = "\x1b[?25l";

}  // namespace

void AnsiPlayReset() { ansiplay = ansiplayrec{}; }

bool AnsiPlayOffer() {
  ansiplay.offered = !door.localmode && door.ansi && door.ansiplay;
  return ansiplay.offered;
}

void AnsiRefresh() {
  if (ansiplay.text) return;
  if (portswitch.dropped != ansiplay.dropped || door.hotkeysrun != ansiplay.hotkeys) AnsiForget();
  AnsiFlush();
  ansiplay.dropped = portswitch.dropped;
  ansiplay.hotkeys = door.hotkeysrun;
}

int AnsiPollKey() {
  for (;;) {
    AnsiRefresh();
    Drain();
    AnsiRefresh();  // after a Ctrl-L or a sysop's action
    if (ansiplay.numkeys == 0) return ansiplay.lastkey = -1;
    const int k = ansiplay.keys[0];
    for (int i = 1; i < ansiplay.numkeys; i++) ansiplay.keys[i - 1] = ansiplay.keys[i];
    ansiplay.numkeys--;
    // On the view, H and Z are the key source's own: they reach play only as
    // play's keys and cost no turn.  At the standings and the catch every
    // key is just an answer.
    if (!ansiplay.text && !ansiplay.message) {
      if (k == 'H' || k == 'h') {
        AnsiHowToPlay();
        continue;
      }
      if (k == 'Z' && !AnsiConfirmLeave()) continue;
    }
    return ansiplay.lastkey = k;
  }
}

int AnsiFreshKey(int ms) {
  ansiplay.numkeys = 0;
  // What the line holds now was typed before the question: read and dropped.
  for (int i = 0; i < DRAIN_MOST && DoorKeyWaiting(); i++) TakePass();
  ansiplay.numkeys = 0;
  const int64_t end = ms < 0 ? 0 : pc::ClockMs() + ms;
  for (;;) {
    Drain();
    AnsiRefresh();  // after a Ctrl-L or a sysop's action
    if (ansiplay.numkeys > 0) {
      const int k = ansiplay.keys[0];
      ansiplay.numkeys = 0;  // a flood behind it is no answer either
      return k;
    }
    int wait = 1000;
    if (ms >= 0) {
      const int64_t left = end - pc::ClockMs();
      if (left <= 0) return -1;
      wait = static_cast<int>(std::min<int64_t>(left, wait));
    } else if (minutesleft() < 6) {
      return -1;  // the caller's time ran out: play ends it
    }
    AnsiIdle(wait);
  }
}

void AnsiHowToPlay() {
  const bool was = ansiplay.text;
  ansiplay.text = true;
  AnsiTextClear();
  for (const texline& l : HOWTOPLAY) {
    AnsiTextColour(l.fore);
    DoorWriteLn(l.text);
  }
  SetFore(7);
  AnsiFreshKey(-1);
  ansiplay.text = was;
  AnsiForget();
  AnsiRefresh();
}

bool AnsiConfirmLeave() {
  // A box over the view; the cells under it come back afterwards.
  const auto under = ansiscreen.cells;
  const std::string ask = "Leave this game for good and give up your " + std::to_string(game.stored) + " stored pieces?";
  const int w = static_cast<int>(ask.size()) + 4, x = std::max(1, (ANSI_COLS - w) / 2 + 1), y = 10;
  AnsiFill(x, y, x + w - 1, y + 4, ' ', ANSI_ASK);
  AnsiText(x + 2, y + 1, ask, ANSI_ASK);
  AnsiText(x + 2, y + 3, "Press Y to confirm.", ANSI_ASK_KEY);
  AnsiRefresh();
  const int k = AnsiFreshKey(-1);
  ansiscreen.cells = under;
  AnsiRefresh();
  return k == 'Y' || k == 'y';
}

void AnsiPanel() {
  AnsiDrawPanel();
  // A move that left the mouse where it was ran into a wall.
  if (MoveKey(ansiplay.lastkey) && game.posx == game.prevx && game.posy == game.prevy)
    AnsiText(ANSI_WALL_X, 1, "A wall.", ANSI_ALERT);
  ansiplay.lastkey = -1;
}

void AnsiMessage(int x2, const char* text) {
  ansiplay.message = text != nullptr;
  AnsiTopLine(x2, text);
}

bool AnsiProbe() {
  ansiplay.reports = 0;
  DoorSend(CURSOR_ASK);
  DoorSend(ZERO_WIDTH);
  DoorSend(CURSOR_ASK);
  const int64_t end = pc::ClockMs() + ANSI_PROBE_MS;
  while (ansiplay.reports < 2) {
    const int64_t left = end - pc::ClockMs();
    if (left <= 0) break;
    int out[2];
    const int n = Pass(out);
    for (int i = 0; i < n; i++) {
      if (out[i] != ANSI_KEY_REPORT) {
        Take(out[i]);  // the caller's keys meanwhile stay for play
      } else if (ansiplay.reports < 2) {
        ansiplay.rows[ansiplay.reports] = ansiplay.seq.row;
        ansiplay.cols[ansiplay.reports] = ansiplay.seq.col;
        ansiplay.reports++;
      }
    }
    if (n == 0 && !DoorKeyWaiting()) pc::IdleWait(static_cast<int>(std::min<int64_t>(left, DoorWaitIdleMs(ansiplay.wait))));
  }
  // What the deadline cut off is dropped; a lone ESC was the caller's.
  if (AnsiKeyPending(ansiplay.seq)) {
    const int k = AnsiKeyEnd(ansiplay.seq);
    if (k >= 0) Take(k);
  }
  if (ansiplay.reports < 2) return false;
  const int moved = ansiplay.cols[1] - ansiplay.cols[0];
  return ansiplay.rows[0] == ansiplay.rows[1] && moved >= 0 && moved < 3;
}

int AnsiWaitKey() {
  for (;;) {
    const int k = AnsiPollKey();
    if (k >= 0) return k;
    AnsiIdle(1000);
  }
}

void AnsiIdle(int ms) { pc::IdleWait(std::min(ms, DoorWaitIdleMs(ansiplay.wait))); }

void AnsiTextColour(int fore) {
  SetFore(fore);
  SetBack(0);
}

void AnsiTextClear() {
  SetFore(7);
  SetBack(0);
  DoorSend("\x1b[2J\x1b[H");
  pc::ClrScr();
}

void AnsiTextLine(const std::string& text) { DoorWriteLn(text); }

void AnsiLeave() {
  ansiplay.text = true;
}

void AnsiReturn() {
  ansiplay.text = false;
  AnsiForget();
}

void AnsiPlayStart() {
  AnsiScreenReset();
  ansiplay.text = false;
  ansiplay.message = false;
  ansiplay.lastkey = -1;
  ansiplay.numkeys = 0;
  ansiplay.seq = ansikeysrec{};
  // The caller's characters; the first flush's clear screen wipes what the probe left.
  door.utf8 = door.charset == CHARSET_UTF8 || (door.charset == CHARSET_AUTO && AnsiProbe());
  ansiscreen.utf8 = door.utf8;
  DoorSend(CURSOR_HIDE);
  door.cursorhidden = true;
  ansiplay.dropped = portswitch.dropped;
  ansiplay.hotkeys = door.hotkeysrun;
  ansiview.keys = {"Move: arrows or 8 4 6 2", "? Rank  H How to play", "Q Quit  Z Leave the game", "Ctrl-L redraws"};
  LocalScreenReset();
  lscreen.leavegraphics = AnsiLeave;
  lscreen.returngraphics = AnsiReturn;
  lscreen.drawview = AnsiDrawView;
  lscreen.drawcell = AnsiDrawCell;
  lscreen.drawmouse = AnsiDrawMouse;
  lscreen.panelupdate = AnsiPanel;
  lscreen.topline = AnsiMessage;
  lscreen.standings = AnsiStandings;
  lscreen.timeleft = [] { return static_cast<int>(TimeLeft()); };
  lscreen.pollkey = AnsiPollKey;
  lscreen.waitkey = AnsiWaitKey;
  lscreen.idle = AnsiIdle;
  lscreen.textclear = AnsiTextClear;
  lscreen.textline = AnsiTextLine;
  // The console shows the caller's screen above the status line.
  pc::ClrScr();
}

#include "visit/ansiplay.h"

#include "comm/portswitch.h"
#include "display/ansiscreen.h"
#include "display/ansiview.h"
#include "door/doorrec.h"
#include "door/status.h"
#include "game/localscreen.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "visit/ansiflush.h"

const char* const ANSI_OFFER = " To play right here in ANSI with the terminal you have, press 'A'.";

ansiplayrec ansiplay;

namespace {

// The longest pass over a backlog: a flood stops being read here, the rest
// waits for the next turn.
constexpr int DRAIN_MOST = 4096;
// How long the rest of an escape sequence may take to follow its ESC.
constexpr int SEQ_WAIT_MS = 20;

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

// One pass of the door's key wait; a key it gives goes through the decoder
// when it came from the caller's line.
void Pass() {
  char ch = 0;
  if (!DoorWaitPass(ansiplay.wait, ch)) return;
  const uint8_t b = static_cast<uint8_t>(ch);
  if (!door.remotekey) {
    Take(b);
    return;
  }
  int out[2];
  const int n = AnsiKeyFeed(ansiplay.seq, b, out);
  for (int i = 0; i < n; i++) Take(out[i]);
}

// Reads what is waiting now, the keys of a backlog beyond the first four dropped.
void Drain() {
  Pass();  // the watch of the key wait runs even when nothing came
  for (int i = 0; i < DRAIN_MOST && DoorKeyWaiting(); i++) Pass();
  if (AnsiKeyPending(ansiplay.seq)) {
    pc::Delay(SEQ_WAIT_MS);
    for (int i = 0; i < ANSI_SEQ_MAX && DoorKeyWaiting() && AnsiKeyPending(ansiplay.seq); i++) Pass();
    if (AnsiKeyPending(ansiplay.seq)) {
      const int k = AnsiKeyEnd(ansiplay.seq);
      if (k >= 0) Take(k);
    }
  }
}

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
  AnsiRefresh();
  Drain();
  AnsiRefresh();  // after a Ctrl-L or a sysop's action
  if (ansiplay.numkeys == 0) return -1;
  const int k = ansiplay.keys[0];
  for (int i = 1; i < ansiplay.numkeys; i++) ansiplay.keys[i - 1] = ansiplay.keys[i];
  ansiplay.numkeys--;
  return k;
}

int AnsiWaitKey() {
  for (;;) {
    const int k = AnsiPollKey();
    if (k >= 0) return k;
    AnsiIdle(1000);
  }
}

void AnsiIdle(int ms) { pc::IdleWait(std::min(ms, DoorWaitIdleMs(ansiplay.wait))); }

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
  ansiplay.numkeys = 0;
  ansiplay.seq = ansikeysrec{};
  ansiplay.dropped = portswitch.dropped;
  ansiplay.hotkeys = door.hotkeysrun;
  ansiview.keys = {"Move: arrows or 8 4 6 2", "? Rank  Q Quit  Z Die", "Ctrl-L redraws"};
  LocalScreenReset();
  lscreen.leavegraphics = AnsiLeave;
  lscreen.returngraphics = AnsiReturn;
  AnsiViewWire();
  lscreen.timeleft = [] { return static_cast<int>(TimeLeft()); };
  lscreen.pollkey = AnsiPollKey;
  lscreen.waitkey = AnsiWaitKey;
  lscreen.idle = AnsiIdle;
  lscreen.textclear = AnsiTextClear;
  lscreen.textline = AnsiTextLine;
  // The console shows the caller's screen above the status line.
  pc::ClrScr();
}

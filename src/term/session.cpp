#include "term/session.h"

#include <algorithm>

#include "game/gamefiles.h"
#include "game/localscreen.h"
#include "link/block.h"
#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/line.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "pc/system.h"
#include "term/termgame.h"
#include "term/termstart.h"

sessionrec session;

namespace {

// A hang-up ends the terminal.
[[noreturn]] void TermQuiet() { throw termabort{QUIET_TEXT}; }

[[noreturn]] void TermHangUp() {
  // The caller's own hang-up ends the activation only.
  if (session.callerhungup) throw termabort{HUNGUP_TEXT};
  // Game mode ends as it would on its own: the mini-map saved, the sprites
  // given back, graphics closed.
  if (session.ingame) TermGameEnd();
  if (pc::bgi.graphics) pc::RestoreCrtMode();
  pc::CrtWriteLn(HANGUP_TEXT);
  pc::Halt(0);
}

// An ESC among the keys typed meanwhile (not the second byte of an extended
// key); it is taken out, the other keys stay for the game.
bool TakeEscape() {
  std::deque<uint8_t>& keys = pc::crt.keys;
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] == 0) {
      i++;
      continue;
    }
    if (keys[i] == 27) {
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void TermWaitPass(int64_t) {
  if (session.escapeends) {
    pc::CrtPoll();
    if (TakeEscape()) throw termabort{ESCAPE_TEXT};
  }
}

// During an activation the line is looked at on every idle wait, also where
// nothing reads it (game mode's key waits, the standings' key): what the BBS
// sends is taken into the line's buffer instead of waking every wait at once,
// and a hang-up is raised as a request, so that the next console poll
// (KeyPressed, through TermStop) or byte wait ends the session.
// A wait that takes bytes in here ends at once, as when they had woken it.
bool WatchLine() {
  const bool news = pc::host::LinePoll();
  if (pc::host::LinePresent() && !carrierpresent() && !session.callerhungup) pc::StopRaise(pc::STOP_HANGUP);
  return news;
}


// Holds the activation's line watch, and gives it back however the
// activation ends.
struct activationwatch {
  int poller = pc::IdleAddPoller(WatchLine);
  ~activationwatch() { pc::IdleRemovePoller(poller); }
};

}  // namespace

void TermStop() {
  switch (pc::StopPending()) {
    case pc::STOP_HANGUP:
      // Outside an activation terminal mode sees the lost line itself.
      if (session.active) TermHangUp();
      return;
    case pc::STOP_TERMINATE:
      if (session.ingame) TermGameEnd();
      if (pc::bgi.graphics) pc::RestoreCrtMode();
      pc::CrtWriteLn("");
      pc::CrtWriteLn(TERMINATE_TEXT);
      pc::Halt(0);
    default: return;
  }
}

void TermFailed(const std::string& text) {
  pc::CrtWriteLn(text);
  session.failure = text;
}

void SessionReset() {
  const bool cache = session.mazecache, text = session.textframing, hungup = session.callerhungup;
  session = sessionrec{};
  session.mazecache = cache;
  session.textframing = text;
  session.callerhungup = hungup;
}

int TermMinutesLeft() {
  const int64_t gone = (pc::ClockMs() - session.minutesat) / 60000;
  return static_cast<int>(std::max<int64_t>(0, session.minutes - gone));
}

bool TermActivate() {
  SessionReset();
  const bool mazecache = session.mazecache, textframing = session.textframing;
  GameStateReset();
  LocalScreenReset();
  const blocklinkrec saved = blocklink;
  blocklink.carrierlost = TermHangUp;
  blocklink.waitpass = TermWaitPass;
  // Every exchange of the activation, each block of the start sequence
  // included, is over within the quiet time, however the BBS trickles it.
  BlockQuietRule(QUIET_MS, true, TermQuiet);
  session.active = true;
  activationwatch watch;
  pc::StopSetHandler(TermStop);  // as in the session (also when an activation runs on its own)
  bool ok = false;
  pc::CrtWriteLn("");
  pc::CrtWriteLn("QBX-TERM activated");
  try {
    if (TermGreet()) {
      ok = TermTakeStart();
      if (ok) TermPlay();
      if (session.failed) ok = false;
      TermClosing();
    }
  } catch (const termabort& a) {
    if (session.ingame) TermGameEnd();
    TermFailed(a.why);
    ok = false;
  }
  session.active = false;
  session.ingame = false;
  game.mazerec = nullptr;
  blocklink = saved;
  LocalScreenReset();
  session.mazecache = mazecache;
  session.textframing = textframing;
  pc::CrtWriteLn(BACK_TEXT);
  return ok;
}

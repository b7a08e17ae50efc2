// ANSI play: a caller without QBX-TERM plays on the terminal they have.  The
// door runs the game itself through the shared play module, as local play
// does, with the screen seam wired to the caller: the view drawn into the
// text view's screen model (display/ansiview.h), sent by difference after
// each turn; keys through the door's key wait (status line, sysop keys,
// time limit, carrier and stop requests as in every wait of the door); the
// texts of play and the standings through the door's text output.
#pragma once
#include <cstdint>
#include <string>

#include "door/doorio.h"
#include "visit/ansikeys.h"

// Offered before the activation prompt, when the caller has ANSI and the
// configuration leaves ANSI play on.
extern const char* const ANSI_OFFER;

// Keys of a turn's backlog that are played; the rest are dropped.
constexpr int ANSI_TYPEAHEAD = 4;
constexpr int CTRL_L = 12;

struct ansiplayrec {
  bool offered = false;  // the terminal check offered ANSI play
  bool chosen = false;   // the caller took it
  bool text = false;     // the caller's screen shows text (the standings), not the view
  doorwaitrec wait;
  ansikeysrec seq;
  int keys[ANSI_TYPEAHEAD] = {};
  int numkeys = 0;
  uint32_t dropped = 0;    // the port switch's dropped bytes when the screen was last sent
  uint32_t hotkeys = 0;    // the door's hot-key actions when the screen was last sent
  uint64_t keysdropped = 0;  // keys of a backlog that were not played
};
extern ansiplayrec ansiplay;

void AnsiPlayReset();

// Whether the caller is offered ANSI play (remote, ANSI, ANSIPLAY ON); notes it.
bool AnsiPlayOffer();

// Wires the screen seam to the caller's terminal, with a fresh screen model.
void AnsiPlayStart();

// The seam's routines (see game/localscreen.h).
int AnsiPollKey();
int AnsiWaitKey();
void AnsiIdle(int ms);
void AnsiTextClear();
void AnsiTextLine(const std::string& text);
void AnsiLeave();
void AnsiReturn();
// Sends the caller what changed on the screen (everything after a sysop's
// action or output the line had to drop).
void AnsiRefresh();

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

// The character set probe: how long the terminal has to answer both cursor
// reports, counted from the first request.
constexpr int ANSI_PROBE_MS = 2000;
// How long the goodbye's "Press any key" waits at most.
constexpr int ANSI_GOODBYE_MS = 10000;

struct ansiplayrec {
  bool offered = false;  // the terminal check offered ANSI play
  bool chosen = false;   // the caller took it
  bool text = false;     // the caller's screen shows text (the standings), not the view
  bool message = false;  // the top line shows play's message (the catch): every key is its answer
  int lastkey = -1;      // what the key source last gave play (-1: nothing)
  // The probe's answers: how many cursor reports came, and their columns
  // and rows.
  int reports = 0;
  int rows[2] = {}, cols[2] = {};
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

// Wires the screen seam to the caller's terminal, with a fresh screen model;
// with CHARSET AUTO first asks the terminal whether it takes UTF-8 (the
// answer sets door.utf8); hides the caller's cursor (the door's exit shows
// it again).
void AnsiPlayStart();
// The probe alone: two cursor reports around a zero-width no-break space in
// UTF-8; true when the terminal moved fewer than 3 columns.  Keys typed
// meanwhile are kept for play, in order.
bool AnsiProbe();

// "How to play" on the caller's screen until a key (or the caller's time
// runs out); then the view is repainted.  Keys waiting when it appears are
// dropped.
void AnsiHowToPlay();
// A colour for ANSI play's text screens: the foreground, on black.  The door
// layer's SetFore leaves the terminal's own background (its ESC [0;..m), on
// which a light terminal shows grey and white text faint or not at all.
void AnsiTextColour(int fore);
// "Z": the question on the caller's screen; true on Y or y.  Keys waiting
// when it appears are dropped.
bool AnsiConfirmLeave();
// The next key from the caller or the console, waiting at most ms on the PC
// clock (ms < 0: no limit); -1 when none came.  Keys waiting already are
// dropped first.
int AnsiFreshKey(int ms);

// The seam's routines (see game/localscreen.h).
int AnsiPollKey();
int AnsiWaitKey();
void AnsiIdle(int ms);
void AnsiPanel();
void AnsiMessage(int x2, const char* text);
void AnsiTextClear();
void AnsiTextLine(const std::string& text);
void AnsiLeave();
void AnsiReturn();
// Sends the caller what changed on the screen (everything after a sysop's
// action or output the line had to drop).
void AnsiRefresh();

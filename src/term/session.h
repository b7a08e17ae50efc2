// The terminal's activation: its side of the exchange with the door, from the
// greeting to the closing blocks, with the game in between.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "game/gamestate.h"
#include "link/block.h"

// What the caller pressed or the line did that ends an exchange early and
// goes back to terminal mode (thrown from the block routines' wait).
struct termabort {
  const char* why;
};

// The terminal's session state: its options, and what the running activation
// received and reported.
struct sessionrec {
  // --maze-cache: answer "has maze" when a maze of this BBS is on file.
  bool mazecache = false;
  // --framing=text|part: greet for the text framing (the default) or the binary one.
  bool textframing = true;

  // Of the running activation.
  bool active = false;       // between the greeting and the closing blocks
  bool ingame = false;       // game mode (graphics) is on
  bool escapeends = true;    // ESC ends the exchange (not in game mode, where keys are play)
  bool callerhungup = false; // the caller hung up (Alt-H): the lost line ends the activation only
  std::string failure;       // what went wrong last in the activation ("" when nothing did)
  std::string bbstag, usertag;  // as received, every byte outside A-Z a-z 0-9 made "X"
  bool hadplayer = false;    // block 3: the caller already played this game
  uint8_t slot = 0;          // block 3: the caller's slot, 1..12 (0 when out of range)
  uint8_t answer = 0;        // block 4 as sent: 5 or 10
  bool standings = false;    // the standings block arrived intact
  int minutes = 0;           // block 9, limited to 0..32767
  int64_t minutesat = 0;     // PC clock (ClockMs) when they arrived
  bool failed = false;       // a block of game mode failed: play ends
  bool won = false;          // closing block C1 said the game was won
  std::array<uint8_t, MAZEREC_SIZE> mazebuf{};  // the maze record the game plays on
  // What the door was last told.
  int16_t sentx = 0, senty = 0;
  uint16_t sentstored = 0, sentleft = 0;
  uint8_t sentcarried = 0;
  std::array<Cheezrec, NUM_CHEESE> sentcheese{};
};
extern sessionrec session;

// Runs one activation: greeting, answer code wait, start sequence, game mode,
// closing blocks.  True when it ends normally and terminal mode goes on; false
// after a failed exchange (no answer code, a block that never arrived intact,
// a peer that went quiet, the caller's ESC).  A hang-up ends the program
// (exit code 0) with the message HANGUP_TEXT.
bool TermActivate();

// The minutes the BBS granted, run down on the terminal's clock.
int TermMinutesLeft();

inline const char* const HANGUP_TEXT = "The BBS hung up.  QBX-TERM ends.";
inline const char* const TERMINATE_TEXT = "QBX-TERM ended by the system.";
inline const char* const QUIET_TEXT = "The BBS has not answered for 60 seconds.";
inline const char* const ESCAPE_TEXT = "Cancelled.";
inline const char* const BACK_TEXT = "Back to the terminal.";
inline const char* const HUNGUP_TEXT = "You hung up.";
inline const char* const LEAVE_TEXT = "Leaving QBX-TERM.";
constexpr int64_t QUIET_MS = BLOCK_QUIET_MS;  // for each exchange: see link/block.h

// The session's answer to a request to stop (pc::StopSetHandler): the system
// asking it to end (SIGTERM) ends it with TERMINATE_TEXT and exit code 0, the
// mini-map of a game under way kept; a hang-up during an activation ends it as
// a lost carrier does.
void TermStop();

// Reports what went wrong in the activation on the console, and keeps it as
// the activation's failure (terminal mode shows it on after the BBS's screen
// came back).
void TermFailed(const std::string& text);

// Resets the activation's state, keeping the options (for tests and each activation).
void SessionReset();

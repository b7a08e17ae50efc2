// The terminal's activation: its side of the exchange with the door, from the
// greeting to the closing blocks, with the game in between.
#pragma once

// What the session needs from the rest of the terminal.
struct sessionrec {
  // --maze-cache: answer "has maze" when a maze of this BBS is on file.
  bool mazecache = false;
};
extern sessionrec session;

// Runs one activation: greeting, answer code wait, start sequence, game mode,
// closing blocks.  True when it ends normally and terminal mode goes on; false
// after a failed exchange (no answer code, a block that never arrived intact,
// a peer that went quiet, the caller's ESC).  A hang-up ends the program.
bool TermActivate();

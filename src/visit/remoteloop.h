// The remote loop: the door's side of remote play.  It waits for one-byte
// command blocks from the terminal, reads their payload blocks, keeps the
// shared game's record of the caller and shows the sysop a status display.
//
// Every value from the terminal is checked before it is taken over: a
// position outside the maze, a count out of range or a cheese entry outside
// the maze never reaches the live values, and so never the saved files.
#pragma once
#include <cstdint>

#include "link/protocol.h"  // the command codes

// The wait for the next command is not timed as a block exchange (the caller
// may sit and think): it ends after the caller's minutes left, as they were
// when it began, and one more; the command block is then taken as failed.
struct remotelooprec {
  int64_t commandwaitms = 0;  // the running wait's bound
};
extern remotelooprec remoteloop;

// Takes the live play values (position, stored, carried) from the caller's
// player record.
void TakePlayerValues();
// Serves command blocks until the quit command or a failed block (comerror set).
void Remoteloop();
// Reads the ten cheese blocks; a failed block leaves its entries as they were.
void ReceiveCheese();
// The closing block after the game files were saved: 1 when the game was just
// won, else 0.  True when it was delivered.
bool SendClosing(bool won);

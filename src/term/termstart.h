// The terminal's side of the terminal check and of the start sequence.
#pragma once

// Sends the greeting code (the text framing's unless session.textframing is
// off) and a CR, then waits for the answer code and its blank, and from then
// on frames the blocks as greeted; false when it has not come within a
// minute (whatever else arrives meanwhile is passed over).
bool TermGreet();

// Takes the start sequence: the two tags, the caller's status, answers
// whether it holds the maze, then the maze (when asked for), the cheese, the
// roster, the standings, the time left and the caller's record, each checked
// and limited before the game sees it.  False when a block failed (the door
// then ends its sequence too and goes on to the closing blocks).
bool TermTakeStart();

// Limits a received game state to what the game can hold: the caller's slot,
// the roster's slot count, the cheese entries, the counts carried and stored,
// the standings' winner count, the caller's home and position (outside the
// maze: the first cell, and the home).
void TermLimitState();

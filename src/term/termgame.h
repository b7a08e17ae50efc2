// The terminal's game mode and the end of an activation: the shared game in
// graphics with the rules of local play, reported to the door turn by turn,
// then the closing blocks.
#pragma once
#include <cstdint>

// Plays the game on what the start sequence received, then tells the door
// the caller quit (unless a block failed on the way, which ends play).
void TermPlay();

// The end of a turn: tells the door what changed (command 3 for a change of
// the counts, 1 for a move only, 4 after cheese was taken, 5 on "Z"); false
// when a block failed, which ends play.
bool TermTurnEnd();

// Ends game mode early (an exchange that ended under way): keeps the seen
// cells and leaves graphics.
void TermGameEnd();

// One command block and its payload; false when one of them failed.
bool TermCommand(uint8_t code, const uint8_t* payload = nullptr, uint16_t size = 0);

// Takes the closing block C1 and, after a won game, the standings of C2,
// which it shows.
void TermClosing();

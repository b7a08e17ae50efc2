// The standings: the ranking of the current game, the win check with the
// winners and the all-time top ten, the console screens and the block sent to
// the remote terminal after a won game.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "game/gamestate.h"

// Rebuilds ranklist from the slots: slots 1..numslots by stored, highest
// first, equal totals in slot order; the free slots above numslots behind.
void sortranks();
// The same ranking of any roster: all twelve positions.
std::array<rankrec, NUM_SLOTS> rankroster(const rosterrec& r);
// The players a ranking lists, best first: the positions 1..numslots of
// ranklist that are not free slots (ranked 1, 2, 3 ... in this order).
std::vector<rankrec> listedranks(const std::array<rankrec, NUM_SLOTS>& ranklist, int numslots);
// gamewon := cheeseleft < 100; when set, records the winners and the top ten.
void checkwin();
// The three standings screens at the console; leaves graphics at its start and
// returns to graphics at its end.  A program that wires lscreen.standings
// shows them its own way.
void showranks();
// Sends SLIST to the remote terminal as one block (5 retries); comerror := not delivered.
void sendslist();

// One line of a ranking screen: the rank in columns 1-2, the name from column
// 9, the score from column 38.
std::string rankline(int rank, const std::string& name, unsigned score);

// The texts of ANSI play on the caller's screen, in colour: "How to play",
// the standings, the won game and the goodbye.  Each goes out through the
// door's text output (the caller's line and the console alike).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One line of a text screen in one colour.
struct texline {
  uint8_t fore;
  const char* text;
};

// "How to play": the goal, home, carrying and storing, the cats, the panel's
// counts, the keys, the win and the standings.
extern const std::vector<texline> HOWTOPLAY;

// The three standings screens (the rankings, the last game's winners, the
// top ten without its empty places), each until a key.
void AnsiStandings();
// The won game's first screen, before the standings.
void AnsiWon();
// What this visit did (play ended by "q" or the time limit): pieces stored
// this visit (storedbefore: the caller's count when the visit began), stored
// in all, the caller's rank, the pieces left; then "Press any key" for at
// most ANSI_GOODBYE_MS.  After a confirmed "Z" one line instead.
void AnsiGoodbye(int storedbefore);

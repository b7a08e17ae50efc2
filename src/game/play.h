// Local play: the caller steers the mouse through the maze at the console,
// one turn per key, per mouse movement and per change of the minutes left,
// hunted by 50 cats.
#pragma once
#include <cstdint>

// Key codes of the turn loop: a character, or an extended key's scan code x 256.
constexpr int KEY_LEFT = 0x4B00;
constexpr int KEY_UP = 0x4800;
constexpr int KEY_DOWN = 0x5000;
constexpr int KEY_RIGHT = 0x4D00;

// One local game from the caller's saved position until quit; then the live
// values hold what saveroster stores, and mapgrid the caller's map, which the
// program writes (savemap) once the game files are saved.
void playlocal();
// One step of every cat, drawing the ones in view.
void movecats();
// Waits for the next event of a turn: a key code, a mouse movement turned into
// "2", "4", "6" or "8", or 0 when only the minutes left changed.
int inputwait();
// Whether cell (x, y) is one of the 7 x 7 cells shown.
bool inview(int x, int y);

// The maze: a new wall grid with its cheese, which cells may take cheese or a
// cat, and the cats' places at the start of local play.
#pragma once
#include <cstdint>

// Fills mapgrid with a new wall grid and cheeselist with 1000 new pieces;
// cheeseleft := 1000, the live stored count := 0.  mazegrid is not touched.
void makemaze();

// Whether cell (x, y) of mapgrid may receive a piece of cheese or a cat.  A
// cell outside the maze is never open.
bool cellopen(int x, int y, bool ghost);

// Puts 50 cats on open cells with random kinds; numcats := 50.
void placecats();

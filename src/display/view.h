// The local maze view: the sprites, one cell, the 7 x 7 view with its status
// panel and key legend, the mini-map, the mouse sprite and the panel update.
// Everything is drawn from the game state (`game`) through the graphics library.
#pragma once
#include <array>
#include <cstdint>

constexpr int NUM_SPRITES = 31;  // entries 0 .. 30
constexpr int CELL_PIXW = 35, CELL_PIXH = 21;

// Sprite numbers.
constexpr int SPR_RMOUSE = 2, SPR_LMOUSE = 3, SPR_UMOUSE = 4, SPR_DMOUSE = 5;
constexpr int SPR_CHEESE = 6, SPR_HOLE = 8;

// Colours of the view.
constexpr int COL_BLACK = 0, COL_FLOOR = 9, COL_WHITE = 15;
constexpr int COL_MINI_OUTSIDE = 29, COL_MINI_HOME = 13, COL_MINI_MOUSE = 38;

struct spriteentry {
  uint16_t size = 0;        // bytes of the image block
  uint8_t* addr = nullptr;  // the block on the heap
};

struct viewrec {
  std::array<spriteentry, NUM_SPRITES> sprites{};
  int (*timeleft)() = nullptr;  // the door's minutes left; the panel shows it minus 5
};
extern viewrec view;

// The sprite files, in table order (entry 2 first).
extern const char* const kSpriteNames[15];

void loadsprites();
// Returns entries 1 to 16 to the heap.
void releasesprites();
void drawcell(int16_t a, int16_t b, uint8_t flags, int16_t x, int16_t y);
void drawview();
void drawmini();
// The mouse sprite for `facing` at the mouse's cell.
void drawmouse();
// The changing parts of the status panel.
void drawpanel();
// The top line: blacks out (10, 2) to (x2, 10), then writes text (when not null) at (10, 2) in white.
void drawtopline(int x2, const char* text);

// Resets the record without freeing (for tests).
void ViewReset();

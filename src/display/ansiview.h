// The text view of the maze, drawn into the text view's screen model
// (display/ansiscreen.h): the same 7 x 7 cells, panel values and mini-map as
// the graphics view, in CP437 characters and the 16 colours.  Each maze cell
// is a box of 6 x 2 floor cells inside a grid of wall lines shared with its
// neighbours (the view: columns 1..50, rows 2..23); the counts and the
// legend stand to the right, the mini-map of the cells seen below them, the
// top line on row 1.  Row 24 stays blank.  The lines of the legend that name
// keys are the wiring program's (each names the keys it takes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Screen geometry.
constexpr int ANSI_BOX_W = 7, ANSI_BOX_H = 3;   // the pitch of a box, one wall line included
constexpr int ANSI_VIEW_X = 1, ANSI_VIEW_Y = 2;  // the view's top-left wall corner
constexpr int ANSI_PANEL_X = 53;
constexpr int ANSI_MINI_X = 53, ANSI_MINI_Y = 14, ANSI_MINI_W = 27, ANSI_MINI_ROWS = 10;
// The key legend: up to ANSI_KEYS_ROWS lines from row ANSI_KEYS_Y, each cut
// to the panel's width.
constexpr int ANSI_KEYS_Y = 9, ANSI_KEYS_ROWS = 4, ANSI_PANEL_W = 80 - ANSI_PANEL_X + 1;

struct ansiviewrec {
  std::vector<std::string> keys;  // the key legend's lines, set by the program that wires the view
};
extern ansiviewrec ansiview;

void AnsiViewReset();

// Colours (PC attributes: foreground | background << 4).
constexpr uint8_t ANSI_FLOOR = 0x10;  // blue floor
constexpr uint8_t ANSI_WALL = 0x1B;   // light cyan lines on the floor
constexpr uint8_t ANSI_MOUSE = 0x1F;  // bright white
constexpr uint8_t ANSI_CHEESE = 0x1E; // yellow
constexpr uint8_t ANSI_HOLE = 0x1D;   // light magenta
constexpr uint8_t ANSI_TEXT = 0x07, ANSI_LABEL = 0x0B, ANSI_VALUE = 0x0F, ANSI_ALERT = 0x0E;

// A cat's face and colour by kind (1..4), as the view and the legend show them.
std::string AnsiCatFace(int kind);
uint8_t AnsiCatAttr(int kind);
// The mouse's two characters for a facing (2 right, 3 left, 4 up, 5 down).
std::string AnsiMouse(int facing);

// The seam's drawing routines (see game/localscreen.h).
void AnsiDrawView();
void AnsiDrawCell(int16_t a, int16_t b, uint8_t flags, int16_t x, int16_t y);
void AnsiDrawMouse();
void AnsiDrawPanel();
void AnsiTopLine(int x2, const char* text);
void AnsiDrawMini();

// Wires the screen seam's drawing (the view, a cell, the mouse, the panel,
// the top line) to the routines above.
void AnsiViewWire();

// The screen column and row of the top-left floor cell of box (a, b), a = 1..7, b = 2..8.
int AnsiBoxX(int a);
int AnsiBoxY(int b);

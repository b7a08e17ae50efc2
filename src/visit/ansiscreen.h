// The caller's screen in ANSI play: one 80 x 24 model of cells (a CP437
// character and a PC colour attribute: foreground 0..15, background 0..7),
// drawn into by the game's view, and what the caller's terminal holds now.
// A flush sends only the cells that differ, with the cheapest cursor moves
// and colour changes, using nothing but what ANSI-BBS terminals share (CSI
// H, J, m and the cursor moves C, D, B; no scrolling region, insert or
// delete); it never writes the last column of the last row, so no terminal
// scrolls.  The console shows the same cells, above the status line.
#pragma once
#include <array>
#include <cstdint>
#include <string>

constexpr int ANSI_COLS = 80, ANSI_ROWS = 24;

struct ansicellrec {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const ansicellrec&) const = default;
};

struct ansiscreenrec {
  std::array<ansicellrec, ANSI_COLS * ANSI_ROWS> cells{};  // what the caller should see
  std::array<ansicellrec, ANSI_COLS * ANSI_ROWS> shown{};  // what the caller's screen holds
  bool known = false;  // false: the caller's screen is unknown; the next flush clears and sends all
  int curx = 0, cury = 0;  // the caller's cursor (1-based); 0: unknown
  int pen = -1;            // the caller's colour attribute; -1: unknown
  uint64_t sent = 0;       // bytes flushed so far
};
extern ansiscreenrec ansiscreen;

void AnsiScreenReset();

// Drawing into the model; cells outside the screen, and the last cell of the
// last row, are left alone.
void AnsiPut(int x, int y, uint8_t ch, uint8_t attr);
void AnsiText(int x, int y, const std::string& text, uint8_t attr);
void AnsiFill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr);

// The bytes that bring the caller's screen to the model; afterwards the
// model counts as shown.
std::string AnsiDiff();
// Forgets what the caller's screen holds: the next flush repaints it all.
void AnsiForget();
// Sends the difference to the caller (the line only) and puts the changed
// cells on the console.
void AnsiFlush();

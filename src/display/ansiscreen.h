// The screen of the text view: one 80 x 24 model of cells (a CP437
// character and a PC colour attribute: foreground 0..15, background 0..7),
// drawn into by the text view of the maze, and what the screen that shows it
// holds now.  The difference is the ANSI bytes that bring an ANSI-BBS
// terminal from what it holds to the model, with the cheapest cursor moves
// and colour changes, using nothing but what those terminals share (CSI H, J,
// m and the cursor moves C, D, B; no scrolling region, insert or delete); it
// never writes the last column of the last row, so no terminal scrolls.
// Where the cells go is the wiring program's: the door's ANSI play sends the
// difference to the caller's line (visit/ansiflush.h).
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
  // The screen takes UTF-8: the wiring program's writer sends each byte from
  // 80h up as its CP437 character in UTF-8, and the difference counts those
  // lengths where it weighs rewriting cells against a cursor move.
  bool utf8 = false;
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
// The bytes the screen takes for text: its length, each byte from 80h up
// counted as its UTF-8 length when the screen takes UTF-8.
size_t AnsiCost(const std::string& text);

// The terminal's own screens shown over the BBS's (the scrollback, the help).
// While one is up, the BBS's rows are put aside whole (cells, cursor) and the
// line is not read: what the BBS sends meanwhile waits on the line (its
// buffer, the connection's, then the BBS's own) and is shown as it would have
// been once the caller returns, nothing lost and nothing held here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/crt.h"

enum class overlaykind { none, scrollback, help };

struct overlayrec {
  overlaykind kind = overlaykind::none;
  int rows = 0;                    // the BBS's rows put aside: 1..rows
  std::vector<pc::crtcell> saved;  // rows x CRT_COLS cells
  int curx = 1, cury = 1;
  bool cursorvisible = true;
};
extern overlayrec overlay;

inline bool OverlayShown() { return overlay.kind != overlaykind::none; }
// Puts the BBS's rows 1..rows aside (one already up only changes its kind).
void OverlayOpen(overlaykind kind, int rows);
// Gives the BBS's rows back as they were (nothing when none is up).
void OverlayClose();
// Row y (1..overlay.rows) of the BBS's screen as put aside: CRT_COLS cells.
const pc::crtcell* OverlaySavedRow(int y);
// Writes text from column 1 of row y (cut at the right edge, the rest of the
// row blank); the caller tells the front-end (pc::CrtChanged) when done.
void OverlayRow(int y, const std::string& text, uint8_t attr);
void OverlayReset();

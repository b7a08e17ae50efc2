/*
 * Copies the top rows of the console and its cursor into one global record, then copies them back
 * on closing. A kind other than none marks the copy as held, so closing with nothing open leaves
 * the screen alone.
 */
#include "term/overlay.h"

#include <algorithm>

overlayrec overlay;

void OverlayOpen(overlaykind kind, int rows) {
  if (OverlayShown()) {
    // The cells on screen now are the overlay's own; saving them again would lose the BBS's rows.
    overlay.kind = kind;
    return;
  }
  pc::crtrec& c = pc::crt;
  overlay.kind = kind;
  overlay.rows = std::clamp(rows, 1, c.rows);
  overlay.saved.assign(c.cells.begin(), c.cells.begin() + overlay.rows * pc::CRT_COLS);
  overlay.curx = c.curx;
  overlay.cury = c.cury;
  overlay.cursorvisible = c.cursorvisible;
  c.cursorvisible = false;
}

void OverlayClose() {
  if (!OverlayShown()) return;
  pc::crtrec& c = pc::crt;
  // Copies no more rows than the screen has now, should it have shrunk since the open.
  const int rows = std::min(overlay.rows, c.rows);
  std::copy(overlay.saved.begin(), overlay.saved.begin() + rows * pc::CRT_COLS, c.cells.begin());
  c.curx = overlay.curx;
  c.cury = overlay.cury;
  c.cursorvisible = overlay.cursorvisible;
  overlay = overlayrec{};
  pc::CrtChanged();
}

const pc::crtcell* OverlaySavedRow(int y) {
  static const std::vector<pc::crtcell> blank(pc::CRT_COLS);
  if (y < 1 || y > overlay.rows) return blank.data();
  return overlay.saved.data() + (y - 1) * pc::CRT_COLS;
}

void OverlayRow(int y, const std::string& text, uint8_t attr) {
  if (y < 1 || y > pc::crt.rows) return;
  for (int x = 1; x <= pc::CRT_COLS; x++) {
    const uint8_t ch = x <= static_cast<int>(text.size()) ? static_cast<uint8_t>(text[x - 1]) : ' ';
    pc::crt.cells[(y - 1) * pc::CRT_COLS + x - 1] = pc::crtcell{ch, attr};
  }
}

void OverlayReset() { overlay = overlayrec{}; }

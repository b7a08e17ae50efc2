/*
 * Sends the caller the bytes that bring their screen to the model, then repaints the same cells on
 * the console.
 */
#include "visit/ansiflush.h"

#include "display/ansiscreen.h"
#include "door/doorio.h"
#include "pc/crt.h"

void AnsiFlush() {
  // AnsiDiff makes the model count as shown, so the old cells and the known flag are copied first.
  std::array<ansicellrec, ANSI_COLS * ANSI_ROWS> before = ansiscreen.shown;
  const bool wasknown = ansiscreen.known;
  const std::string bytes = AnsiDiff();
  if (bytes.empty()) return;
  DoorSend(bytes);
  ansiscreen.sent += AnsiCost(bytes);
  for (int y = 1; y <= ANSI_ROWS; y++)
    for (int x = 1; x <= ANSI_COLS; x++) {
      if (x == ANSI_COLS && y == ANSI_ROWS) continue;  // never written
      const size_t at = static_cast<size_t>((y - 1) * ANSI_COLS + (x - 1));
      const ansicellrec& c = ansiscreen.shown[at];
      // With the screen unknown, equal cells are painted too.
      if (wasknown && c == before[at]) continue;
      pc::CrtPutCell(x, y, pc::crtcell{c.ch, c.attr});
    }
}

/*
 * Keeps scrolled-off rows in a ring and moves a window over them. The window runs over one
 * sequence, the held rows oldest first and then the rows the overlay saved, so OverlayOpen has to
 * come before the first Draw. Keys change only how far up the window sits.
 */
#include "term/scrollback.h"

#include <algorithm>

#include "term/overlay.h"

scrollbackrec scrollback;

namespace {

constexpr uint8_t KEY_UP = 72, KEY_DOWN = 80, KEY_PGUP = 73, KEY_PGDN = 81, KEY_HOME = 71, KEY_END = 79;

// Row r (0-based) of the sequence the viewer moves over: the rows held, then
// the BBS's screen as put aside.
const pc::crtcell* ViewRow(size_t r) {
  if (r < scrollback.count) return ScrollbackRow(r);
  return OverlaySavedRow(static_cast<int>(r - scrollback.count) + 1);
}

void Draw() {
  pc::crtrec& c = pc::crt;
  // With 100 rows held and back at 24, top is 76 and a 24-row view shows held rows 76 to 99; with
  // back at 0 it starts at 100, the first saved screen row.
  const size_t top = scrollback.count - scrollback.back;
  for (int y = 1; y <= scrollback.rows && y <= c.rows; y++)
    std::copy_n(ViewRow(top + static_cast<size_t>(y - 1)), pc::CRT_COLS, c.cells.begin() + (y - 1) * pc::CRT_COLS);
  pc::CrtChanged();
}

}  // namespace

void ScrollbackReset() { scrollback = scrollbackrec{}; }

void ScrollbackKeep(const pc::crtcell* row) {
  scrollbackrec& s = scrollback;
  if (s.ring.empty()) s.ring.resize(SCROLLBACK_LINES * pc::CRT_COLS);
  size_t at;
  // Until the ring is full a row goes in after the newest. Then it takes the oldest one's place
  // and first moves on, from 1999 round to 0.
  if (s.count < SCROLLBACK_LINES) {
    at = (s.first + s.count) % SCROLLBACK_LINES;
    s.count++;
  } else {
    at = s.first;
    s.first = (s.first + 1) % SCROLLBACK_LINES;
  }
  std::copy_n(row, pc::CRT_COLS, s.ring.begin() + static_cast<std::ptrdiff_t>(at * pc::CRT_COLS));
  s.kept++;
}

const pc::crtcell* ScrollbackRow(size_t i) {
  return scrollback.ring.data() + ((scrollback.first + i) % SCROLLBACK_LINES) * pc::CRT_COLS;
}

std::string ScrollbackRowText(size_t i) {
  const pc::crtcell* row = ScrollbackRow(i);
  std::string s;
  for (int x = 0; x < pc::CRT_COLS; x++) s += static_cast<char>(row[x].ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ScrollbackOpen(int rows) {
  OverlayOpen(overlaykind::scrollback, rows);
  scrollback.rows = overlay.rows;
  // With only 5 rows held, back is 5: those rows come first, then the top of the saved screen.
  scrollback.back = std::min(scrollback.count, static_cast<size_t>(scrollback.rows));
  Draw();
}

bool ScrollbackKey(uint8_t ascii, uint8_t scan) {
  if (ascii != 0) return false;
  scrollbackrec& s = scrollback;
  const size_t page = static_cast<size_t>(s.rows);
  switch (scan) {
    case KEY_UP: s.back = std::min(s.count, s.back + 1); break;
    // back is unsigned, so a step below 0 would wrap to a huge value.
    case KEY_DOWN: s.back -= s.back > 0 ? 1 : 0; break;
    case KEY_PGUP: s.back = std::min(s.count, s.back + page); break;
    case KEY_PGDN: s.back -= std::min(s.back, page); break;
    case KEY_HOME: s.back = s.count; break;
    case KEY_END: s.back = 0; break;
    default: return false;
  }
  Draw();
  return true;
}

std::string ScrollbackStatus() {
  const scrollbackrec& s = scrollback;
  std::string t = " Scrollback ";
  if (s.count == 0) {
    t += "\xb3 nothing has scrolled off yet";
  } else {
    // The view's rows, counted over the rows held and the screen below them.
    const size_t top = s.count - s.back + 1;
    t += "\xb3 rows " + std::to_string(top) + "-" + std::to_string(top + static_cast<size_t>(s.rows) - 1) + " of " +
         std::to_string(s.count + static_cast<size_t>(s.rows));
  }
  t += " \xb3 \x18\x19 PgUp PgDn Home End \xb3 Esc returns";
  return t;
}

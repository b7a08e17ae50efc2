// The text view on the console: the maze's text view (display/ansiview.h)
// shown in the console's 80 x 25 text mode, for local play and the terminal's
// game mode when the host chose it (--view).  No graphics start-up: no driver
// or sprite files are needed.  The view's rows 1..23 go into the console's
// cells where they differ (the tty front-end paints those by difference);
// row 24 is left alone, since a 24-row terminal shows row 25, the program's
// status line, in its place.  The cursor is hidden while the view is up.
// Keys are the console's; the pointing device is not wired (the view has no
// place to point at).
#pragma once
#include <string>
#include <vector>

struct textviewrec {
  bool chosen = false;  // the host chose the text view (set by the program at start-up)
  bool on = false;      // the screen seam is wired to the text view
  bool up = false;      // the view is on the console (not the standings' text screen)
};
extern textviewrec textview;

// The key legend of play at the console (local play, the terminal's game mode).
extern const std::vector<std::string> TEXTVIEW_KEYS;

// The console's rows the view takes (1..TEXTVIEW_ROWS).
constexpr int TEXTVIEW_ROWS = 23;

// Wires the screen seam's drawing to the text view with a fresh screen model
// and the given key legend, clears the console's text window and hides the
// cursor.  The minutes left, the keys' wait and the end of a turn are the
// program's to wire.
void TextViewStart(const std::vector<std::string>& keys);

// Puts the cells of the view that differ from the console's on it.
void TextViewShow();

// The wait of a turn that found nothing: the program's status line (status,
// when given, drawn with the front-end held so the cursor does not flicker),
// the view shown, then a wait of at most ms.
void TextViewIdle(int ms, void (*status)() = nullptr);

// The seam's leave and return: to the console's text screen (cursor shown),
// and back to the view, repainted whole.
void TextViewLeave();
void TextViewReturn();

// Play is over (also when it ended early): the console's text window cleared
// if the view is still up, the cursor shown, the seam's drawing left to the
// next start.
void TextViewStop();

// Resets the record (for tests); keeps nothing wired.
void TextViewReset();

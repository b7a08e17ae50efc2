#include "display/textview.h"

#include "display/ansiscreen.h"
#include "display/ansiview.h"
#include "game/localscreen.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/random.h"

textviewrec textview;

const std::vector<std::string> TEXTVIEW_KEYS = {"Move: arrows or 8 4 6 2", "? Rank  Q Quit  Z Die"};

namespace {

// Clears the console's text window in the colours of an empty screen,
// leaving the program's own colour for its texts as it was.
void ClearWindow() {
  const uint8_t attr = pc::crt.textattr;
  pc::crt.textattr = 7;
  pc::ClrScr();
  pc::crt.textattr = attr;
}

}  // namespace

void TextViewReset() { textview = textviewrec{}; }

void TextViewStart(const std::vector<std::string>& keys) {
  AnsiScreenReset();
  ansiview.keys = keys;
  lscreen.leavegraphics = TextViewLeave;
  lscreen.returngraphics = TextViewReturn;
  AnsiViewWire();
  textview.on = true;
  textview.up = true;
  ClearWindow();
  pc::crt.cursorvisible = false;
  pc::CrtChanged();
  // The maze and the cats' moves draw from the generator: seeded from the
  // clock (or the host's fixed seed) as the graphics start-up does.
  pc::randomize();
}

void TextViewShow() {
  if (!textview.up) return;
  bool changed = !pc::crt.cursorvisible;
  pc::crt.cursorvisible = false;
  for (int y = 1; y <= TEXTVIEW_ROWS && y <= pc::crt.rows; y++) {
    for (int x = 1; x <= ANSI_COLS && x <= pc::CRT_COLS; x++) {
      const ansicellrec& m = ansiscreen.cells[static_cast<size_t>((y - 1) * ANSI_COLS + (x - 1))];
      pc::crtcell& c = pc::crt.cells[static_cast<size_t>((y - 1) * pc::CRT_COLS + (x - 1))];
      if (c.ch == m.ch && c.attr == m.attr) continue;
      c = pc::crtcell{m.ch, m.attr};
      changed = true;
    }
  }
  if (changed) pc::CrtChanged();
}

void TextViewIdle(int ms, void (*status)()) {
  if (status) {
    const bool held = pc::crt.held;
    pc::CrtHold(true);
    status();
    TextViewShow();
    pc::CrtHold(held);
  } else {
    TextViewShow();
  }
  pc::IdleWait(ms);
}

void TextViewLeave() {
  if (!textview.up) return;
  textview.up = false;
  pc::crt.cursorvisible = true;
  pc::CrtChanged();
}

void TextViewReturn() {
  if (!textview.on) return;
  textview.up = true;
  ClearWindow();
  pc::crt.cursorvisible = false;
  TextViewShow();
}

void TextViewStop() {
  if (textview.up) ClearWindow();
  textview.up = false;
  textview.on = false;
  pc::crt.cursorvisible = true;
  pc::CrtChanged();
}

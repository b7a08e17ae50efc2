#include "game/localscreen.h"

#include "display/graphstart.h"
#include "display/mouse.h"
#include "display/view.h"
#include "game/gamestate.h"
#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/mousedrv.h"
#include "pc/system.h"

localscreenrec lscreen;

void screenleave() {
  if (lscreen.leavegraphics) lscreen.leavegraphics();
}

void screenreturn() {
  if (lscreen.returngraphics) lscreen.returngraphics();
}

// The 0 of an unwired clock is below the 6 minutes playlocal asks for, so play would end after one
// turn.
int minutesleft() { return lscreen.timeleft ? lscreen.timeleft() : 0; }

namespace {

constexpr int KEYWAIT_MS = 1000;  // a key ends the wait at once

// A console key, with the second code of an extended key.
int consolekey() {
  // An extended key arrives as 0 and then its scan code, so both reads belong to one key: 0
  // followed by 0x4B returns 0x4B00, which is KEY_LEFT.
  const uint8_t k = pc::ReadKey();
  return k == 0 ? pc::ReadKey() * 256 : k;
}

void filterkeys() {
  if (lscreen.keyfilter) lscreen.keyfilter();
}

// What came from the console is taken in first and the filter looks at it
// after that; the answer is what the filter left.  Asking KeyPressed after
// the filter would take in more input that no filter saw: a hot key arriving
// just then (a caller's Alt-X on a loaded machine) would be played as a key.
bool consolekeypressed() {
  pc::KeyPressed();
  filterkeys();
  return pc::KeyQueued();
}

}  // namespace

int playpollkey() {
  if (lscreen.pollkey) return lscreen.pollkey();
  return consolekeypressed() ? consolekey() : -1;
}

int playtypedkey() {
  if (lscreen.pollkey) return -1;
  filterkeys();
  return pc::KeyQueued() ? consolekey() : -1;
}

int playwaitkey() {
  if (lscreen.waitkey) return lscreen.waitkey();
  while (!consolekeypressed()) pc::IdleWait(KEYWAIT_MS);
  return consolekey();
}

void playidle(int ms) {
  if (lscreen.idle)
    lscreen.idle(ms);
  else
    pc::IdleWait(ms);
}

void playtextclear() {
  if (lscreen.textclear)
    lscreen.textclear();
  else
    pc::ClrScr();
}

void playtextline(const std::string& text) {
  if (lscreen.textline)
    lscreen.textline(text);
  else
    pc::CrtWriteLn(text);
}

void playscreenstart() {
  GraphStart();
  MousePlayStart();
  game.page = 1;
  pc::SetVisualPage(0);
  pc::SetActivePage(1);
  loadsprites();
  wirelocalscreen();
}

void wirelocalscreen() {
  lscreen.leavegraphics = GraphLeave;
  lscreen.returngraphics = GraphReturn;
  lscreen.drawview = [] { ::drawview(); };
  lscreen.drawcell = [](int16_t a, int16_t b, uint8_t flags, int16_t x, int16_t y) {
    ::drawcell(a, b, flags, x, y);
  };
  lscreen.drawmouse = [] { ::drawmouse(); };
  lscreen.panelupdate = [] { ::drawpanel(); };
  lscreen.topline = drawtopline;
  // Without a resident driver the position reads give 0, which the input
  // wait would take as a movement every turn: no driver, no pointer.
  if (pc::mousedrv.installed) {
    lscreen.mousex = [] { return static_cast<int>(MouseX()); };
    lscreen.mousey = [] { return static_cast<int>(MouseY()); };
    lscreen.mousebutton = [] { return MouseButton(); };
    lscreen.mousemoveto = [](int x, int y) { MouseMoveTo(static_cast<int16_t>(x), static_cast<int16_t>(y)); };
  }
}

// The program's timeleft and turnend go as well, so they have to be wired again before play.
void LocalScreenReset() { lscreen = localscreenrec{}; }

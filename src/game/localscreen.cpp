#include "game/localscreen.h"

#include "display/graphstart.h"
#include "display/view.h"
#include "pc/bgi.h"
#include "pc/system.h"

localscreenrec lscreen;

void screenleave() {
  if (lscreen.leavegraphics) lscreen.leavegraphics();
}

void screenreturn() {
  if (lscreen.returngraphics) lscreen.returngraphics();
}

int minutesleft() {
  if (!lscreen.timeleft) pc::RunError(204, "minutes left: no time source wired");
  return lscreen.timeleft();
}

namespace {
void topline(int x2, const char* text) {
  pc::SetFillStyle(pc::SolidFill, 0);
  pc::Bar(10, 2, x2, 10);
  if (text) {
    pc::SetColor(15);
    pc::OutTextXY(10, 2, text);
  }
}
}  // namespace

void wirelocalscreen() {
  lscreen.leavegraphics = [] { pc::RestoreCrtMode(); };
  lscreen.returngraphics = [] { pc::SetGraphMode(graph.grmode); };
  lscreen.drawview = [] { ::drawview(); };
  lscreen.drawcell = [](int16_t a, int16_t b, uint8_t flags, int16_t x, int16_t y) { ::drawcell(a, b, flags, x, y); };
  lscreen.drawmouse = [] { ::drawmouse(); };
  lscreen.panelupdate = [] { ::drawpanel(); };
  lscreen.topline = topline;
  // TODO(lead): the pointing device (MouseX, MouseY, MouseButton, MouseMoveTo
  // of the display's mouse layer, only while a driver is resident) and the
  // door's TimeLeft (also view.timeleft) are wired here once they are on main;
  // until then local play reads no pointer, and minutesleft() stops the run.
}

void LocalScreenReset() { lscreen = localscreenrec{}; }

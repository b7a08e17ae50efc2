/*
 * Keeps the pointer, the buttons and the queued clicks in one global record shared by two sides:
 * the host side puts motion and buttons in, and the program reads them through Int33.
 * MouseDrvInstall comes first, since the host-side calls do nothing while installed is false.
 * Those calls end by waking the idle wait, so that a waiting program can notice the change.
 */
#include "pc/mousedrv.h"

#include <algorithm>

#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/intr.h"

namespace pc {

mousedrvrec mousedrv;

namespace {

// The driver's coordinates: 640 wide in text modes and in 320-wide graphics
// modes (each pixel two units), else the mode's pixels.
void DefaultRange() {
  mousedrv.minx = mousedrv.miny = 0;
  if (bgi.graphics) {
    int w = bgi.cur.width, h = bgi.cur.height;
    mousedrv.maxx = (w == 320 ? 640 : w) - 1;
    mousedrv.maxy = h - 1;
  } else {
    mousedrv.maxx = 639;
    // A text row counts as 8 units, so 25 rows give 0 to 199.
    mousedrv.maxy = ScreenRows() * 8 - 1;
  }
}

void Clip() {
  mousedrv.x = std::clamp(mousedrv.x, mousedrv.minx, mousedrv.maxx);
  mousedrv.y = std::clamp(mousedrv.y, mousedrv.miny, mousedrv.maxy);
}

// The range is set first because the centre comes from it: maxx 639 gives x 320. Held buttons and
// the pointer shape survive a reset.
void ResetState() {
  DefaultRange();
  mousedrv.x = (mousedrv.maxx + 1) / 2;
  mousedrv.y = (mousedrv.maxy + 1) / 2;
  mousedrv.hratio = 8;
  mousedrv.vratio = 16;
  mousedrv.accx = mousedrv.accy = 0;
  mousedrv.clicks = 0;
  mousedrv.cursorcount = -1;
  mousedrv.hotx = mousedrv.hoty = 0;
}

void Int33(Registers& r) {
  switch (r.AX) {
    case 0x00:
      ResetState();
      r.AX = 0xFFFF;
      r.BX = 2;
      break;
    case 0x01:
      // Hides add up: after two from 0 the count is -2, and two shows are needed.
      if (mousedrv.cursorcount < 0) mousedrv.cursorcount++;
      break;
    case 0x02: mousedrv.cursorcount--; break;
    case 0x03: {
      uint8_t b = mousedrv.buttons;
      if (mousedrv.clicks > 0) {
        b |= 1;
        mousedrv.clicks--;
      }
      r.BX = b;
      r.CX = static_cast<uint16_t>(mousedrv.x);
      r.DX = static_cast<uint16_t>(mousedrv.y);
      break;
    }
    case 0x04:
      // Registers are read as signed, so 0xFFFF is -1 and is clipped to the lower limit.
      mousedrv.x = static_cast<int16_t>(r.CX);
      mousedrv.y = static_cast<int16_t>(r.DX);
      Clip();
      break;
    case 0x09:
      mousedrv.hotx = static_cast<int16_t>(r.BX);
      mousedrv.hoty = static_cast<int16_t>(r.CX);
      if (const uint8_t* p = IntrFar(r.ES, r.DX, 64))
        for (size_t i = 0; i < 32; i++) mousedrv.shape[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
      break;
    case 0x0F:
      // A ratio of 0 would divide by zero; the driver keeps at least 1.
      mousedrv.hratio = std::max<int>(1, std::min<int>(r.CX, 0x7FFF));
      mousedrv.vratio = std::max<int>(1, std::min<int>(r.DX, 0x7FFF));
      break;
    default: break;
  }
}

}  // namespace

void MouseDrvInstall(bool installed) {
  mousedrv = mousedrvrec{};
  mousedrv.installed = installed;
  ResetState();
  IntrInstall(0x33, installed ? Int33 : nullptr);
}

// The remainder carries over: at ratio 16, 3 mickeys make 24, which is 1 pixel with 8 left, and 1
// more mickey completes the next pixel. The clamp keeps the products within int.
void MouseDrvMotion(int dxmickeys, int dymickeys) {
  if (!mousedrv.installed) return;
  dxmickeys = std::clamp(dxmickeys, -100000, 100000);
  dymickeys = std::clamp(dymickeys, -100000, 100000);
  mousedrv.accx += dxmickeys * 8;
  mousedrv.accy += dymickeys * 8;
  int px = mousedrv.accx / mousedrv.hratio, py = mousedrv.accy / mousedrv.vratio;
  mousedrv.accx -= px * mousedrv.hratio;
  mousedrv.accy -= py * mousedrv.vratio;
  mousedrv.x += px;
  mousedrv.y += py;
  Clip();
  IdleWake();
}

void MouseDrvButtons(uint8_t held) {
  if (!mousedrv.installed) return;
  mousedrv.buttons = held & 7;
  IdleWake();
}

void MouseDrvClick() {
  if (!mousedrv.installed) return;
  // Clicks beyond 16 unread ones are dropped.
  mousedrv.clicks = std::min(mousedrv.clicks + 1, 16);
  IdleWake();
}

}  // namespace pc

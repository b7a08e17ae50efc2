// The resident mouse driver, reached through int 33h: functions 0 (reset), 1
// (show), 2 (hide), 3 (position and buttons), 4 (set position), 9 (graphics
// pointer shape) and 0Fh (mickeys per 8 pixels), with the standard register
// contract.  Without a driver (--no-mouse) nothing answers int 33h: calls do
// nothing and the registers come back as they went in.
//
// Host front-ends and the key script move the pointing device only through
// MouseDrvMotion / MouseDrvButtons / MouseDrvClick.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

struct mousedrvrec {
  bool installed = false;
  int x = 320, y = 100;                    // pointer position in the driver's coordinates
  int minx = 0, maxx = 639, miny = 0, maxy = 199;
  int hratio = 8, vratio = 16;             // mickeys per 8 pixels (function 0Fh)
  int accx = 0, accy = 0;                  // mickeys x 8 not yet turned into pixels
  uint8_t buttons = 0;                     // held buttons: bit 0 left, 1 right, 2 middle
  int clicks = 0;                          // clicks still to be seen by function 3
  int cursorcount = -1;                    // pointer shown while 0
  int hotx = 0, hoty = 0;
  std::array<uint16_t, 32> shape{};        // screen mask, then cursor mask
};
extern mousedrvrec mousedrv;

// Makes the driver resident (installed) or absent, with its reset state.
void MouseDrvInstall(bool installed);

// Motion of the pointing device in mickeys, turned into pixels by the 0Fh ratios.
void MouseDrvMotion(int dxmickeys, int dymickeys);
// The buttons held now (bit 0 left, bit 1 right, bit 2 middle).
void MouseDrvButtons(uint8_t held);
// A press and release of button 1: the next position read sees it down, once.
void MouseDrvClick();

}  // namespace pc

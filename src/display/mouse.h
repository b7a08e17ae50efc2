// The mouse layer: the few int 33h calls the game needs, the reset that can
// hide monochrome text mode 7 from the driver, the default arrow pointer and
// the exit procedure that resets the driver at the end.
#pragma once
#include <array>
#include <cstdint>

#include "pc/intr.h"
#include "pc/system.h"

struct mouselayerrec {
  pc::Registers regs;                 // filled before and read after every call
  bool monofix = false;
  pc::ExitProcT oldexit = nullptr;    // the exit procedure MouseExit puts back
};
extern mouselayerrec mouselayer;

// The default pointer: 16 screen-mask words, then 16 cursor-mask words.
extern const std::array<uint16_t, 32> kArrowShape;

void MouseReset();
void MouseHide();
int16_t MouseX();
int16_t MouseY();
bool MouseButton();
void MouseMoveTo(int16_t x, int16_t y);
void MouseCursor(int16_t hotx, int16_t hoty, const std::array<uint16_t, 32>& shape);
void MouseSpeed(int16_t h, int16_t v);
void MouseMonoOn();
void MouseMonoOff();
void MouseExit();

// Program start: reset with monofix clear, the default arrow, MouseExit in the chain.
void MouseStart();
// The start of local play, right after graphics start-up: hide, monofix, reset, speed 15 and 15.
void MousePlayStart();

// Resets the record (for tests).
void MouseLayerReset();

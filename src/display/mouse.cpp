/*
 * Drives the mouse through interrupt 33h. Call loads a shared register block, raises the interrupt
 * and hands the block back with the answer. MouseStart resets the driver and puts MouseExit in the
 * exit chain; MousePlayStart resets it again with monofix set, and MouseExit clears monofix before
 * a last reset.
 */
#include "display/mouse.h"

#include "pc/bios.h"

mouselayerrec mouselayer;

const std::array<uint16_t, 32> kArrowShape = {
    // screen mask
    0xFFFF, 0x8FFF, 0x8FFF, 0x87FF, 0x83FF, 0x81FF, 0x80FF, 0x807F, 0x803F, 0x801F, 0x800F, 0x801F, 0x807F, 0x887F,
    0xDC3F, 0xFC3F,
    // cursor mask
    0x0000, 0x0000, 0x2000, 0x3000, 0x3800, 0x3C00, 0x3E00, 0x3F00, 0x3F80, 0x3FC0, 0x3FE0, 0x3E00, 0x3300, 0x2300,
    0x0180, 0x0180};

namespace {

// One call of the driver with a fresh register block: with no driver resident
// nothing answers and the reads stay 0.
pc::Registers& Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
  // The answer stays in this shared block, so take the register you want before the next Call
  // overwrites it.
  pc::Registers& r = mouselayer.regs;
  r = pc::Registers{};
  r.AX = ax;
  r.BX = bx;
  r.CX = cx;
  r.DX = dx;
  r.ES = es;
  pc::Intr(0x33, r);
  return r;
}

}  // namespace

void MouseLayerReset() { mouselayer = mouselayerrec{}; }

void MouseReset() {
  bool changed = false;
  if (mouselayer.monofix && pc::MemReadByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE) == 7) {
    // The driver sees mode 6 during the reset alone; the real value goes back right after, because
    // other code may read this BIOS byte.
    pc::MemWriteByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE, 6);
    changed = true;
  }
  Call(0x00, 0);
  if (changed) pc::MemWriteByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE, 7);
}

void MouseHide() { Call(0x02); }
int16_t MouseX() { return static_cast<int16_t>(Call(0x03).CX); }
int16_t MouseY() { return static_cast<int16_t>(Call(0x03).DX); }
bool MouseButton() { return (Call(0x03).BX & 7) != 0; }

void MouseMoveTo(int16_t x, int16_t y) { Call(0x04, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y)); }

void MouseCursor(int16_t hotx, int16_t hoty, const std::array<uint16_t, 32>& shape) {
  // The driver reads the 64 bytes little-endian from ES:DX.
  std::array<uint8_t, 64> bytes{};
  for (size_t i = 0; i < 32; i++) {
    bytes[2 * i] = static_cast<uint8_t>(shape[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(shape[i] >> 8);
  }
  // The interrupt needs a segment address, so the bytes are lent one for the call, at offset 0.
  // The word 0x8FFF goes out as FF 8F.
  uint16_t seg = pc::IntrLend(bytes.data(), bytes.size());
  Call(0x09, static_cast<uint16_t>(hotx), static_cast<uint16_t>(hoty), 0, seg);
  pc::IntrUnlend(seg);
}

void MouseSpeed(int16_t h, int16_t v) { Call(0x0F, 0, static_cast<uint16_t>(h), static_cast<uint16_t>(v)); }

void MouseMonoOn() { mouselayer.monofix = true; }
void MouseMonoOff() { mouselayer.monofix = false; }

void MouseExit() {
  pc::sys.ExitProc = mouselayer.oldexit;
  MouseMonoOff();
  MouseReset();
}

void MouseStart() {
  MouseMonoOff();
  MouseReset();
  MouseCursor(1, 1, kArrowShape);
  // Call this once: a second call would save MouseExit as its own predecessor, and the exit chain
  // would not move on.
  mouselayer.oldexit = pc::sys.ExitProc;
  pc::sys.ExitProc = MouseExit;
}

void MousePlayStart() {
  MouseHide();
  MouseMonoOn();
  MouseReset();
  MouseSpeed(15, 15);
}

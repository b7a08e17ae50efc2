/*
 * Wraps each FOSSIL driver function in a small call that loads the registers, raises int 14h and
 * turns the returned registers into a plain result. They all act on the port in fossilport, so it
 * must be set first.
 */
#include "comm/fossilcalls.h"

#include "pc/intr.h"

uint16_t fossilport = 0;

namespace {

pc::Registers Call(uint8_t function, uint8_t al = 0) {
  pc::Registers r;
  r.SetAH(function);
  r.SetAL(al);
  r.DX = fossilport;
  pc::Intr(0x14, r);
  return r;
}

}  // namespace

bool FossilSend(uint8_t b) { return (Call(0x01, b).AH() & 0x80) == 0; }

bool FossilReady() { return (Call(0x03).AH() & 0x01) != 0; }

bool FossilCarrier() { return (Call(0x03).AL() & 0x80) != 0; }

bool FossilReceive(uint8_t& b) {
  b = 0;
  // Function 02h waits for a byte, so the status is asked first and an empty line returns at once.
  if (!(Call(0x03).AH() & 0x01)) return false;
  b = Call(0x02).AL();
  return true;
}

bool FossilPeek(uint8_t& b) {
  pc::Registers r = Call(0x0C);
  b = 0;
  // The whole of AX is compared: a waiting byte of FFh comes back as 00FFh and still counts.
  if (r.AX == 0xFFFF) return false;
  b = r.AL();
  return true;
}

size_t FossilReadBlock(uint8_t* buf, size_t n) {
  // CX holds 16 bits, so an unclamped 65536 would ask for 0 bytes.
  if (n > 0xFFFF) n = 0xFFFF;
  pc::Registers r;
  r.SetAH(0x18);
  r.CX = static_cast<uint16_t>(n);
  r.ES = pc::IntrLendWritable(buf, n);
  r.DI = 0;
  r.DX = fossilport;
  if (r.ES == 0) return 0;
  pc::Intr(0x14, r);
  pc::IntrUnlend(r.ES);
  return r.AX <= n ? r.AX : 0;
}

bool FossilInit() {
  pc::Registers r;
  r.SetAH(0x04);
  r.BX = 0;
  r.DX = fossilport;
  pc::Intr(0x14, r);
  return r.AX == 0x1954;
}

void FossilDeinit() { Call(0x05); }

uint8_t FossilSpeedCode(uint16_t speed) {
  switch (speed) {
    case 300: return 0x40;
    case 1200: return 0x80;
    case 2400: return 0xA0;
    case 4800: return 0xC0;
    case 9600: return 0xE0;
    default: return 0x00;  // 19200, and every speed not above
  }
}

void FossilSetBaud(uint16_t speed) { Call(0x00, static_cast<uint8_t>(FossilSpeedCode(speed) + 0x03)); }

void FossilFlow(bool swout, bool hw, bool swin) {
  uint8_t al = 0xF0;
  if (swout) al |= 0x01;
  if (hw) al |= 0x02;
  if (swin) al |= 0x08;
  Call(0x0F, al);
}

// Software interrupts: the register block and Intr(n, regs), through which
// the program reaches the models of the video BIOS (10h, 11h), the FOSSIL
// driver (14h) and the mouse driver (33h).  A model installs itself with
// IntrInstall; an interrupt nobody handles leaves the registers as they are.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

struct Registers {
  uint16_t AX = 0, BX = 0, CX = 0, DX = 0, BP = 0, SI = 0, DI = 0, DS = 0, ES = 0, Flags = 0;
  uint8_t AL() const { return static_cast<uint8_t>(AX & 0xFF); }
  uint8_t AH() const { return static_cast<uint8_t>(AX >> 8); }
  uint8_t BL() const { return static_cast<uint8_t>(BX & 0xFF); }
  uint8_t BH() const { return static_cast<uint8_t>(BX >> 8); }
  uint8_t CL() const { return static_cast<uint8_t>(CX & 0xFF); }
  uint8_t CH() const { return static_cast<uint8_t>(CX >> 8); }
  uint8_t DL() const { return static_cast<uint8_t>(DX & 0xFF); }
  uint8_t DH() const { return static_cast<uint8_t>(DX >> 8); }
  void SetAL(uint8_t v) { AX = static_cast<uint16_t>((AX & 0xFF00) | v); }
  void SetAH(uint8_t v) { AX = static_cast<uint16_t>((AX & 0x00FF) | (v << 8)); }
  void SetBL(uint8_t v) { BX = static_cast<uint16_t>((BX & 0xFF00) | v); }
  void SetBH(uint8_t v) { BX = static_cast<uint16_t>((BX & 0x00FF) | (v << 8)); }
  void SetCL(uint8_t v) { CX = static_cast<uint16_t>((CX & 0xFF00) | v); }
  void SetCH(uint8_t v) { CX = static_cast<uint16_t>((CX & 0x00FF) | (v << 8)); }
  void SetDL(uint8_t v) { DX = static_cast<uint16_t>((DX & 0xFF00) | v); }
  void SetDH(uint8_t v) { DX = static_cast<uint16_t>((DX & 0x00FF) | (v << 8)); }
};

using IntrHandler = void (*)(Registers& r);

// Installs (or with nullptr removes) the model that answers software interrupt n.
void IntrInstall(uint8_t n, IntrHandler h);
void Intr(uint8_t n, Registers& r);

// Far addresses.  A call that hands a block of the program's memory to an
// interrupt (ES:DX, DS:SI, ...) lends it first: IntrLend answers the segment
// under which the block is reached at offset 0, and the model finds the bytes
// again with IntrFar, which answers nullptr unless seg:off .. off + size - 1 lies
// inside a lent block.  IntrUnlend ends the loan.
uint16_t IntrLend(const void* p, size_t size);
const uint8_t* IntrFar(uint16_t seg, uint16_t off, size_t size);
void IntrUnlend(uint16_t seg);
// A block the interrupt fills (a read into the caller's buffer): lent
// writable, and reached for writing with IntrFarWrite (nullptr for a block
// lent read-only).
uint16_t IntrLendWritable(void* p, size_t size);
uint8_t* IntrFarWrite(uint16_t seg, uint16_t off, size_t size);

}  // namespace pc

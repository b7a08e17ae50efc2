/*
 * Keeps a handler for each interrupt number and a small table of lent memory blocks. A caller
 * lends a block, passes the segment it gets in a register through Intr, then ends the loan. The
 * handler turns segment and offset back into a pointer, bounds checked.
 */
#include "pc/intr.h"

#include <array>

namespace pc {
namespace {
// Built on first use, so handlers can be installed even during static initialisation.
std::array<IntrHandler, 256>& table() {
  static std::array<IntrHandler, 256> t{};
  return t;
}

struct loan {
  const uint8_t* p = nullptr;
  size_t size = 0;
  uint8_t* writable = nullptr;  // p, when the block may be written
};
// Lent blocks live at segments 0xA000 + index (well clear of 0000 and 0040).
constexpr uint16_t kLendBase = 0xA000;
constexpr size_t kLoans = 16;
std::array<loan, kLoans>& loans() {
  static std::array<loan, kLoans> l{};
  return l;
}
}  // namespace

uint16_t IntrLend(const void* p, size_t size) {
  auto& l = loans();
  for (size_t i = 0; i < kLoans; i++) {
    if (l[i].p == nullptr || l[i].p == p) {
      l[i] = loan{static_cast<const uint8_t*>(p), size};
      return static_cast<uint16_t>(kLendBase + i);
    }
  }
  // No slot is left; 0 lies outside the lent segments, so IntrFar and IntrUnlend turn it away.
  return 0;
}

const uint8_t* IntrFar(uint16_t seg, uint16_t off, size_t size) {
  if (seg < kLendBase || seg >= kLendBase + kLoans) return nullptr;
  const loan& l = loans()[seg - kLendBase];
  // In a 10-byte block, offset 8 passes with size 2 but not with 3.
  if (!l.p || static_cast<size_t>(off) + size > l.size) return nullptr;
  return l.p + off;
}

uint16_t IntrLendWritable(void* p, size_t size) {
  uint16_t seg = IntrLend(p, size);
  // Must follow IntrLend, which resets writable to null.
  if (seg != 0) loans()[seg - kLendBase].writable = static_cast<uint8_t*>(p);
  return seg;
}

uint8_t* IntrFarWrite(uint16_t seg, uint16_t off, size_t size) {
  if (!IntrFar(seg, off, size)) return nullptr;
  uint8_t* w = loans()[seg - kLendBase].writable;
  return w ? w + off : nullptr;
}

void IntrUnlend(uint16_t seg) {
  if (seg >= kLendBase && seg < kLendBase + kLoans) loans()[seg - kLendBase] = loan{};
}

void IntrInstall(uint8_t n, IntrHandler h) { table()[n] = h; }

void Intr(uint8_t n, Registers& r) {
  if (IntrHandler h = table()[n]) h(r);
}

}  // namespace pc

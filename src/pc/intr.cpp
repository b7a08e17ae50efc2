#include "pc/intr.h"

#include <array>

namespace pc {
namespace {
std::array<IntrHandler, 256>& table() {
  static std::array<IntrHandler, 256> t{};
  return t;
}
}  // namespace

void IntrInstall(uint8_t n, IntrHandler h) { table()[n] = h; }

void Intr(uint8_t n, Registers& r) {
  if (IntrHandler h = table()[n]) h(r);
}

}  // namespace pc

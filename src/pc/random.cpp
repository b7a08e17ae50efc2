#include "pc/random.h"

#include "pc/clock.h"

namespace pc {

randrec rnd;

namespace {
// splitmix64: a full-period 64-bit sequence with well mixed output.
uint64_t Next64() {
  rnd.seed += 0x9E3779B97F4A7C15ull;
  uint64_t z = rnd.seed;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

void randomize() {
  if (rnd.fixed) {
    rnd.seed = rnd.fixedseed;
    return;
  }
  DosTime t = ClockTimeOfDay();
  rnd.seed = ((static_cast<uint64_t>(t.hour) * 60 + t.min) * 60 + t.sec) * 100 + t.hund;
}

uint32_t random(uint32_t n) {
  if (n == 0) return 0;
  // Rejection keeps the chances equal: drop the top part of the range that
  // does not divide evenly by n.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % n);
  uint64_t v;
  do v = Next64();
  while (v >= limit);
  return static_cast<uint32_t>(v % n);
}

void RandSeed(uint64_t seed) { rnd.seed = seed; }

}  // namespace pc

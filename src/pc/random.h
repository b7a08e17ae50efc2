// The random number generator: random(n) gives a whole number 0..n-1 with
// equal chances; randomize seeds it from the time of day.  One sequence for
// the whole run; tests may set the seed directly.
#pragma once
#include <cstdint>

namespace pc {

struct randrec {
  uint64_t seed = 0;
  bool fixed = false;      // --seed: randomize takes fixedseed instead of the clock
  uint64_t fixedseed = 0;
};
extern randrec rnd;

// Seeds the generator from the PC clock's time of day (or the fixed seed).
void randomize();
// 0..n-1 with equal chances; 0 when n is 0.
uint32_t random(uint32_t n);
// Sets the seed (for tests).
void RandSeed(uint64_t seed);

}  // namespace pc

// Host time services (Linux).
#pragma once
#include <cstdint>

#include "pc/clock.h"

namespace pc::host {
int64_t MonotonicMs();
int64_t LocalMsOfDay();
// The local date offsetms from now.
DosDate LocalDate(int64_t offsetms);
void SleepMs(int64_t ms);
}  // namespace pc::host

// Host time services (Linux).
#pragma once
#include <cstdint>

namespace pc::host {
int64_t MonotonicMs();
int64_t LocalMsOfDay();
void SleepMs(int64_t ms);
}  // namespace pc::host

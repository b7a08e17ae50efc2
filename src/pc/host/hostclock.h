// Host time services (hostclock.cpp on Linux and in the web page, windows/winclock.cpp).
#pragma once
#include <cstdint>

#include "pc/clock.h"

namespace pc::host {
// Monotonic time in microseconds (the line paces its writes by it), and in
// milliseconds (its thousandth: the PC clock's real time).
int64_t MonotonicUs();
int64_t MonotonicMs();
int64_t LocalMsOfDay();
// The local date offsetms from now.
DosDate LocalDate(int64_t offsetms);
void SleepMs(int64_t ms);
}  // namespace pc::host

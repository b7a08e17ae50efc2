/*
 * Reads the host's monotonic clock for measuring intervals and its wall clock for local time and
 * date. The wall clock can be set while running, so only the monotonic readings suit intervals.
 */
#include "pc/host/hostclock.h"

#include <ctime>
#include <sys/time.h>

namespace pc::host {

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t MonotonicMs() { return MonotonicUs() / 1000; }

int64_t LocalMsOfDay() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  tm lt{};
  localtime_r(&t, &lt);
  return ((static_cast<int64_t>(lt.tm_hour) * 60 + lt.tm_min) * 60 + lt.tm_sec) * 1000 + tv.tv_usec / 1000;
}

DosDate LocalDate(int64_t offsetms) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // Milliseconds are added before dividing, so they carry: 600 ms plus an offset of 500 gives one
  // more second.
  time_t t = tv.tv_sec + static_cast<time_t>((tv.tv_usec / 1000 + offsetms) / 1000);
  tm lt{};
  localtime_r(&t, &lt);
  return DosDate{static_cast<uint16_t>(lt.tm_year + 1900), static_cast<uint8_t>(lt.tm_mon + 1),
                 static_cast<uint8_t>(lt.tm_mday)};
}

}  // namespace pc::host

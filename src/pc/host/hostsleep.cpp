// Sleeping on Linux (the web page's sleep gives the browser its turn: web/websleep.cpp).
#include <ctime>

#include "pc/host/hostclock.h"

namespace pc::host {

void SleepMs(int64_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace pc::host

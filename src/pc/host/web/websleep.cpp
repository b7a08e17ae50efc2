// Sleeping in the browser: the page gets its turn for the whole time (a
// delay is asked for in full, so events do not shorten it).
#include "pc/host/hostclock.h"
#include "pc/host/web/webapi.h"

namespace pc::host {

void SleepMs(int64_t ms) {
  const int64_t end = MonotonicMs() + ms;
  for (int64_t left = ms; left > 0; left = end - MonotonicMs()) qbx_web_sleep(static_cast<int>(left));
}

}  // namespace pc::host

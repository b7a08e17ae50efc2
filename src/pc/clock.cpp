#include "pc/clock.h"

#include "pc/host/hostclock.h"

namespace pc {

clockrec pcclock;

int64_t ClockMs() {
  if (pcclock.manual) return pcclock.manualms;
  return host::MonotonicMs();
}

DosTime ClockTimeOfDay() {
  int64_t ms = pcclock.manual ? pcclock.manualms : host::LocalMsOfDay() + pcclock.offsetms;
  const int64_t day = 86400000;
  ms %= day;
  if (ms < 0) ms += day;
  DosTime t;
  t.hour = static_cast<uint16_t>(ms / 3600000);
  t.min = static_cast<uint16_t>(ms / 60000 % 60);
  t.sec = static_cast<uint16_t>(ms / 1000 % 60);
  t.hund = static_cast<uint16_t>(ms / 10 % 100);
  return t;
}

void ClockSetManual(int hour, int min, int sec, int hund) {
  pcclock.manual = true;
  pcclock.manualms = ((static_cast<int64_t>(hour) * 60 + min) * 60 + sec) * 1000 + hund * 10;
}

void ClockAdvance(int64_t ms) { pcclock.manualms += ms; }

void ClockSetReal() { pcclock = clockrec{}; }

void ClockSleep(int64_t ms) {
  if (ms <= 0) return;
  if (pcclock.manual) {
    pcclock.manualms += ms;
    return;
  }
  host::SleepMs(ms);
}

}  // namespace pc

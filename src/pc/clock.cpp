/*
 * Gives the time from one of two sources chosen by pcclock.manual: the host's clocks or the
 * counter manualms. In manual mode the millisecond count, the time of day and the date all derive
 * from that counter, so they move together.
 */
#include "pc/clock.h"

#include <chrono>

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
  // The remainder keeps the sign of ms, so a time before midnight is brought back into the day:
  // -1000 becomes 86399000, which is 23:59:59.
  if (ms < 0) ms += day;
  DosTime t;
  t.hour = static_cast<uint16_t>(ms / 3600000);
  t.min = static_cast<uint16_t>(ms / 60000 % 60);
  t.sec = static_cast<uint16_t>(ms / 1000 % 60);
  t.hund = static_cast<uint16_t>(ms / 10 % 100);
  return t;
}

DosDate ClockDate() {
  using namespace std::chrono;
  if (!pcclock.manual) return host::LocalDate(pcclock.offsetms);
  const DosDate& d = pcclock.manualdate;
  // Division truncates towards zero, so negative times are rounded down by hand: -1 ms is already
  // one day back, and 86400000 ms is one day on.
  const int64_t daysgone = pcclock.manualms >= 0 ? pcclock.manualms / 86400000 : -((-pcclock.manualms + 86399999) / 86400000);
  const year_month_day ymd{sys_days{year{d.year} / month{d.month} / day{d.day}} + days{daysgone}};
  return DosDate{static_cast<uint16_t>(static_cast<int>(ymd.year())), static_cast<uint8_t>(static_cast<unsigned>(ymd.month())),
                 static_cast<uint8_t>(static_cast<unsigned>(ymd.day()))};
}

void ClockSetManualDate(int year, int month, int day) {
  pcclock.manualdate = DosDate{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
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

// The PC's clock.  Everything that needs time asks here: the time of day
// (int 21h function 2Ch), a millisecond counter for pacing, and Delay.
// Tests switch the clock to manual: time then only moves when told to, and
// waits advance it instead of sleeping.
#pragma once
#include <cstdint>

namespace pc {

struct DosTime {
  uint16_t hour = 0, min = 0, sec = 0, hund = 0;
};
// The date as DOS reports it (int 21h function 2Ah).
struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1, day = 1;
};

struct clockrec {
  bool manual = false;
  int64_t manualms = 0;   // manual mode: milliseconds since a midnight
  int64_t offsetms = 0;   // real mode: added to the host's local time of day
  DosDate manualdate{2026, 1, 1};  // manual mode: the date at manualms 0
};
extern clockrec pcclock;

// Milliseconds, monotonic (manual mode: the manual counter).
int64_t ClockMs();
// Time of day as DOS reports it.
DosTime ClockTimeOfDay();
// Today's date (manual mode: manualdate, a day later for every 24 hours the
// manual clock has moved on).
DosDate ClockDate();

// Test controls.
void ClockSetManual(int hour, int min, int sec, int hund = 0);
void ClockSetManualDate(int year, int month, int day);
void ClockAdvance(int64_t ms);
void ClockSetReal();

// Sleeps ms milliseconds (manual mode: advances the clock).
void ClockSleep(int64_t ms);

}  // namespace pc

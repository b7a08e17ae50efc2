// The host clock on Windows (pc/host/hostclock.h).
#include <windows.h>

#include "pc/host/hostclock.h"

namespace pc::host {

int64_t MonotonicUs() {
  static const int64_t freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  // Whole seconds and the remainder are scaled apart so that the product does not overflow as the
  // counter grows. With freq 10000000 and a count of 25000003, 2 seconds give 2000000 and the
  // remaining 5000003 ticks give 500000, so 2500000 us.
  return static_cast<int64_t>(c.QuadPart / freq * 1000000 + c.QuadPart % freq * 1000000 / freq);
}

int64_t MonotonicMs() { return MonotonicUs() / 1000; }

int64_t LocalMsOfDay() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return ((static_cast<int64_t>(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
}

DosDate LocalDate(int64_t offsetms) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  // The offset moves the UTC instant before the zone conversion, so the zone's rules are those of
  // the shifted time. A negative offset wraps in the unsigned sum and comes out right.
  u.QuadPart += static_cast<ULONGLONG>(offsetms * 10000);  // 100 ns units
  ft.dwLowDateTime = u.LowPart;
  ft.dwHighDateTime = u.HighPart;
  SYSTEMTIME utc, local;
  FileTimeToSystemTime(&ft, &utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  return DosDate{local.wYear, static_cast<uint8_t>(local.wMonth), static_cast<uint8_t>(local.wDay)};
}

void SleepMs(int64_t ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

}  // namespace pc::host

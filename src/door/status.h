// The caller's time account and the sysop's status line: the minutes since
// start-up against the caller's limit, a countdown on the console's bottom
// row, and the end of the call once the whole limit is used.
#pragma once
#include <cstdint>

// Elapsed hours, minutes and seconds from (h0, m0, s0) to (h, m, s); a time
// of day earlier than the start means the call ran past midnight (one day at
// most).  A clock that went backwards counts as no time at all.
void ElapsedTime(int32_t h, int32_t m, int32_t s, int32_t h0, int32_t m0, int32_t s0, uint16_t& eh,
                 uint16_t& em, uint16_t& es);

// Minutes left: timelimit + timeadjust - whole minutes since logontime.
int16_t TimeLeft();

// Redraws the status line (console only) and ends the call when time is up.
void StatusLine();

// Column where the status line's countdown starts.
constexpr int STATUS_TIME_COLUMN = 70;

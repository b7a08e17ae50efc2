// How a host sleeps in the idle wait (pc/idle.h).  The sources and the wait's
// rules are the same on every host (pc/idle.cpp); what differs is only this:
// how the host sleeps on what it watches, and how it is woken (IdleWake, of
// pc/idle.h, is each host's own too).  Linux: poll(2) with an eventfd
// (hostidle.cpp); Windows: WSAPoll with a loopback socket (windows/winidle.cpp);
// the browser: the page's sleep, ended by its events (web/webidle.cpp).
#pragma once
#include <vector>

namespace pc::host {

// Sleeps up to ms (> 0) milliseconds, until one of reads is readable, one of
// writes writable, one of urgents has urgent data waiting (the descriptors
// of pc/host/idlefd.h), or IdleWake is called.  True when one of those ended
// the sleep before the time was up.
bool IdleSleep(const std::vector<int>& reads, const std::vector<int>& writes, const std::vector<int>& urgents,
               int ms);

// Forgets the wakes made so far; called at the end of every wait, slept or
// not, so that a wake ends one wait and the next one sleeps again.
void IdleClearWake();

}  // namespace pc::host

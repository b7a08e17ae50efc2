// Waiting without burning a core.  A loop that found nothing to do calls
// IdleWait; it returns as soon as one of the registered input sources has
// something (the descriptors of the line and the console, pc/host/idlefd.h;
// a poller that answers true; IdleWake from another thread) or when the time
// is up.  The sources and these rules are the same on every host (idle.cpp);
// only the sleep is the host's (pc/host/hostidle.h).  In manual clock mode a wait that was not ended by input
// advances the PC clock by the time asked for (one that input ended took no
// time).
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

// Pollers are asked before sleeping (before the descriptors are gathered, so
// what a poller starts or stops watching counts for this wait); true means
// input is ready now.
int IdleAddPoller(std::function<bool()> ready);
void IdleRemovePoller(int id);

// Timers say when (in PC clock milliseconds, ClockMs) they will have input
// without any outside event, or -1 for not at all (a key script's pause).  A
// wait ends at the earliest such time.  With the manual clock a wait does not
// sleep while a timer runs: it moves the clock on (to the timer, at most by
// the time asked for) at once.
int IdleAddTimer(std::function<int64_t()> due);
void IdleRemoveTimer(int id);

// Waits up to ms milliseconds for input.
void IdleWait(int ms);

// Ends the current (or next) wait early; safe from any thread.
void IdleWake();

// Drops every source (for tests).
void IdleReset();

// How many waits have been made since the program started: what tests count
// to see how often an idle program wakes.
uint64_t IdleWaitCount();

}  // namespace pc

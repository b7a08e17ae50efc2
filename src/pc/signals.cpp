// Requests to stop (pc/signals.h), the same on every host: which are pending,
// and what a wait does about them.  The host's handlers (host/signals.cpp on
// Linux and in the web page, host/windows/winsignals.cpp) note them here.
#include "pc/signals.h"

#include <atomic>

#include "pc/idle.h"

namespace pc {

stopsignalsrec stopsignals;

namespace {

constexpr int STOP_KINDS = 3;  // STOP_NONE .. STOP_TERMINATE

// Lock-free, so a signal handler may note a request (and look at one).
static_assert(std::atomic<bool>::is_always_lock_free);

struct stoprec {
  // One flag per kind, so a request of one kind never hides one of another.
  std::atomic<bool> pending[STOP_KINDS] = {};
  void (*handler)() = nullptr;
};

stoprec& stopstate() {
  static stoprec s;
  return s;
}

bool ValidKind(int which) { return which > STOP_NONE && which < STOP_KINDS; }

}  // namespace

int StopPending() {
  stoprec& s = stopstate();
  if (s.pending[STOP_TERMINATE]) return STOP_TERMINATE;
  if (s.pending[STOP_HANGUP]) return STOP_HANGUP;
  return STOP_NONE;
}

bool StopRequested(int which) { return ValidKind(which) && stopstate().pending[which].load(); }

void StopNote(int which) {
  if (ValidKind(which)) stopstate().pending[which] = true;
}

void StopRaise(int which) {
  if (!ValidKind(which)) return;
  StopNote(which);
  IdleWake();
}

void StopClear() {
  for (auto& p : stopstate().pending) p = false;
}

void StopSetHandler(void (*handler)()) { stopstate().handler = handler; }

void StopCheck() {
  stoprec& s = stopstate();
  if (StopPending() != STOP_NONE && s.handler) s.handler();
}

}  // namespace pc

// Requests to stop on Windows (pc/signals.h): Ctrl-C and Ctrl-Break in the
// console the terminal was started from, the console closing, the user
// logging off and the system shutting down all ask the program to end, as
// SIGTERM does on Linux; the handler (a thread of Windows' own) notes the
// request, wakes the idle wait, and for the last three holds Windows back
// (which ends the process once the handler returns) until the program has
// run its exit procedures (a game's map saved), at most a few seconds.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "pc/idle.h"
#include "pc/signals.h"

namespace pc {

stopsignalsrec stopsignals;  // Windows has no SIGHUP or SIGINT of its own: its events all ask to end

namespace {

constexpr int STOP_KINDS = 3;  // STOP_NONE .. STOP_TERMINATE

bool ValidKind(int which) { return which > STOP_NONE && which < STOP_KINDS; }

struct stopsignalrec {
  // One flag per kind, so a request of one kind never hides one of another.
  std::atomic<bool> pending[STOP_KINDS] = {};
  bool installed = false;
  void (*handler)() = nullptr;
  HANDLE finished = nullptr;  // set when the program has ended its run
};

stopsignalrec& stopstate() {
  static stopsignalrec s;
  return s;
}

void MarkFinished() {
  stopsignalrec& s = stopstate();
  if (s.finished) SetEvent(s.finished);
}

BOOL WINAPI OnConsoleEvent(DWORD what) {
  stopsignalrec& s = stopstate();
  if (s.pending[STOP_TERMINATE].load() && (what == CTRL_C_EVENT || what == CTRL_BREAK_EVENT))
    return FALSE;  // asked twice: the program did not get to a wait; Windows ends it
  s.pending[STOP_TERMINATE] = true;
  IdleWake();
  if (what == CTRL_CLOSE_EVENT || what == CTRL_LOGOFF_EVENT || what == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process when this returns: wait for the exit chain.
    if (s.finished) WaitForSingleObject(s.finished, 4000);
  }
  return TRUE;
}

}  // namespace

int StopPending() {
  stopsignalrec& s = stopstate();
  if (s.pending[STOP_TERMINATE]) return STOP_TERMINATE;
  if (s.pending[STOP_HANGUP]) return STOP_HANGUP;
  return STOP_NONE;
}

bool StopRequested(int which) { return ValidKind(which) && stopstate().pending[which].load(); }

void StopRaise(int which) {
  if (!ValidKind(which)) return;
  stopstate().pending[which] = true;
  IdleWake();
}

void StopClear() {
  for (auto& p : stopstate().pending) p = false;
}

void StopSetHandler(void (*handler)()) { stopstate().handler = handler; }

void StopCheck() {
  stopsignalrec& s = stopstate();
  if (StopPending() != STOP_NONE && s.handler) s.handler();
}

void StopSignalsInstall() {
  stopsignalrec& s = stopstate();
  if (s.installed) return;
  if (!s.finished) {
    s.finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atexit(MarkFinished);
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  s.installed = true;
}

void StopSignalsRemove() {
  stopsignalrec& s = stopstate();
  if (!s.installed) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  s.installed = false;
}

}  // namespace pc

// Requests to stop on Windows (pc/signals.h; noted in pc/signals.cpp):
// Ctrl-C and Ctrl-Break in the console the terminal was started from, the
// console closing, the user logging off and the system shutting down all ask
// the program to end, as SIGTERM does on Linux; the handler (a thread of
// Windows' own) notes the request, wakes the idle wait, and for the last
// three holds Windows back (which ends the process once the handler returns)
// until the program has run its exit procedures (a game's map saved), at
// most a few seconds.
#include <windows.h>

#include <cstdlib>

#include "pc/signals.h"

// Windows has no SIGHUP or SIGINT of its own (stopsignals does not apply):
// its events all ask to end.
namespace pc {
namespace {

struct stopsignalrec {
  bool installed = false;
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
  if (StopRequested(STOP_TERMINATE) && (what == CTRL_C_EVENT || what == CTRL_BREAK_EVENT))
    return FALSE;  // asked twice: the program did not get to a wait; Windows ends it
  StopRaise(STOP_TERMINATE);
  if (what == CTRL_CLOSE_EVENT || what == CTRL_LOGOFF_EVENT || what == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process when this returns: wait for the exit chain.
    if (s.finished) WaitForSingleObject(s.finished, 4000);
  }
  return TRUE;
}

}  // namespace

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

// Requests from the host to stop the program: the BBS hanging up (SIGHUP,
// which the door treats as a lost carrier) or the system asking it to end
// (SIGTERM; for a program that sets stopsignals so, also SIGHUP and SIGINT:
// the terminal, whose SIGHUP means its own window went away).  The host's handlers only note the request and wake the idle
// wait; the program's waits look here and end the run through the exit chain,
// so the console is restored, the port closed and no file is half written.
#pragma once

namespace pc {

constexpr int STOP_NONE = 0;
constexpr int STOP_HANGUP = 1;     // the BBS hung up: a lost carrier
constexpr int STOP_TERMINATE = 2;  // the system asks the program to end

// Which request each signal makes, set before StopSignalsInstall.  The door
// keeps the defaults; the terminal makes SIGHUP end it and takes SIGINT too.
struct stopsignalsrec {
  int hangup = STOP_HANGUP;  // what SIGHUP requests
  bool interrupt = false;    // SIGINT requests STOP_TERMINATE (else it is left alone)
};
extern stopsignalsrec stopsignals;

// The pending request, or STOP_NONE.  Requests of both kinds may be pending:
// the request to end (STOP_TERMINATE) is the stronger and is answered first,
// so none is lost behind a hang-up that a wait could not act on.
int StopPending();
// Whether a request of that kind is pending (whatever else is).
bool StopRequested(int which);
// As if the host had delivered the request (tests, and the host's handlers).
void StopRaise(int which);
// Forgets every pending request (tests).
void StopClear();

// What a wait does when a request is pending: the door installs its own
// (console message, then a halt through the exit chain).  StopCheck runs it
// when a request is pending and a handler is set; the console's key poll
// (KeyPressed, and so ReadKey) calls it, and so should every wait that does
// not poll the console.
void StopSetHandler(void (*handler)());
void StopCheck();

// Host side: a handler notes a request without waking the idle wait (safe
// in a signal handler; the handler wakes it its own way).
void StopNote(int which);

// Host side: install the handlers (after the console and the line, so they
// win) and put the previous ones back.  A second signal of the same kind
// while its request is still pending falls back to the previous handler, so
// a program that cannot reach a wait can still be ended.
void StopSignalsInstall();
void StopSignalsRemove();

}  // namespace pc

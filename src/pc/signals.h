// Requests from the host to stop the program: the BBS hanging up (SIGHUP,
// which the door treats as a lost carrier) or the system asking it to end
// (SIGTERM).  The host's handlers only note the request and wake the idle
// wait; the program's waits look here and end the run through the exit chain,
// so the console is restored, the port closed and no file is half written.
#pragma once

namespace pc {

constexpr int STOP_NONE = 0;
constexpr int STOP_HANGUP = 1;     // the BBS hung up: a lost carrier
constexpr int STOP_TERMINATE = 2;  // the system asks the program to end

// The pending request (the first one that came), or STOP_NONE.
int StopPending();
// As if the host had delivered the request (tests, and the host's handlers).
void StopRaise(int which);
// Forgets a pending request (tests).
void StopClear();

// What a wait does when a request is pending: the door installs its own
// (console message, then a halt through the exit chain).  StopCheck runs it
// when a request is pending and a handler is set; the console's key poll
// (KeyPressed, and so ReadKey) calls it, and so should every wait that does
// not poll the console.
void StopSetHandler(void (*handler)());
void StopCheck();

// Host side: install the handlers (after the console and the line, so they
// win) and put the previous ones back.  A second request of the same kind
// while the first is still pending falls back to the previous handler, so a
// program that cannot reach a wait can still be ended.
void StopSignalsInstall();
void StopSignalsRemove();

}  // namespace pc

// The handlers of SIGHUP, SIGTERM and SIGINT (pc/signals.h) on Linux, also
// built into the web page, which gets none: they note the request in
// pc/signals.cpp and wake the idle wait through a pipe of their own.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "pc/host/idlefd.h"
#include "pc/idle.h"
#include "pc/signals.h"

namespace pc {
namespace {

struct stopsignalrec {
  // Per signal: its request was made and is still pending (for the fallback).
  volatile sig_atomic_t seenhup = 0, seenterm = 0, seenint = 0;
  volatile sig_atomic_t hupkind = STOP_HANGUP;
  volatile sig_atomic_t installed = 0;
  int wakepipe[2] = {-1, -1};
  int drainer = 0;  // idle poller that empties the pipe, so a wait that does not check never spins
  bool withint = false;
  struct sigaction oldhup {}, oldterm {}, oldint {};
};

stopsignalrec& stopstate() {
  static stopsignalrec s;
  return s;
}

void OnStopSignal(int sig) {
  int saved = errno;
  stopsignalrec& s = stopstate();
  const int which = sig == SIGHUP ? static_cast<int>(s.hupkind) : STOP_TERMINATE;
  volatile sig_atomic_t& seen = sig == SIGHUP ? s.seenhup : sig == SIGINT ? s.seenint : s.seenterm;
  if (seen && StopRequested(which)) {
    // Asked twice: the program did not get to a wait.  Let the previous handler act.
    struct sigaction& old = sig == SIGHUP ? s.oldhup : sig == SIGINT ? s.oldint : s.oldterm;
    sigaction(sig, &old, nullptr);
    raise(sig);
  } else {
    seen = 1;
    StopNote(which);
  }
  if (s.wakepipe[1] >= 0) {
    char b = 1;
    ssize_t r = write(s.wakepipe[1], &b, 1);
    (void)r;
  }
  errno = saved;
}

}  // namespace

void StopSignalsInstall() {
  stopsignalrec& s = stopstate();
  if (s.installed) return;
  s.seenhup = 0;
  s.seenterm = 0;
  s.seenint = 0;
  s.hupkind = stopsignals.hangup == STOP_TERMINATE ? STOP_TERMINATE : STOP_HANGUP;
  if (s.wakepipe[0] < 0 && pipe2(s.wakepipe, O_NONBLOCK | O_CLOEXEC) != 0) s.wakepipe[0] = s.wakepipe[1] = -1;
  if (s.wakepipe[0] >= 0) {
    IdleAddFd(s.wakepipe[0]);
    int fd = s.wakepipe[0];
    s.drainer = IdleAddPoller([fd] {
      // A request that came since the last wait ends this one at once; the
      // next wait sleeps again.
      char buf[64];
      bool fresh = false;
      while (read(fd, buf, sizeof buf) > 0) fresh = true;
      return fresh;
    });
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, &s.oldhup);
  sigaction(SIGTERM, &sa, &s.oldterm);
  s.withint = stopsignals.interrupt;
  if (s.withint) sigaction(SIGINT, &sa, &s.oldint);
  s.installed = 1;
}

void StopSignalsRemove() {
  stopsignalrec& s = stopstate();
  if (!s.installed) return;
  sigaction(SIGHUP, &s.oldhup, nullptr);
  sigaction(SIGTERM, &s.oldterm, nullptr);
  if (s.withint) sigaction(SIGINT, &s.oldint, nullptr);
  s.withint = false;
  s.installed = 0;
  if (s.wakepipe[0] >= 0) {
    IdleRemovePoller(s.drainer);
    s.drainer = 0;
    IdleRemoveFd(s.wakepipe[0]);
    close(s.wakepipe[0]);
    close(s.wakepipe[1]);
    s.wakepipe[0] = s.wakepipe[1] = -1;
  }
}

}  // namespace pc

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
  volatile sig_atomic_t pending = STOP_NONE;
  volatile sig_atomic_t installed = 0;
  int wakepipe[2] = {-1, -1};
  int drainer = 0;             // idle poller that empties the pipe, so a wait that does not check never spins
  void (*handler)() = nullptr;  // the handler writes a byte; the read end wakes the idle wait
  struct sigaction oldhup {}, oldterm {};
};

stopsignalrec& stopstate() {
  static stopsignalrec s;
  return s;
}

void OnStopSignal(int sig) {
  int saved = errno;
  stopsignalrec& s = stopstate();
  int which = sig == SIGHUP ? STOP_HANGUP : STOP_TERMINATE;
  if (s.pending == which) {
    // Asked twice: the program did not get to a wait.  Let the previous handler act.
    struct sigaction& old = sig == SIGHUP ? s.oldhup : s.oldterm;
    sigaction(sig, &old, nullptr);
    raise(sig);
  } else if (s.pending == STOP_NONE) {
    s.pending = which;
  }
  if (s.wakepipe[1] >= 0) {
    char b = 1;
    ssize_t r = write(s.wakepipe[1], &b, 1);
    (void)r;
  }
  errno = saved;
}

}  // namespace

int StopPending() { return stopstate().pending; }

void StopRaise(int which) {
  stopsignalrec& s = stopstate();
  if (s.pending == STOP_NONE) s.pending = which;
  IdleWake();
}

void StopClear() { stopstate().pending = STOP_NONE; }

void StopSetHandler(void (*handler)()) { stopstate().handler = handler; }

void StopCheck() {
  stopsignalrec& s = stopstate();
  if (s.pending != STOP_NONE && s.handler) s.handler();
}

void StopSignalsInstall() {
  stopsignalrec& s = stopstate();
  if (s.installed) return;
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
  s.installed = 1;
}

void StopSignalsRemove() {
  stopsignalrec& s = stopstate();
  if (!s.installed) return;
  sigaction(SIGHUP, &s.oldhup, nullptr);
  sigaction(SIGTERM, &s.oldterm, nullptr);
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

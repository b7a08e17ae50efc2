// The buffered line's host part on Linux (pc/host/linehost.h).
#include <poll.h>
#include <sys/socket.h>

#include <csignal>

#include "pc/host/line.h"
#include "pc/host/linehost.h"

namespace pc::host {

namespace {

// SIGHUP from the BBS is carrier loss; the handler only sets the flag.
volatile sig_atomic_t hangupseen = 0;
void OnHangup(int) { hangupseen = 1; }

struct sigsaverec {
  bool saved = false;
  bool tookhup = false;  // SIGHUP was ours to take (no handler of the program's was there)
  struct sigaction hup {
  }, pipe{};
};
sigsaverec& sigsave() {
  static sigsaverec s;
  return s;
}

}  // namespace

void LineSignalsOpen() {
  sigsaverec& s = sigsave();
  if (s.saved) return;
  // A handler the program already has for SIGHUP stays: the stop handlers
  // (pc/signals.h) note the BBS's hang-up themselves, which LinePoll reads,
  // and for the terminal SIGHUP means that its own terminal went, not the
  // BBS.  A line opened after them (a call the terminal makes) must not turn
  // that into a hang-up of the BBS.
  struct sigaction cur {};
  sigaction(SIGHUP, nullptr, &cur);
  s.tookhup = cur.sa_handler == SIG_DFL || cur.sa_handler == SIG_IGN;
  if (s.tookhup) {
    struct sigaction sa {};
    sa.sa_handler = OnHangup;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, &s.hup);
  }
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &s.pipe);
  s.saved = true;
}

void LineSignalsClose() {
  sigsaverec& s = sigsave();
  if (!s.saved) return;
  if (s.tookhup) sigaction(SIGHUP, &s.hup, nullptr);
  s.tookhup = false;
  sigaction(SIGPIPE, &s.pipe, nullptr);
  s.saved = false;
}

void LineSignalsInChild() {
  sigsaverec& s = sigsave();
  if (s.saved) sigaction(SIGPIPE, &s.pipe, nullptr);
}

bool LineHangupSignalled() { return hangupseen != 0; }
void LineHangupClear() { hangupseen = 0; }

bool LineHungUpBehind(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

bool LineWaitWritable(int fd, int ms) {
  if (fd < 0) return false;
  pollfd p{fd, POLLOUT, 0};
  poll(&p, 1, ms);
  return true;
}

void LineShutdown(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

}  // namespace pc::host

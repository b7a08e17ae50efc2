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
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, &s.hup);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &s.pipe);
  s.saved = true;
}

void LineSignalsClose() {
  sigsaverec& s = sigsave();
  if (!s.saved) return;
  sigaction(SIGHUP, &s.hup, nullptr);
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

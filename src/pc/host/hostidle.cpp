// The idle wait's sleep on Linux (pc/host/hostidle.h): the descriptors in one
// poll(2), with an eventfd of our own that IdleWake (any thread) writes to.
#include "pc/host/hostidle.h"

#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "pc/idle.h"

namespace pc {
namespace {

struct idlewakerec {
  std::mutex lock;
  int fd = -1;  // the eventfd, made on first use
};

int WakeFd() {
  static idlewakerec s;
  std::lock_guard<std::mutex> g(s.lock);
  if (s.fd < 0) s.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return s.fd;
}

}  // namespace

void IdleWake() {
  uint64_t one = 1;
  ssize_t r = write(WakeFd(), &one, sizeof one);
  (void)r;
}

namespace host {

bool IdleSleep(const std::vector<int>& reads, const std::vector<int>& writes, const std::vector<int>& urgents,
               int ms) {
  std::vector<pollfd> pfds;
  for (int fd : reads) pfds.push_back(pollfd{fd, POLLIN, 0});
  for (int fd : writes) pfds.push_back(pollfd{fd, POLLOUT, 0});
  for (int fd : urgents) pfds.push_back(pollfd{fd, POLLPRI, 0});
  pfds.push_back(pollfd{WakeFd(), POLLIN, 0});
  return poll(pfds.data(), pfds.size(), ms) > 0;
}

void IdleClearWake() {
  uint64_t v;
  while (read(WakeFd(), &v, sizeof v) > 0) {
  }
}

}  // namespace host
}  // namespace pc

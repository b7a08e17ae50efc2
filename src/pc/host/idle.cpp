#include "pc/idle.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "pc/clock.h"

namespace pc {
namespace {

struct idlerec {
  std::mutex lock;
  std::vector<int> fds;
  std::map<int, std::function<bool()>> pollers;
  int nextid = 1;
  int wakefd = -1;
};

idlerec& state() {
  static idlerec s;
  return s;
}

int wakefd() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.wakefd < 0) s.wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return s.wakefd;
}

}  // namespace

void IdleAddFd(int fd) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (std::find(s.fds.begin(), s.fds.end(), fd) == s.fds.end()) s.fds.push_back(fd);
}

void IdleRemoveFd(int fd) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.fds.erase(std::remove(s.fds.begin(), s.fds.end(), fd), s.fds.end());
}

int IdleAddPoller(std::function<bool()> ready) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  int id = s.nextid++;
  s.pollers[id] = std::move(ready);
  return id;
}

void IdleRemovePoller(int id) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.pollers.erase(id);
}

void IdleWake() {
  int fd = wakefd();
  uint64_t one = 1;
  ssize_t r = write(fd, &one, sizeof one);
  (void)r;
}

void IdleWait(int ms) {
  int wfd = wakefd();
  std::vector<pollfd> pfds;
  std::vector<std::function<bool()>> pollers;
  {
    idlerec& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (int fd : s.fds) pfds.push_back(pollfd{fd, POLLIN, 0});
    for (auto& [id, p] : s.pollers) pollers.push_back(p);
  }
  pfds.push_back(pollfd{wfd, POLLIN, 0});
  bool ready = false;
  for (auto& p : pollers) {
    if (p()) {
      ready = true;
      break;
    }
  }
  if (!ready && ms > 0) {
    int r = poll(pfds.data(), pfds.size(), pcclock.manual && pcclock.instantwaits ? 0 : ms);
    (void)r;
  }
  uint64_t v;
  while (read(wfd, &v, sizeof v) > 0) {
  }
  if (!ready && pcclock.manual) ClockAdvance(ms);
}

void IdleReset() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.fds.clear();
  s.pollers.clear();
}

}  // namespace pc

/*
 * Holds the registered descriptors, pollers and timers in one record under a mutex, and sleeps on
 * them in poll(2). A wait copies the callbacks out, asks the pollers, then gathers the
 * descriptors, lets the timers shorten the time, sleeps, and at last clears the wakes. Other
 * threads can end the sleep through an eventfd that is polled with the rest.
 */
#include "pc/host/idlefd.h"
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

// Pollers and timers draw their ids from the same nextid, so an id is unique across both maps.
struct idlerec {
  std::mutex lock;
  std::vector<int> fds;
  std::vector<int> wfds;
  std::map<int, std::function<bool()>> pollers;
  std::map<int, std::function<int64_t()>> timers;
  int nextid = 1;
  int wakefd = -1;
  uint64_t waits = 0;
};

idlerec& state() {
  static idlerec s;
  return s;
}

// Takes the state's mutex, which is not recursive, so it must not be called with that lock held.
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
  // A descriptor is listed once however often it is added, so a single remove ends the watching.
  if (std::find(s.fds.begin(), s.fds.end(), fd) == s.fds.end()) s.fds.push_back(fd);
}

void IdleRemoveFd(int fd) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.fds.erase(std::remove(s.fds.begin(), s.fds.end(), fd), s.fds.end());
}

void IdleAddWriteFd(int fd) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (std::find(s.wfds.begin(), s.wfds.end(), fd) == s.wfds.end()) s.wfds.push_back(fd);
}

void IdleRemoveWriteFd(int fd) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.wfds.erase(std::remove(s.wfds.begin(), s.wfds.end(), fd), s.wfds.end());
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

int IdleAddTimer(std::function<int64_t()> due) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  int id = s.nextid++;
  s.timers[id] = std::move(due);
  return id;
}

void IdleRemoveTimer(int id) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.timers.erase(id);
}

void IdleWake() {
  int fd = wakefd();
  uint64_t one = 1;
  // The eventfd keeps its count until it is read, so a wake made just before the poll still ends
  // it at once.
  ssize_t r = write(fd, &one, sizeof one);
  (void)r;
}

void IdleWait(int ms) {
  int wfd = wakefd();
  std::vector<pollfd> pfds;
  std::vector<std::function<bool()>> pollers;
  std::vector<std::function<int64_t()>> timers;
  {
    idlerec& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // The callbacks run from copies with the lock released, because one that adds or removes a
    // descriptor takes the same lock and would otherwise deadlock. A poller removed during this
    // wait may therefore still be called once.
    for (auto& [id, p] : s.pollers) pollers.push_back(p);
    for (auto& [id, t] : s.timers) timers.push_back(t);
    s.waits++;
  }
  bool ready = false;
  for (auto& p : pollers) {
    if (p()) {
      ready = true;
      break;
    }
  }
  // The descriptors after the pollers: a poller that flushed the line or took
  // its input has already said what it waits for now.
  {
    idlerec& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (int fd : s.fds) pfds.push_back(pollfd{fd, POLLIN, 0});
    for (int fd : s.wfds) pfds.push_back(pollfd{fd, POLLOUT, 0});
  }
  pfds.push_back(pollfd{wfd, POLLIN, 0});
  // The earliest timer inside this wait shortens it.
  int64_t now = ClockMs(), wait = ms;
  bool timed = false;
  if (!ready) {
    for (auto& t : timers) {
      int64_t due = t();
      // A negative due time means the timer is not running. With ms 500 and now 1000, a timer due
      // at 1200 cuts the wait to 200, and one due at 900 cuts it to 0.
      if (due < 0) continue;
      int64_t left = due > now ? due - now : 0;
      timed = true;  // with the manual clock: no real sleep while a timer runs
      if (left < wait) wait = left;
    }
  }
  bool woken = false;  // by input before the time was up
  // With the manual clock and a running timer the poll is skipped, and the clock is moved on by
  // wait instead.
  if (!ready && wait > 0 && !(timed && pcclock.manual)) {
    int r = poll(pfds.data(), pfds.size(), static_cast<int>(wait));
    woken = r > 0;
  }
  uint64_t v;
  // One read takes the whole count and sets it to zero; the next fails, as the descriptor does not
  // block, and ends the loop. Several wakes thus end only one wait.
  while (read(wfd, &v, sizeof v) > 0) {
  }
  // With the manual clock a wait that input ended took no time.
  if (!ready && !woken && pcclock.manual) ClockAdvance(wait);
}

uint64_t IdleWaitCount() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.waits;
}

// nextid is not reset, so an id handed out earlier cannot remove an entry added afterwards.
void IdleReset() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.fds.clear();
  s.wfds.clear();
  s.pollers.clear();
  s.timers.clear();
}

}  // namespace pc

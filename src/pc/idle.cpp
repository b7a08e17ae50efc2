// The idle wait's sources and rules, the same on every host; the host only
// sleeps (pc/host/hostidle.h).
#include "pc/idle.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/host/hostidle.h"
#include "pc/host/idlefd.h"

namespace pc {
namespace {

struct idlerec {
  std::mutex lock;  // sources are added and removed from any thread
  std::vector<int> fds;
  std::vector<int> wfds;
  std::vector<int> ufds;  // urgent data ends the wait
  std::map<int, std::function<bool()>> pollers;
  std::map<int, std::function<int64_t()>> timers;
  int nextid = 1;
  uint64_t waits = 0;
};

idlerec& state() {
  static idlerec s;
  return s;
}

void Add(std::vector<int>& v, int fd) {
  std::lock_guard<std::mutex> g(state().lock);
  if (std::find(v.begin(), v.end(), fd) == v.end()) v.push_back(fd);
}

void Remove(std::vector<int>& v, int fd) {
  std::lock_guard<std::mutex> g(state().lock);
  v.erase(std::remove(v.begin(), v.end(), fd), v.end());
}

template <typename F>
int AddSource(std::map<int, F>& m, F f) {
  std::lock_guard<std::mutex> g(state().lock);
  const int id = state().nextid++;
  m[id] = std::move(f);
  return id;
}

template <typename F>
void RemoveSource(std::map<int, F>& m, int id) {
  std::lock_guard<std::mutex> g(state().lock);
  m.erase(id);
}

// True while the source is registered: one that an earlier poller of the same
// wait removed is not asked.
template <typename F>
bool Live(std::map<int, F>& m, int id) {
  std::lock_guard<std::mutex> g(state().lock);
  return m.count(id) != 0;
}

}  // namespace

void IdleAddFd(int fd) { Add(state().fds, fd); }
void IdleRemoveFd(int fd) { Remove(state().fds, fd); }
void IdleAddWriteFd(int fd) { Add(state().wfds, fd); }
void IdleRemoveWriteFd(int fd) { Remove(state().wfds, fd); }
void IdleAddUrgentFd(int fd) { Add(state().ufds, fd); }
void IdleRemoveUrgentFd(int fd) { Remove(state().ufds, fd); }

int IdleAddPoller(std::function<bool()> ready) { return AddSource(state().pollers, std::move(ready)); }
void IdleRemovePoller(int id) { RemoveSource(state().pollers, id); }
int IdleAddTimer(std::function<int64_t()> due) { return AddSource(state().timers, std::move(due)); }
void IdleRemoveTimer(int id) { RemoveSource(state().timers, id); }

void IdleWait(int ms) {
  idlerec& s = state();
  // Copies, called without the lock: a poller may add or remove sources
  // (itself among them).
  std::vector<std::pair<int, std::function<bool()>>> pollers;
  {
    std::lock_guard<std::mutex> g(s.lock);
    pollers.assign(s.pollers.begin(), s.pollers.end());
    s.waits++;
  }
  bool ready = false;
  for (auto& [id, p] : pollers) {
    if (Live(s.pollers, id) && p()) {
      ready = true;
      break;
    }
  }
  // The timers and descriptors after the pollers: a poller that flushed the
  // line or took its input has already said what it waits for now.
  std::vector<std::pair<int, std::function<int64_t()>>> timers;
  std::vector<int> reads, writes, urgents;
  {
    std::lock_guard<std::mutex> g(s.lock);
    timers.assign(s.timers.begin(), s.timers.end());
    reads = s.fds;
    writes = s.wfds;
    urgents = s.ufds;
  }
  // The earliest timer inside this wait shortens it.
  const int64_t now = ClockMs();
  int64_t wait = ms;
  bool timed = false;
  if (!ready) {
    for (auto& [id, t] : timers) {
      const int64_t due = t();
      if (due < 0) continue;
      timed = true;  // with the manual clock: no real sleep while a timer runs
      wait = std::min(wait, due > now ? due - now : 0);
    }
  }
  bool woken = false;  // by input before the time was up
  if (!ready && wait > 0 && !(timed && pcclock.manual)) woken = host::IdleSleep(reads, writes, urgents, static_cast<int>(wait));
  host::IdleClearWake();
  // With the manual clock a wait that input ended took no time.
  if (!ready && !woken && pcclock.manual) ClockAdvance(wait);
}

uint64_t IdleWaitCount() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().waits;
}

void IdleReset() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.fds.clear();
  s.wfds.clear();
  s.ufds.clear();
  s.pollers.clear();
  s.timers.clear();
  host::IdleClearWake();
}

}  // namespace pc

// The idle wait in the browser.  The program runs on the page's one thread,
// so a wait must give the browser its turn: it sleeps through the page
// (qbx_web_sleep, an Asyncify sleep) until the deadline, and every event the
// page takes (a key, the pointer, bytes or a close on the WebSocket) ends the
// sleep at once.  Descriptors are kept for the interface's sake only: the
// page has none to watch, its events are what wakes a wait.
#include <algorithm>
#include <map>
#include <vector>

#include "pc/clock.h"
#include "pc/host/idlefd.h"
#include "pc/host/web/webapi.h"
#include "pc/idle.h"

namespace pc {
namespace {

struct idlerec {
  std::vector<int> fds, wfds;
  std::map<int, std::function<bool()>> pollers;
  std::map<int, std::function<int64_t()>> timers;
  int nextid = 1;
  bool wake = false;
  uint64_t waits = 0;
};

idlerec idle;

void Add(std::vector<int>& v, int fd) {
  if (std::find(v.begin(), v.end(), fd) == v.end()) v.push_back(fd);
}

void Remove(std::vector<int>& v, int fd) { v.erase(std::remove(v.begin(), v.end(), fd), v.end()); }

}  // namespace

void IdleAddFd(int fd) { Add(idle.fds, fd); }
void IdleRemoveFd(int fd) { Remove(idle.fds, fd); }
void IdleAddWriteFd(int fd) { Add(idle.wfds, fd); }
void IdleRemoveWriteFd(int fd) { Remove(idle.wfds, fd); }

int IdleAddPoller(std::function<bool()> ready) {
  const int id = idle.nextid++;
  idle.pollers[id] = std::move(ready);
  return id;
}

void IdleRemovePoller(int id) { idle.pollers.erase(id); }

int IdleAddTimer(std::function<int64_t()> due) {
  const int id = idle.nextid++;
  idle.timers[id] = std::move(due);
  return id;
}

void IdleRemoveTimer(int id) { idle.timers.erase(id); }

void IdleWake() { idle.wake = true; }

void IdleWait(int ms) {
  idle.waits++;
  // Copies: a poller may add or remove sources.
  std::vector<std::function<bool()>> pollers;
  std::vector<std::function<int64_t()>> timers;
  for (auto& [id, p] : idle.pollers) pollers.push_back(p);
  for (auto& [id, t] : idle.timers) timers.push_back(t);
  bool ready = std::exchange(idle.wake, false);
  for (auto& p : pollers) {
    if (ready) break;
    ready = p();
  }
  const int64_t now = ClockMs();
  int64_t wait = ms;
  bool timed = false;
  if (!ready) {
    for (auto& t : timers) {
      const int64_t due = t();
      if (due < 0) continue;
      timed = true;
      wait = std::min(wait, due > now ? due - now : 0);
    }
  }
  bool woken = false;
  if (!ready && wait > 0 && !(timed && pcclock.manual)) woken = qbx_web_sleep(static_cast<int>(wait)) != 0;
  if (!ready && !woken && pcclock.manual) ClockAdvance(wait);
}

uint64_t IdleWaitCount() { return idle.waits; }

void IdleReset() {
  idle.fds.clear();
  idle.wfds.clear();
  idle.pollers.clear();
  idle.timers.clear();
  idle.wake = false;
}

}  // namespace pc

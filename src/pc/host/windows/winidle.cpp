// The idle wait on Windows (pc/idle.h, pc/host/idlefd.h): the sockets of the
// line in one WSAPoll, with a loopback datagram socket of our own that
// IdleWake (any thread) sends a byte to.  A "descriptor" here is a socket
// (Windows' handles keep their meaning in 32 bits, so an int holds one).
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "pc/clock.h"
#include "pc/host/idlefd.h"
#include "pc/host/windows/winsock.h"
#include "pc/idle.h"

namespace pc {
namespace {

struct idlerec {
  std::mutex lock;
  std::vector<int> fds;
  std::vector<int> wfds;
  std::map<int, std::function<bool()>> pollers;
  std::map<int, std::function<int64_t()>> timers;
  int nextid = 1;
  SOCKET wake = INVALID_SOCKET;  // bound to 127.0.0.1 and connected to itself
  bool waketried = false;
  uint64_t waits = 0;
};

idlerec& state() {
  static idlerec s;
  return s;
}

SOCKET WakeSocket() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.waketried) {
    s.waketried = true;
    if (host::SocketsStart()) {
      SOCKET w = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      int len = sizeof a;
      if (w != INVALID_SOCKET && bind(w, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          getsockname(w, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
          connect(w, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        u_long on = 1;
        ioctlsocket(w, FIONBIO, &on);
        s.wake = w;
      } else if (w != INVALID_SOCKET) {
        closesocket(w);
      }
    }
  }
  return s.wake;
}

void Add(std::vector<int>& v, int fd) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (std::find(v.begin(), v.end(), fd) == v.end()) v.push_back(fd);
}

void Remove(std::vector<int>& v, int fd) {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  v.erase(std::remove(v.begin(), v.end(), fd), v.end());
}

}  // namespace

void IdleAddFd(int fd) { Add(state().fds, fd); }
void IdleRemoveFd(int fd) { Remove(state().fds, fd); }
void IdleAddWriteFd(int fd) { Add(state().wfds, fd); }
void IdleRemoveWriteFd(int fd) { Remove(state().wfds, fd); }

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
  SOCKET w = WakeSocket();
  if (w == INVALID_SOCKET) return;
  char one = 1;
  send(w, &one, 1, 0);
}

void IdleWait(int ms) {
  SOCKET w = WakeSocket();
  std::vector<WSAPOLLFD> pfds;
  std::vector<std::function<bool()>> pollers;
  std::vector<std::function<int64_t()>> timers;
  {
    idlerec& s = state();
    std::lock_guard<std::mutex> g(s.lock);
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
  // The sockets after the pollers: a poller that flushed the line or took
  // its input has already said what it waits for now.
  {
    idlerec& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (int fd : s.fds) pfds.push_back(WSAPOLLFD{static_cast<SOCKET>(fd), POLLRDNORM, 0});
    for (int fd : s.wfds) pfds.push_back(WSAPOLLFD{static_cast<SOCKET>(fd), POLLWRNORM, 0});
  }
  if (w != INVALID_SOCKET) pfds.push_back(WSAPOLLFD{w, POLLRDNORM, 0});
  int64_t now = ClockMs(), wait = ms;
  bool timed = false;
  if (!ready) {
    for (auto& t : timers) {
      int64_t due = t();
      if (due < 0) continue;
      int64_t left = due > now ? due - now : 0;
      timed = true;  // with the manual clock: no real sleep while a timer runs
      if (left < wait) wait = left;
    }
  }
  bool woken = false;
  if (!ready && wait > 0 && !(timed && pcclock.manual)) {
    if (pfds.empty()) {
      Sleep(static_cast<DWORD>(wait));
    } else {
      int r = WSAPoll(pfds.data(), static_cast<ULONG>(pfds.size()), static_cast<INT>(wait));
      woken = r > 0;
      if (r < 0) Sleep(static_cast<DWORD>(std::min<int64_t>(wait, 1000)));  // a socket gone meanwhile
    }
  }
  if (w != INVALID_SOCKET) {
    char buf[64];
    while (recv(w, buf, sizeof buf, 0) > 0) {
    }
  }
  if (!ready && !woken && pcclock.manual) ClockAdvance(wait);
}

uint64_t IdleWaitCount() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.waits;
}

void IdleReset() {
  idlerec& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.fds.clear();
  s.wfds.clear();
  s.pollers.clear();
  s.timers.clear();
}

}  // namespace pc

// The idle wait's sleep on Windows (pc/host/hostidle.h): the sockets of the
// line in one WSAPoll, with a loopback datagram socket of our own that
// IdleWake (any thread) sends a byte to.  A "descriptor" here is a socket
// (Windows' handles keep their meaning in 32 bits, so an int holds one).
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <mutex>

#include "pc/host/hostidle.h"
#include "pc/host/windows/winsock.h"
#include "pc/idle.h"

namespace pc {
namespace {

struct idlewakerec {
  std::mutex lock;
  SOCKET wake = INVALID_SOCKET;  // bound to 127.0.0.1 and connected to itself
  bool waketried = false;
};

SOCKET WakeSocket() {
  static idlewakerec s;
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

}  // namespace

void IdleWake() {
  SOCKET w = WakeSocket();
  if (w == INVALID_SOCKET) return;
  char one = 1;
  send(w, &one, 1, 0);
}

namespace host {

bool IdleSleep(const std::vector<int>& reads, const std::vector<int>& writes, const std::vector<int>& urgents,
               int ms) {
  std::vector<WSAPOLLFD> pfds;
  for (int fd : reads) pfds.push_back(WSAPOLLFD{static_cast<SOCKET>(fd), POLLRDNORM, 0});
  for (int fd : writes) pfds.push_back(WSAPOLLFD{static_cast<SOCKET>(fd), POLLWRNORM, 0});
  // (WSAPoll shows urgent data as POLLRDBAND; it takes no POLLPRI.)
  for (int fd : urgents) pfds.push_back(WSAPOLLFD{static_cast<SOCKET>(fd), POLLRDBAND, 0});
  SOCKET w = WakeSocket();
  if (w != INVALID_SOCKET) pfds.push_back(WSAPOLLFD{w, POLLRDNORM, 0});
  if (pfds.empty()) {
    Sleep(static_cast<DWORD>(ms));
    return false;
  }
  int r = WSAPoll(pfds.data(), static_cast<ULONG>(pfds.size()), static_cast<INT>(ms));
  if (r < 0) Sleep(static_cast<DWORD>(std::min(ms, 1000)));  // a socket gone meanwhile
  return r > 0;
}

void IdleClearWake() {
  SOCKET w = WakeSocket();
  if (w == INVALID_SOCKET) return;
  char buf[64];
  while (recv(w, buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace host
}  // namespace pc

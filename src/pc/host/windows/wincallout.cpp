// Calling out on Windows (pc/host/callout.h): the lookup on the shared
// resolver thread and a non-blocking connect, both within the one bounded
// wait of pc/callwait.h, so the hot keys act while a call is made.  (No
// reserved local port: Windows gives none to a program, and RLogin is not
// in the Windows terminal.)
#include "pc/host/callout.h"

#include "pc/host/windows/winsock.h"

#include <windows.h>

#include "pc/clock.h"
#include "pc/host/idlefd.h"
#include "pc/host/windows/wintext.h"

namespace pc::host {
namespace {

std::string Seconds(int64_t ms) { return std::to_string(ms / 1000) + " seconds"; }

std::string Lookup(const std::string& host, const std::string& service, int flags, std::vector<resolvedaddrrec>& out) {
  if (!SocketsStart()) return "Windows sockets cannot be started";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return Win32Text(static_cast<DWORD>(rc));
  for (addrinfo* a = res; a; a = a->ai_next) {
    resolvedaddrrec r;
    r.family = a->ai_family;
    r.socktype = a->ai_socktype;
    r.protocol = a->ai_protocol;
    const auto* bytes = reinterpret_cast<const uint8_t*>(a->ai_addr);
    r.addr.assign(bytes, bytes + a->ai_addrlen);
    out.push_back(std::move(r));
  }
  freeaddrinfo(res);
  return std::string();
}

}  // namespace

std::string HostResolve(const std::string& host, const std::string& service, std::vector<resolvedaddrrec>& out) {
  return Lookup(host, service, 0, out);
}

int CallWaitFd(int fd, short events, int64_t deadline) {
  const bool read = (events & POLLIN) != 0, write = (events & POLLOUT) != 0;
  if (read) IdleAddFd(fd);
  if (write) IdleAddWriteFd(fd);
  const short want = static_cast<short>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
  const int w = CallWaitFor(
      [fd, want] {
        WSAPOLLFD p{static_cast<SOCKET>(fd), want, 0};
        return WSAPoll(&p, 1, 0) > 0 && p.revents != 0;  // a hang-up or error is an answer too
      },
      deadline);
  if (read) IdleRemoveFd(fd);
  if (write) IdleRemoveWriteFd(fd);
  return w;
}

int CallConnect(const std::string& host, int port, bool reserved, std::string& err) {
  (void)reserved;
  const std::string service = std::to_string(port);
  const std::string where = host + ":" + service;
  const int64_t deadline = ClockMs() + callwait.stepms;
  std::vector<resolvedaddrrec> addrs;
  int w = CALL_READY;
  err.clear();
  if (!SocketsStart()) {
    err = "Windows sockets cannot be started: " + SocketErrorText();
    return -1;
  }
  if (callwait.resolve || !Lookup(host, service, AI_NUMERICHOST, addrs).empty())
    w = CallResolve(host, service, callwait.resolve ? callwait.resolve : resolverfn(HostResolve), deadline, addrs, err);
  if (w == CALL_GIVENUP) {
    err = "the call to " + where + " was given up";
    return -1;
  }
  if (w == CALL_TIMEOUT) {
    err = "cannot resolve " + host + ": no answer within " + Seconds(callwait.stepms);
    return -1;
  }
  if (!err.empty()) {
    err = "cannot resolve " + host + ": " + err;
    return -1;
  }
  err = "cannot connect to " + where + ": the name stands for no address";
  for (const resolvedaddrrec& a : addrs) {
    SOCKET s = WSASocketW(a.family, a.socktype, a.protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      err = "cannot connect to " + where + ": " + SocketErrorText();
      continue;
    }
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    int c = connect(s, reinterpret_cast<const sockaddr*>(a.addr.data()), static_cast<int>(a.addr.size()));
    DWORD why = c == 0 ? 0 : static_cast<DWORD>(WSAGetLastError());
    if (c != 0 && why == WSAEWOULDBLOCK) {
      // One deadline for every address: the call as a whole is bounded.
      w = CallWaitFd(static_cast<int>(s), POLLOUT, deadline);
      if (w != CALL_READY) {
        closesocket(s);
        err = w == CALL_GIVENUP ? "the call to " + where + " was given up"
                                : "no answer from " + where + " within " + Seconds(callwait.stepms);
        return -1;
      }
      int soerr = 0;
      int len = sizeof soerr;
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
      why = static_cast<DWORD>(soerr);
    }
    if (why == 0) {
      err.clear();
      return static_cast<int>(s);
    }
    err = "cannot connect to " + where + ": " + Win32Text(why);
    closesocket(s);
  }
  return -1;
}

void SocketClose(int fd) {
  if (fd >= 0) closesocket(static_cast<SOCKET>(fd));
}

}  // namespace pc::host

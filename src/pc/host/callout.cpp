// Calling out (pc/host/callout.h), the same on every host: the lookup, the
// addresses tried in turn and every wait of the call inside one bound; the
// sockets themselves are the host's (pc/host/callsocket.h).
#include "pc/host/callout.h"

#ifdef _WIN32
#include "pc/host/windows/winsock.h"  // getaddrinfo
#else
#include <netdb.h>
#endif

#include "pc/clock.h"
#include "pc/host/callsocket.h"
#include "pc/host/idlefd.h"

namespace pc::host {
namespace {

constexpr int RESERVED_HIGH = 1023;  // the first reserved port tried, as rcmd(3) takes them

std::string Seconds(int64_t ms) { return std::to_string(ms / 1000) + " seconds"; }

// getaddrinfo of host:service (with numeric, only an address written as
// numbers, without asking anyone): "" with the addresses added to out, else
// why not.
std::string SocketLookup(const std::string& host, const std::string& service, bool numeric,
                         std::vector<resolvedaddrrec>& out) {
  const std::string unusable = SocketsUsable();
  if (!unusable.empty()) return unusable;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = numeric ? AI_NUMERICHOST : 0;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return LookupErrorText(rc);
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

std::string HostResolve(const std::string& host, const std::string& service,
                        std::vector<resolvedaddrrec>& out) {
  return SocketLookup(host, service, false, out);
}

int CallWaitFd(int fd, short events, int64_t deadline) {
  const bool read = (events & POLLIN) != 0, write = (events & POLLOUT) != 0;
  if (read) IdleAddFd(fd);
  if (write) IdleAddWriteFd(fd);
  const int w = CallWaitFor([fd, events] { return SocketReady(fd, events); }, deadline);
  if (read) IdleRemoveFd(fd);
  if (write) IdleRemoveWriteFd(fd);
  return w;
}

int CallConnect(const std::string& host, int port, bool reserved, std::string& err) {
  const std::string service = std::to_string(port);
  const std::string where = host + ":" + service;
  const int64_t deadline = ClockMs() + callwait.stepms;
  std::vector<resolvedaddrrec> addrs;
  int w = CALL_READY;
  err = SocketsUsable();
  if (!err.empty()) return -1;
  // An address written as numbers needs no lookup (and no thread); a name is
  // looked up on a thread of its own, bounded as the rest of the call.
  if (callwait.resolve || !SocketLookup(host, service, true, addrs).empty())
    w = CallResolve(host, service, callwait.resolve ? callwait.resolve : resolverfn(HostResolve), deadline,
                    addrs, err);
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
  int nextreserved = reserved ? RESERVED_HIGH : 0;
  for (const resolvedaddrrec& a : addrs) {
    bool pending = false;
    std::string why;
    const int fd = ConnectStart(a, nextreserved, pending, why);
    if (fd < 0) {
      err = "cannot connect to " + where + ": " + why;
      continue;
    }
    if (pending) {
      // One deadline for every address: the call as a whole is bounded.
      w = CallWaitFd(fd, POLLOUT, deadline);
      if (w != CALL_READY) {
        SocketClose(fd);
        err = w == CALL_GIVENUP ? "the call to " + where + " was given up"
                                : "no answer from " + where + " within " + Seconds(callwait.stepms);
        return -1;
      }
      why = ConnectResult(fd);
    }
    if (why.empty()) {
      err.clear();
      return fd;
    }
    err = "cannot connect to " + where + ": " + why;
    SocketClose(fd);
  }
  return -1;
}

}  // namespace pc::host

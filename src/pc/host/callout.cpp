#include "pc/host/callout.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/clock.h"
#include "pc/host/idlefd.h"

namespace pc::host {
namespace {

constexpr int RESERVED_HIGH = 1023, RESERVED_LOW = 512;  // as rcmd(3) takes them

// A local port below 1024 for the socket, when the program may take one.
// False when it may not (or none is free): the system then picks one.
bool BindReserved(int fd, int family, int& next) {
  for (; next >= RESERVED_LOW; next--) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_any;
      a->sin6_port = htons(static_cast<uint16_t>(next));
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_ANY);
      a->sin_port = htons(static_cast<uint16_t>(next));
      len = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0) {
      next--;
      return true;
    }
    if (errno == EACCES || errno == EPERM) {
      next = 0;  // not allowed: no use trying the others
      return false;
    }
  }
  return false;
}

std::string Seconds(int64_t ms) { return std::to_string(ms / 1000) + " seconds"; }

}  // namespace

namespace {

std::string Lookup(const std::string& host, const std::string& service, int flags, std::vector<resolvedaddrrec>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return gai_strerror(rc);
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
  const int w = CallWaitFor(
      [fd, events] {
        pollfd p{fd, events, 0};
        return poll(&p, 1, 0) > 0 && p.revents != 0;  // a hang-up or error is an answer too
      },
      deadline);
  if (read) IdleRemoveFd(fd);
  if (write) IdleRemoveWriteFd(fd);
  return w;
}

int CallConnect(const std::string& host, int port, bool reserved, std::string& err) {
  const std::string service = std::to_string(port);
  const std::string where = host + ":" + service;
  const int64_t deadline = ClockMs() + callwait.stepms;
  std::vector<resolvedaddrrec> addrs;
  // An address written as numbers needs no lookup (and no thread); a name is
  // looked up on a thread of its own, bounded as the rest of the call.
  int w = CALL_READY;
  err.clear();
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
  int nextreserved = reserved ? RESERVED_HIGH : 0;
  for (const resolvedaddrrec& a : addrs) {
    int fd = socket(a.family, a.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol);
    if (fd < 0) {
      err = "cannot connect to " + where + ": " + std::strerror(errno);
      continue;
    }
    if (nextreserved > 0) BindReserved(fd, a.family, nextreserved);
    int c = connect(fd, reinterpret_cast<const sockaddr*>(a.addr.data()), static_cast<socklen_t>(a.addr.size()));
    if (c != 0 && errno == EINPROGRESS) {
      // One deadline for every address: the call as a whole is bounded.
      w = CallWaitFd(fd, POLLOUT, deadline);
      if (w != CALL_READY) {
        close(fd);
        err = w == CALL_GIVENUP ? "the call to " + where + " was given up"
                                : "no answer from " + where + " within " + Seconds(callwait.stepms);
        return -1;
      }
      int soerr = 0;
      socklen_t len = sizeof soerr;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      c = soerr == 0 ? 0 : -1;
      errno = soerr;
    }
    if (c == 0) {
      err.clear();
      return fd;
    }
    err = "cannot connect to " + where + ": " + std::strerror(errno);
    close(fd);
  }
  return -1;
}

void SocketClose(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace pc::host

// The sockets of a call on Linux and in the web page (pc/host/callsocket.h).
#include "pc/host/callsocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/host/callout.h"

namespace pc::host {
namespace {

constexpr int RESERVED_LOW = 512;  // as rcmd(3) takes them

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

}  // namespace

std::string SocketsUsable() { return std::string(); }

std::string LookupErrorText(int rc) { return gai_strerror(rc); }

int ConnectStart(const resolvedaddrrec& a, int& nextreserved, bool& pending, std::string& why) {
  pending = false;
  int fd = socket(a.family, a.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  if (nextreserved > 0) BindReserved(fd, a.family, nextreserved);
  if (connect(fd, reinterpret_cast<const sockaddr*>(a.addr.data()), static_cast<socklen_t>(a.addr.size())) ==
      0)
    return fd;
  if (errno == EINPROGRESS) {
    pending = true;
    return fd;
  }
  why = std::strerror(errno);
  close(fd);
  return -1;
}

std::string ConnectResult(int fd) {
  int soerr = 0;
  socklen_t len = sizeof soerr;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
  return soerr == 0 ? std::string() : std::strerror(soerr);
}

bool SocketReady(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, 0) > 0 && p.revents != 0;  // a hang-up or error is an answer too
}

void SocketClose(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace pc::host

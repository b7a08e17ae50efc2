// Calling out for the remote endpoints: the address's parts, a connection
// that never blocks the program, and the bounded wait both logins use.
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "pc/clock.h"
#include "pc/host/remote/remote.h"
#include "pc/host/idlefd.h"
#include "pc/idle.h"

namespace pc::host {

remotelinerec remoteline;

namespace {

constexpr int RESERVED_HIGH = 1023, RESERVED_LOW = 512;  // as rcmd(3) takes them
constexpr int64_t WAIT_SLICE_MS = 1000;                  // a wait wakes at most once a second

bool HostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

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

void WipeSecret(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

bool ParseRemoteAddr(const std::string& text, int defaultport, remoteaddrrec& addr, std::string& err) {
  err = "USER@HOST or USER@HOST:PORT, not \"" + text + "\"";
  addr = remoteaddrrec{};
  const size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 >= text.size()) return false;
  addr.user = text.substr(0, at);
  if (addr.user.size() > 64) return false;
  for (unsigned char c : addr.user)
    if (c < 0x20 || c > 0x7e) return false;  // a BBS user name may have blanks
  std::string rest = text.substr(at + 1), port;
  if (rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close < 2) return false;
    addr.host = rest.substr(1, close - 1);
    for (char c : addr.host)
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    rest.erase(0, close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    const size_t colon = rest.find(':');
    addr.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
    if (addr.host.empty() || addr.host.size() > 253) return false;
    for (char c : addr.host)
      if (!HostChar(c)) return false;
    if (colon != std::string::npos && port.empty()) return false;
  }
  addr.port = defaultport;
  if (!port.empty()) {
    if (port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    addr.port = std::stoi(port);
    if (addr.port < 1 || addr.port > 65535) return false;
  }
  err.clear();
  return true;
}

int RemoteWait(int fd, short events, int64_t deadline) {
  const bool read = (events & POLLIN) != 0, write = (events & POLLOUT) != 0;
  for (;;) {
    pollfd p{fd, events, 0};
    if (poll(&p, 1, 0) > 0 && p.revents != 0) return 1;  // a hang-up or error is an answer too
    if (remoteline.waitpass && !remoteline.waitpass()) return -1;
    const int64_t left = deadline - ClockMs();
    if (left <= 0) return 0;
    if (read) IdleAddFd(fd);
    if (write) IdleAddWriteFd(fd);
    IdleWait(static_cast<int>(std::min(left, WAIT_SLICE_MS)));
    if (read) IdleRemoveFd(fd);
    if (write) IdleRemoveWriteFd(fd);
  }
}

int RemoteConnect(const std::string& host, int port, bool reserved, std::string& err) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  const std::string where = host + ":" + service;
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    err = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  err = "cannot connect to " + where;
  int fd = -1;
  int nextreserved = reserved ? RESERVED_HIGH : 0;
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (nextreserved > 0) BindReserved(fd, a->ai_family, nextreserved);
    int c = connect(fd, a->ai_addr, a->ai_addrlen);
    if (c != 0 && errno == EINPROGRESS) {
      const int w = RemoteWait(fd, POLLOUT, ClockMs() + remoteline.stepms);
      if (w <= 0) {
        close(fd);
        freeaddrinfo(res);
        err = w < 0 ? "the call to " + where + " was given up"
                    : "no answer from " + where + " within " + std::to_string(remoteline.stepms / 1000) + " seconds";
        return -1;
      }
      int soerr = 0;
      socklen_t len = sizeof soerr;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      c = soerr == 0 ? 0 : -1;
      errno = soerr;
    }
    if (c != 0) {
      err = "cannot connect to " + where + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd >= 0) err.clear();
  return fd;
}

}  // namespace pc::host

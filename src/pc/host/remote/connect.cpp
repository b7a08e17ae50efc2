// The remote endpoints' host part on Linux (pc/host/remote/remote.h): a
// password overwritten before it is let go, and the socket's reads, writes
// and urgent data.  (The address's parts are remoteaddr.cpp's, the
// connection and its bounded wait the shared side's, pc/host/callout.h.)
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "pc/host/remote/remote.h"

namespace pc::host {

void WipeSecret(std::string& s) {
  // A plain clear would leave the characters in the buffer; explicit_bzero is not optimised away.
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

namespace {

bool UrgentWaiting(int fd) {
  pollfd p{fd, POLLPRI, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLPRI);
}

// Whether the next byte of the stream is the urgent mark.
bool AtMark(int fd) {
  int at = 0;
  return ioctl(fd, SIOCATMARK, &at) == 0 && at != 0;
}

}  // namespace

// The urgent byte stays in the stream as a hole that a read steps over, and
// a read that steps over it before SocketUrgentByte took it loses it for good
// (the kernel forgets the urgent data once a read has passed it): the peer's
// request is gone if it arrives between the caller's look for it and the read.
// So a read first looks at what is there (a look stops at the urgent mark and
// steps over the hole without forgetting it): at the mark with the urgent
// byte not yet taken it reads nothing now (the caller takes that byte first,
// at once, as the data behind it still wakes its wait), else it reads exactly
// what it looked at, which ends at the mark or before one that comes later.
long SocketRead(int fd, uint8_t* buf, size_t n) {
  for (;;) {
    ssize_t r = recv(fd, buf, n, MSG_DONTWAIT | MSG_PEEK);
    if (r > 0) {
      if (AtMark(fd) && UrgentWaiting(fd)) return 0;
      r = recv(fd, buf, static_cast<size_t>(r), MSG_DONTWAIT);
      if (r > 0) return static_cast<long>(r);
    }
    if (r == 0) return -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

long SocketWrite(int fd, const uint8_t* buf, size_t n) {
  for (;;) {
    const ssize_t w = send(fd, buf, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

bool SocketUrgentByte(int fd, uint8_t& b) {
  return UrgentWaiting(fd) && recv(fd, &b, 1, MSG_OOB | MSG_DONTWAIT) == 1;
}

}  // namespace pc::host

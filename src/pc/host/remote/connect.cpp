// The remote endpoints' host part on Linux (pc/host/remote/remote.h): a
// password overwritten before it is let go, and the socket's reads, writes
// and urgent data.  (The address's parts are remoteaddr.cpp's, the
// connection and its bounded wait the shared side's, pc/host/callout.h.)
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <cerrno>

#include "pc/host/remote/remote.h"

namespace pc::host {

void WipeSecret(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

long SocketRead(int fd, uint8_t* buf, size_t n) {
  for (;;) {
    const ssize_t r = recv(fd, buf, n, MSG_DONTWAIT);
    if (r > 0) return static_cast<long>(r);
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
  pollfd p{fd, POLLPRI, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLPRI)) return false;
  return recv(fd, &b, 1, MSG_OOB | MSG_DONTWAIT) == 1;
}

}  // namespace pc::host

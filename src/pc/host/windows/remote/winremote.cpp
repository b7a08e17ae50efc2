// The remote endpoints' host part on Windows (pc/host/remote/remote.h): the
// socket's reads, writes and urgent data through Winsock, and a secret's
// wiping.  ssh: (libssh.dll) and rlogin: are remote/ssh.cpp and
// remote/rlogin.cpp, the same as on Linux.
#include <windows.h>

#include <algorithm>

#include "pc/host/remote/remote.h"
#include "pc/host/windows/winsock.h"

namespace pc::host {

namespace {

constexpr size_t SOCKET_IO_MAX = 1 << 20;  // one call's bytes (Winsock counts in int)

}  // namespace

void WipeSecret(std::string& s) {
  if (!s.empty()) SecureZeroMemory(s.data(), s.size());
  s.clear();
}

long SocketRead(int fd, uint8_t* buf, size_t n) {
  const int r = recv(static_cast<SOCKET>(fd), reinterpret_cast<char*>(buf), static_cast<int>(std::min(n, SOCKET_IO_MAX)), 0);
  if (r > 0) return r;
  if (r == 0) return -1;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long SocketWrite(int fd, const uint8_t* buf, size_t n) {
  const int w =
      send(static_cast<SOCKET>(fd), reinterpret_cast<const char*>(buf), static_cast<int>(std::min(n, SOCKET_IO_MAX)), 0);
  if (w >= 0) return w;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// Winsock shows urgent data waiting as an exception of select's (the socket
// is not SO_OOBINLINE).
bool SocketUrgentByte(int fd, uint8_t& b) {
  const SOCKET s = static_cast<SOCKET>(fd);
  fd_set ex;
  FD_ZERO(&ex);
  FD_SET(s, &ex);
  timeval now{0, 0};
  if (select(0, nullptr, nullptr, &ex, &now) <= 0 || !FD_ISSET(s, &ex)) return false;
  char c = 0;
  if (recv(s, &c, 1, MSG_OOB) != 1) return false;
  b = static_cast<uint8_t>(c);
  return true;
}

}  // namespace pc::host

// The sockets of a call on Windows (pc/host/callsocket.h): Winsock, a
// non-blocking connect.  (No reserved local port, for RLogin either:
// Windows gives none to a program.)
#include <windows.h>

#include "pc/host/callout.h"
#include "pc/host/callsocket.h"
#include "pc/host/windows/winsock.h"
#include "pc/host/windows/wintext.h"

namespace pc::host {

std::string SocketsUsable() {
  if (SocketsStart()) return std::string();
  return "Windows sockets cannot be started: " + SocketErrorText();
}

std::string LookupErrorText(int rc) { return Win32Text(static_cast<DWORD>(rc)); }

int ConnectStart(const resolvedaddrrec& a, int& nextreserved, bool& pending, std::string& why) {
  nextreserved = 0;
  pending = false;
  SOCKET s = WSASocketW(a.family, a.socktype, a.protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    why = SocketErrorText();
    return -1;
  }
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  if (connect(s, reinterpret_cast<const sockaddr*>(a.addr.data()), static_cast<int>(a.addr.size())) == 0)
    return static_cast<int>(s);
  const DWORD err = static_cast<DWORD>(WSAGetLastError());
  if (err == WSAEWOULDBLOCK) {
    pending = true;
    return static_cast<int>(s);
  }
  why = Win32Text(err);
  closesocket(s);
  return -1;
}

std::string ConnectResult(int fd) {
  int soerr = 0;
  int len = sizeof soerr;
  getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
  return soerr == 0 ? std::string() : Win32Text(static_cast<DWORD>(soerr));
}

bool SocketReady(int fd, short events) {
  const short want =
      static_cast<short>(((events & POLLIN) ? POLLRDNORM : 0) | ((events & POLLOUT) ? POLLWRNORM : 0));
  WSAPOLLFD p{static_cast<SOCKET>(fd), want, 0};
  return WSAPoll(&p, 1, 0) > 0 && p.revents != 0;  // a hang-up or error is an answer too
}

void SocketClose(int fd) {
  if (fd >= 0) closesocket(static_cast<SOCKET>(fd));
}

}  // namespace pc::host

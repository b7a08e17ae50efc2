// What calling out (callout.cpp, the same on every host) asks of its host's
// sockets: callsocket.cpp on Linux and in the web page, windows/wincallout.cpp
// on Windows.  A socket is an int (on Windows a SOCKET, which keeps its
// meaning in 32 bits).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/callwait.h"

namespace pc::host {

// "" when the host's sockets can be used, else why not.
std::string SocketsUsable();

// What getaddrinfo's answer rc (not 0) means.
std::string LookupErrorText(int rc);

// A non-blocking stream socket for a with its connect begun: the socket, with
// pending set while the connect goes on; -1 with why when it failed at once
// (the socket closed).  nextreserved is the next local port below 1024 to
// take (RLogin), 0 for any port; set to 0 when the program may take none.
int ConnectStart(const resolvedaddrrec& a, int& nextreserved, bool& pending, std::string& why);

// How a pending connect ended, once the socket is writable: "" connected,
// else why not.
std::string ConnectResult(int fd);

// Whether fd is ready for events (POLLIN / POLLOUT) now; a hang-up or an
// error counts as ready.
bool SocketReady(int fd, short events);

}  // namespace pc::host

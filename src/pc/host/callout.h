// Calling out: a connection that never blocks the program, through the
// bounded wait of pc/callwait.h (the door's --line=tcp:, the terminal's tcp:,
// ssh: and rlogin:).  The call's rules are callout.cpp's, the same on every
// host; its sockets are the host's (pc/host/callsocket.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/callwait.h"

// POLLIN and POLLOUT, for CallWaitFd.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace pc::host {

// The host's own lookup (getaddrinfo), for CallResolve.
std::string HostResolve(const std::string& host, const std::string& service, std::vector<resolvedaddrrec>& out);

// Connects to host:port: the lookup and the connection to each of the
// host's addresses in turn, callwait.stepms in all.  With reserved, a local
// port below 1024 is taken when the program may (RLogin), else any.  The
// connected socket, or -1 with err saying what went wrong.
int CallConnect(const std::string& host, int port, bool reserved, std::string& err);

// Waits until fd is ready for events (POLLIN / POLLOUT; a hang-up or an
// error counts) or the deadline (PC clock, ms) passes, as CallWaitFor.
int CallWaitFd(int fd, short events, int64_t deadline);

// Closes a socket a call connected.
void SocketClose(int fd);

}  // namespace pc::host

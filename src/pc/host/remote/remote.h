// The line endpoints only the terminal has: ssh:USER@HOST[:PORT] (on libssh)
// and rlogin:USER@HOST[:PORT] (RFC 1282), the same on Linux and Windows.  They live in a library of
// their own that the terminal links and the door does not (the door takes
// the caller's line from the BBS; it never calls out).  What the terminal
// sets and is asked is in pc/remoteline.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host/callout.h"
#include "pc/host/line.h"
#include "pc/remoteline.h"

namespace pc::host {

// The endpoints from their --line text (what LineOpen calls).
std::unique_ptr<lineendpoint> OpenRloginLine(const std::string& endpoint, std::string& err);
std::unique_ptr<lineendpoint> OpenSshLine(const std::string& endpoint, std::string& err);

// Endpoints opened on an already connected socket (tests: a socket pair).
std::unique_ptr<lineendpoint> RloginOn(int fd, const remoteaddrrec& addr, std::string& err);
std::unique_ptr<lineendpoint> SshOn(int fd, const remoteaddrrec& addr, std::string& err);

// A connected socket (CallConnect's, non-blocking) as each host reads and
// writes it (remote/connect.cpp on Linux, windows/remote/winremote.cpp),
// so that a protocol over it is written once.
// Reads up to n bytes without waiting: the count, 0 when nothing is there
// now (or, where the host's reads could lose it, while the urgent byte at the
// head of the stream waits to be taken by SocketUrgentByte), -1 when the peer
// has gone (the end of the stream or an error).
long SocketRead(int fd, uint8_t* buf, size_t n);
// Writes up to n bytes without waiting (a peer that has gone is an error,
// never a signal): the count taken, 0 when the socket takes nothing now, -1
// when the peer has gone.
long SocketWrite(int fd, const uint8_t* buf, size_t n);
// The peer's urgent (out-of-band) byte, when one is waiting: read into b
// (it never reaches the stream SocketRead reads).  False when there is none.
bool SocketUrgentByte(int fd, uint8_t& b);

}  // namespace pc::host

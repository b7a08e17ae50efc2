// The line endpoints only the terminal has, on the Linux host: ssh:USER@HOST[:PORT]
// (on libssh) and rlogin:USER@HOST[:PORT] (RFC 1282).  They live in a library of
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

}  // namespace pc::host

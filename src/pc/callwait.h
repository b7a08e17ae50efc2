// Calling out: the one bounded wait of every call a program makes (the
// terminal's tcp:, ssh: and rlogin:, the door's --line=tcp:), and the name
// lookup before it.  A call waits at most callwait.stepms on the PC clock for
// each step (the lookup and the connection over all of a host's addresses
// together are one step), wakes at most once a second, and runs the
// program's waitpass on every pass (the terminal's hot keys), which may give
// the call up.  Each host connects in its own way (pc/host/callout.h on
// Linux); the waiting and the lookup's thread are the same everywhere.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

// One address a name stands for, as the host's socket calls take it.
struct resolvedaddrrec {
  int family = 0, socktype = 0, protocol = 0;
  std::vector<uint8_t> addr;  // the socket address's bytes
};

// Looks a host's name up (blocking): "" and the addresses, or what is wrong.
// It runs on a thread of its own and owns copies of what it is given, so a
// lookup still stuck after the caller gave up touches nothing that is gone.
using resolverfn =
    std::function<std::string(const std::string& host, const std::string& service, std::vector<resolvedaddrrec>& out)>;

constexpr int64_t CALL_STEP_MS = 30000;  // the longest wait for one step of a call
constexpr int64_t CALL_SLICE_MS = 1000;  // a call's wait wakes at most once a second

struct callwaitrec {
  // Run on every pass of a wait; false when the caller gave the call up.
  std::function<bool()> waitpass;
  int64_t stepms = CALL_STEP_MS;
  // The lookup; empty: the host's own (tests put in one that never answers).
  resolverfn resolve;
};
extern callwaitrec callwait;

// What a wait came to.
constexpr int CALL_READY = 1, CALL_TIMEOUT = 0, CALL_GIVENUP = -1;

// Waits until ready() answers true or the deadline (PC clock, ms) passes,
// running waitpass on the way; between passes the idle wait sleeps (at most
// CALL_SLICE_MS) until whatever the caller registered with it ends it.
int CallWaitFor(const std::function<bool()>& ready, int64_t deadline);

// Looks host up on a thread of its own through resolve (the host's own when
// empty), waiting as CallWaitFor does.  CALL_READY with out filled (err
// empty: found; err set: the lookup failed), CALL_TIMEOUT or CALL_GIVENUP.
int CallResolve(const std::string& host, const std::string& service, const resolverfn& resolve, int64_t deadline,
                std::vector<resolvedaddrrec>& out, std::string& err);

}  // namespace pc

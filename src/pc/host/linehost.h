// What the buffered line (line.cpp, the same on every host) asks of its
// host besides the clock it paces its writes by (MonotonicUs, hostclock.h):
// the signals a line brings with it, and a few looks at an endpoint's
// descriptor (on Linux a file descriptor, linefd.cpp; on Windows a socket,
// windows/linesocket.cpp).
#pragma once
#include <cstdint>

namespace pc::host {

// While a line is open: a hang-up signal from the BBS (SIGHUP) is noted,
// not fatal, and a write to a closed connection (SIGPIPE) is an error, not
// the end of the program.  Close gives the dispositions back.
void LineSignalsOpen();
void LineSignalsClose();
// Whether a hang-up was signalled since the last clear.
bool LineHangupSignalled();
void LineHangupClear();
// Whether the peer has hung up behind the input still waiting on fd.
bool LineHungUpBehind(int fd);
// Waits up to ms for fd to take more output; false when there is no
// descriptor to wait on.
bool LineWaitWritable(int fd, int ms);
// Ends the connection on fd both ways (an inherited one too).
void LineShutdown(int fd);

}  // namespace pc::host

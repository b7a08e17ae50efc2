// Host side of the lock that processes sharing files take around reading and
// replacing them, and the pause points a test can hold a process at.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace pc::host {

// Opens the lock file at path for locking, creating it when missing with the
// given mode (no execute bits) and, where the process may, the given group.
// A link or anything but a regular file there is refused (see hostfs.h).
// Returns the descriptor, or -1 with dosrc set to the DOS error.
int LockOpen(const std::string& path, unsigned mode, long gid, int& dosrc);

// Takes an open-file-description lock on the len bytes of fd from start
// (exclusive or shared).  When another description holds a lock there that
// this one conflicts with, onwait runs once (may be empty) and the wait lasts
// at most timeoutms (0: no wait).  0 when taken, 1 on time-out, else the DOS
// error.  The lock goes with the last descriptor of the description, and
// with the process, whatever way it ends.
int LockTake(int fd, bool exclusive, long start, long len, int timeoutms, const std::function<void()>& onwait);
// The same on the whole file.
inline int LockTake(int fd, bool exclusive, int timeoutms, const std::function<void()>& onwait) {
  return LockTake(fd, exclusive, 0, 0, timeoutms, onwait);
}

// Lets go of this description's lock on the len bytes of fd from start
// (its locks elsewhere in the file stay).
void LockRelease(int fd, long start, long len);

// The bytes among the count bytes from start on which another description
// holds a lock (of either kind) now, in order.  0 or the DOS error.
int LockHeld(int fd, long start, long count, std::vector<long>& held);

// Lets the lock go and closes fd.
void LockClose(int fd);

// The mode and group of the first of paths that exists (mode 0666 less the
// umask and group -1 when none does).
void ModeOfFirst(const std::vector<std::string>& paths, unsigned& mode, long& gid);

// The two test hooks below read the environment only in a build with the
// CMake option QBX_TEST_HOOKS (./run-tests); otherwise they do nothing.
//
// A pause point for tests.  When the environment names a socket in
// QBX_TEST_PAUSE, the process connects to it, sends the point's name and a
// line end, and waits (at most five minutes) for one byte back; without the
// variable, or when nothing listens there, it goes on at once.
void PausePoint(const char* name);

// The bound of a lock wait, in seconds: dflt, unless the environment gives
// QBX_TEST_LOCKWAIT (a whole number of seconds, 1 to 86400).  A test that
// steps other processes through their saves while one of them waits sets it,
// so that the wait cannot run out however slowly the machine runs the steps.
int LockWaitSeconds(int dflt);
// Whether the program was built with the hooks.
constexpr bool TEST_HOOKS =
#ifdef QBX_TEST_HOOKS
    true;
#else
    false;
#endif

}  // namespace pc::host

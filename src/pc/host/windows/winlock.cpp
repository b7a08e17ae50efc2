// Locks on shared files on Windows (pc/host/hostlock.h): LockFileEx on the
// descriptor's handle.  Windows' locks belong to the handle and go with it
// and with the process.  A wait for another holder looks again every tenth
// of a second (Windows offers no bounded blocking wait on a file lock).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "pc/host/hostfs.h"
#include "pc/host/hostlock.h"

namespace pc::host {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Windows locks a range, not "to the end": a whole-file lock is a range
// that no file reaches.
void Range(long start, long len, OVERLAPPED& ov, DWORD& lo, DWORD& hi) {
  ov = OVERLAPPED{};
  ov.Offset = static_cast<DWORD>(start);
  lo = len > 0 ? static_cast<DWORD>(len) : MAXDWORD;
  hi = len > 0 ? 0 : MAXDWORD;
}

bool TryLock(HANDLE h, bool exclusive, long start, long len) {
  OVERLAPPED ov;
  DWORD lo, hi;
  Range(start, len, ov, lo, hi);
  return LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0, lo, hi,
                    &ov) != 0;
}

void Unlock(HANDLE h, long start, long len) {
  OVERLAPPED ov;
  DWORD lo, hi;
  Range(start, len, ov, lo, hi);
  UnlockFileEx(h, 0, lo, hi, &ov);
}

}  // namespace

int LockOpen(const std::string& path, unsigned mode, long gid, int& dosrc) {
  (void)mode;
  (void)gid;
  int fd = OpenRegular(path, _O_RDWR | _O_CREAT, linkrule::never, dosrc);
  return fd;
}

int LockTake(int fd, bool exclusive, long start, long len, int timeoutms,
             const std::function<void()>& onwait) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return 6;
  if (TryLock(h, exclusive, start, len)) return 0;
  if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return 5;
  if (onwait) onwait();
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutms > 0 ? timeoutms : 0);
  while (GetTickCount64() < until) {
    Sleep(100);
    if (TryLock(h, exclusive, start, len)) return 0;
  }
  return 1;
}

void LockRelease(int fd, long start, long len) {
  HANDLE h = HandleOf(fd);
  if (h != INVALID_HANDLE_VALUE) Unlock(h, start, len);
}

int LockHeld(int fd, long start, long count, std::vector<long>& held) {
  held.clear();
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return 6;
  for (long b = start; b < start + count; b++) {
    if (TryLock(h, false, b, 1))
      Unlock(h, b, 1);
    else
      held.push_back(b);
  }
  return 0;
}

void LockClose(int fd) {
  if (fd >= 0) _close(fd);  // the handle's locks go with it
}

void ModeOfFirst(const std::vector<std::string>& paths, unsigned& mode, long& gid) {
  (void)paths;
  mode = 0666;  // Windows files carry no such mode
  gid = -1;
}

void PausePoint(const char* name) { (void)name; }

int LockWaitSeconds(int dflt) {
  if (!TEST_HOOKS) return dflt;
  const char* v = std::getenv("QBX_TEST_LOCKWAIT");
  if (!v || !*v) return dflt;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (*end == 0 && n >= 1 && n <= 86400) ? static_cast<int>(n) : dflt;
}

}  // namespace pc::host

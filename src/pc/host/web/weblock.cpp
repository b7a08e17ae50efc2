// File locks in the browser.  One page at a time owns the terminal's storage
// (the page takes a Web Lock before the program starts, and a second tab is
// told the terminal is open in another), and the page runs one program on
// one thread: nothing else can hold a lock, so every lock is granted at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pc/host/hostfs.h"
#include "pc/host/hostlock.h"

namespace pc::host {

void ModeOfFirst(const std::vector<std::string>& paths, unsigned& mode, long& gid) {
  (void)paths;
  mode = 0644;
  gid = -1;
}

int LockOpen(const std::string& path, unsigned mode, long gid, int& dosrc) {
  (void)gid;
  dosrc = 0;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode & 0666));
  if (fd < 0) dosrc = DosErrorOf(errno, 5);
  return fd;
}

int LockTake(int fd, bool exclusive, long start, long len, int timeoutms, const std::function<void()>& onwait) {
  (void)fd, (void)exclusive, (void)start, (void)len, (void)timeoutms, (void)onwait;
  return 0;
}

int LockHeld(int fd, long start, long count, std::vector<long>& held) {
  (void)fd, (void)start, (void)count;
  held.clear();
  return 0;
}

void LockClose(int fd) {
  if (fd >= 0) close(fd);
}

void PausePoint(const char* name) { (void)name; }

int LockWaitSeconds(int dflt) { return dflt; }

}  // namespace pc::host

// A caller's line handed over by the BBS as a descriptor number in its drop
// file.  The number is outside input like the rest of the file: it is taken
// only when that descriptor was already open when the program started (not
// one the program opened itself, such as the console log) and is of the kind
// the drop file claims, a socket for a telnet call or a terminal for a serial one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "pc/host/console.h"
#include "pc/host/line.h"

namespace pc::host {
namespace {

// Why a socket is not a caller's connection: one that listens for callers
// (the BBS's own, left open by mistake) or carries datagrams, or one that is
// not connected, would end the call at its first read.
std::string NotACallersSocket(int fd) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
    return "that descriptor is not a stream socket";
  len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0)
    return "that descriptor is a socket listening for callers, not a caller's connection";
  sockaddr_storage peer{};
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
    return "that socket is not connected to a caller";
  return std::string();
}

// True when fd is the terminal the tty console draws on and reads: the caller
// and the sysop cannot share one terminal (its keys would go to either side).
bool ConsolesTerminal(int fd) {
  struct stat line {}, con {};
  return console.ttyfd >= 0 && fstat(fd, &line) == 0 && fstat(console.ttyfd, &con) == 0 && S_ISCHR(line.st_mode) &&
         S_ISCHR(con.st_mode) && line.st_rdev == con.st_rdev;
}

// What each descriptor open at start was: a number the program closed and
// opened again for something of its own is not what the BBS handed over.
struct fdid {
  long fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};
struct inheritrec {
  bool noted = false;
  std::vector<fdid> fds;  // the descriptors open at start, in no order
};

// Notes fd when it is open.
void NoteFd(inheritrec& r, long fd) {
  struct stat st {};
  if (fstat(static_cast<int>(fd), &st) == 0) r.fds.push_back(fdid{fd, st.st_dev, st.st_ino});
}

const fdid* NotedFd(const inheritrec& r, long fd) {
  for (const fdid& d : r.fds)
    if (d.fd == fd) return &d;
  return nullptr;
}
inheritrec& inherited() {
  static inheritrec r;
  return r;
}

}  // namespace

void NoteInheritedFds() {
  inheritrec& r = inherited();
  r.fds.clear();
  // The kernel's list of what is open, rather than a question for every
  // number that might be; without /proc, every number below the limit.
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != 0 || fd < 0 || fd == own) continue;
      NoteFd(r, fd);
    }
    closedir(d);
  } else {
    rlimit lim {};
    const long most = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                          ? static_cast<long>(std::min<rlim_t>(lim.rlim_cur, 1 << 20))
                          : 4096;
    for (long fd = 0; fd < most; fd++) NoteFd(r, fd);
  }
  r.noted = true;
}

std::string InheritedLineCheck(long fd, inheritedkind kind) {
  const inheritrec& r = inherited();
  if (fd < 0 || fd > INT_MAX) return "that is no descriptor number";
  const fdid* d = r.noted ? NotedFd(r, fd) : nullptr;
  if (d == nullptr) return "no such descriptor was open when the door started";
  struct stat st {};
  if (fstat(static_cast<int>(fd), &st) != 0) return "that descriptor is no longer open";
  if (st.st_dev != d->dev || st.st_ino != d->ino) return "no such descriptor was open when the door started";
  if (kind == inheritedkind::socket && !S_ISSOCK(st.st_mode)) return "that descriptor is not a socket";
  if (kind == inheritedkind::socket) return NotACallersSocket(static_cast<int>(fd));
  if (kind == inheritedkind::terminal && !isatty(static_cast<int>(fd))) return "that descriptor is not a terminal";
  if (kind == inheritedkind::terminal && ConsolesTerminal(static_cast<int>(fd)))
    return "that terminal is the console's own (start the door with --console=none)";
  return std::string();
}

std::string LineOpenInherited(long fd, inheritedkind kind, bool telnet) {
  std::string err = InheritedLineCheck(fd, kind);
  if (!err.empty()) return err;
  std::unique_ptr<lineendpoint> ep = OpenEndpoint("fd:" + std::to_string(fd), err);
  if (!ep) return err;
  // The BBS negotiated with the caller's client before it handed the socket
  // over: binary is taken as agreed both ways.
  if (telnet) ep = TelnetFraming(std::move(ep), true);
  LineAttach(std::move(ep));
  lineoptions.endpoint = "fd:" + std::to_string(fd);
  return std::string();
}

}  // namespace pc::host

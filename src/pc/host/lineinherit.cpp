// A caller's line handed over by the BBS as a descriptor number in its drop
// file.  The number is outside input like the rest of the file: it is taken
// only when that descriptor was already open when the program started (not
// one the program opened itself, such as the console log) and is of the kind
// the drop file claims, a socket for a telnet call or a terminal for a serial one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Descriptors looked at when the program starts; a handle beyond them is refused.
constexpr long INHERIT_FDS = 4096;

// What each descriptor was at start: a number the program closed and opened
// again for something of its own is not what the BBS handed over.
struct fdid {
  bool open = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
struct inheritrec {
  bool noted = false;
  std::vector<fdid> fds;  // INHERIT_FDS entries once noted
};
inheritrec& inherited() {
  static inheritrec r;
  return r;
}

}  // namespace

void NoteInheritedFds() {
  inheritrec& r = inherited();
  r.fds.assign(INHERIT_FDS, fdid{});
  for (long fd = 0; fd < INHERIT_FDS; fd++) {
    struct stat st {};
    fdid& d = r.fds[static_cast<size_t>(fd)];
    if (fcntl(static_cast<int>(fd), F_GETFD) < 0 || fstat(static_cast<int>(fd), &st) != 0) continue;
    d.open = true;
    d.dev = st.st_dev;
    d.ino = st.st_ino;
  }
  r.noted = true;
}

std::string InheritedLineCheck(long fd, inheritedkind kind) {
  const inheritrec& r = inherited();
  if (fd < 0 || fd >= INHERIT_FDS) return "that is no descriptor number";
  if (!r.noted || !r.fds[static_cast<size_t>(fd)].open) return "no such descriptor was open when the door started";
  struct stat st {};
  if (fstat(static_cast<int>(fd), &st) != 0) return "that descriptor is no longer open";
  const fdid& d = r.fds[static_cast<size_t>(fd)];
  if (st.st_dev != d.dev || st.st_ino != d.ino) return "no such descriptor was open when the door started";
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
  return std::string();
}

}  // namespace pc::host

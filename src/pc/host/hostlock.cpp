#include "pc/host/hostlock.h"

#include "pc/host/hostfs.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pc::host {
namespace {

void NoteTick(int) {}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// While it lives, a signal reaches this thread every periodms and
// interrupts a blocking lock wait, so that the wait can look at its clock.
class waketimer {
 public:
  explicit waketimer(long periodms) {
    sig_ = SIGRTMIN + 5;
    struct sigaction sa {};
    sa.sa_handler = NoteTick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the wait must end with EINTR
    sigaction(sig_, &sa, &old_);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig_);
    pthread_sigmask(SIG_UNBLOCK, &set, &oldmask_);
    sigevent sev {};
    sev.sigev_notify = SIGEV_THREAD_ID;
    sev.sigev_signo = sig_;
    sev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    armed_ = timer_create(CLOCK_MONOTONIC, &sev, &timer_) == 0;
    if (armed_) {
      itimerspec its {};
      its.it_value.tv_sec = periodms / 1000;
      its.it_value.tv_nsec = (periodms % 1000) * 1000000L;
      its.it_interval = its.it_value;
      timer_settime(timer_, 0, &its, nullptr);
    }
  }
  ~waketimer() {
    if (armed_) timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &oldmask_, nullptr);
    sigaction(sig_, &old_, nullptr);
  }
  waketimer(const waketimer&) = delete;
  waketimer& operator=(const waketimer&) = delete;
  bool armed() const { return armed_; }

 private:
  int sig_ = 0;
  struct sigaction old_ {};
  sigset_t oldmask_ {};
  timer_t timer_ {};
  bool armed_ = false;
};

}  // namespace

void ModeOfFirst(const std::vector<std::string>& paths, unsigned& mode, long& gid) {
  for (const std::string& p : paths) {
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 0666;
      gid = static_cast<long>(st.st_gid);
      return;
    }
  }
  mode_t mask = umask(0);
  umask(mask);
  mode = 0666 & ~mask;
  gid = -1;
}

int LockOpen(const std::string& path, unsigned mode, long gid, int& dosrc) {
  dosrc = 0;
  // Never through a link, and only a regular file (a FIFO put there would
  // hold every node in its open).
  int fd = OpenRegular(path, O_RDWR, linkrule::never, dosrc);
  if (fd >= 0) return fd;
  if (dosrc != 2) return -1;
  dosrc = 0;
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return OpenRegular(path, O_RDWR, linkrule::never, dosrc);  // another node made it
  if (fd < 0) {
    dosrc = DosErrorOf(errno, 5);
    return -1;
  }
  // The lock file gets the game files' group and mode, so nodes running as
  // other users of that group can take it too.
  if (gid >= 0 && fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) != 0) {
    // Not a member of that group: the file keeps ours.
  }
  if (fchmod(fd, static_cast<mode_t>(mode & 0666)) != 0) {
    // A file system without modes.
  }
  return fd;
}

int LockTake(int fd, bool exclusive, long start, long len, int timeoutms, const std::function<void()>& onwait) {
  struct flock fl {};
  fl.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES && errno != EINTR) return DosErrorOf(errno, 5);
  if (timeoutms <= 0) return 1;
  if (onwait) onwait();
  const int64_t deadline = NowMs() + timeoutms;
  // A long wait (a sysop's tool waiting for visits to end) looks at its
  // clock once a second, a short one four times.
  waketimer tick(timeoutms > 30000 ? 1000 : 250);
  for (;;) {
    if (NowMs() >= deadline) return 1;
    if (!tick.armed()) {
      // Without a timer the wait cannot be bounded while blocked; ask again
      // every so often instead.
      if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return DosErrorOf(errno, 5);
      poll(nullptr, 0, 100);
      continue;
    }
    if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) return 0;
    if (errno != EINTR) return DosErrorOf(errno, 5);
  }
}

void LockRelease(int fd, long start, long len) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    // Nothing held there, or the descriptor is gone: nothing to let go.
  }
}

int LockHeld(int fd, long start, long count, std::vector<long>& held) {
  held.clear();
  for (long b = start; b < start + count; b++) {
    // Asking for an exclusive lock finds a lock of either kind.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(b);
    fl.l_len = 1;
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return DosErrorOf(errno, 5);
    if (fl.l_type != F_UNLCK) held.push_back(b);
  }
  return 0;
}

void LockClose(int fd) {
  if (fd >= 0) close(fd);
}

#ifdef QBX_TEST_HOOKS
void PausePoint(const char* name) {
  const char* path = std::getenv("QBX_TEST_PAUSE");
  if (path == nullptr || *path == 0) return;
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  std::string line = std::string(name) + "\n";
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
    pollfd p {fd, POLLIN, 0};
    const int64_t deadline = NowMs() + 300000;  // a test may hold one node while it steps many others
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) break;
      int r = poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        char b;
        if (recv(fd, &b, 1, 0) < 0 && errno == EINTR) continue;
      }
      break;
    }
  }
  close(fd);
}

int LockWaitSeconds(int dflt) {
  const char* v = std::getenv("QBX_TEST_LOCKWAIT");
  if (v == nullptr || *v == 0) return dflt;
  long n = 0;
  for (const char* c = v; *c != 0; c++) {
    if (*c < '0' || *c > '9') return dflt;
    n = n * 10 + (*c - '0');
    if (n > 86400) return dflt;
  }
  return n >= 1 ? static_cast<int>(n) : dflt;
}

#else
// Built without the hooks: the environment is not read.
void PausePoint(const char*) {}
int LockWaitSeconds(int dflt) { return dflt; }
#endif

}  // namespace pc::host

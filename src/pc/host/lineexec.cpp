#include "pc/host/lineexec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pc/host/childexec.h"
#include "pc/host/childsignals.h"
#include "pc/host/hostfs.h"
#include "pc/host/line.h"

namespace pc::host {

namespace {

class hostlinebridgerec : public linebridge {
 public:
  long Read(uint8_t* buf, size_t n) override {
    LinePoll();
    // Without the caller nobody answers what is still held: it is not handed on.
    if (!LineCarrier()) return -1;
    size_t k = 0;
    while (k < n && LineAvail() > 0) buf[k++] = LineTake();
    return static_cast<long>(k);
  }
  long Write(const uint8_t* buf, size_t n) override {
    if (!LineCarrier()) return -1;
    size_t k = 0;
    while (k < n && LineCanSend()) LineSend(buf[k++]);
    return static_cast<long>(k);
  }
  int ReadFd() override { return hostline.ep ? hostline.ep->ReadFd() : -1; }
  bool Flush() override {
    LinePoll();
    return hostline.txpos >= hostline.tx.size() || !LineCarrier();
  }
  bool Carrier() override { return LineCarrier(); }
};

constexpr size_t RELAY_CAP = 65536;  // bytes held in either direction before reading stops
constexpr int RELAY_POLL_MS = RELAY_WATCH_MS;
constexpr int KILL_GRACE_MS = 1000;  // after SIGTERM, before SIGKILL

// The caller has gone, or the watch ended the run: the program's group (the
// batch file and what it started, also what outlived the shell) is asked to
// end, and made to end when it has not within the grace time (the program
// using the relay must not wait for ever); then the shell is reaped.  Until
// the shell is reaped its number names the group; after that the group is
// looked at only for the grace time, far too short for the number to be given
// to another group.  False when waiting for it failed.
bool EndGroup(pid_t pid, int& status, bool& exited) {
  kill(-pid, SIGTERM);
  bool groupgone = false;
  for (int waited = 0; !groupgone && waited < KILL_GRACE_MS; waited += RELAY_POLL_MS) {
    if (!exited) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) exited = true;
      else if (r < 0 && errno != EINTR) return false;
    }
    groupgone = exited && kill(-pid, 0) != 0 && errno == ESRCH;
    if (!groupgone) poll(nullptr, 0, RELAY_POLL_MS);
  }
  if (!groupgone) kill(-pid, SIGKILL);
  if (!exited) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    exited = true;
  }
  return true;
}

// Appends up to the cap from a read call; returns what the call returned.
template <typename ReadFn>
long Fill(std::vector<uint8_t>& buf, ReadFn read) {
  if (buf.size() >= RELAY_CAP) return 0;
  size_t old = buf.size();
  buf.resize(RELAY_CAP);
  long n = read(buf.data() + old, RELAY_CAP - old);
  buf.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
  return n;
}

bool Retry(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// tcsetpgrp from a process that is not in the terminal's foreground group,
// without the SIGTTOU that would stop it.
void GiveTerminal(int fd, pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  if (tcsetpgrp(fd, group) != 0) {
    // Not our controlling terminal: nothing to hand over.
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Whether the program started for the sysop's terminal fd gets its keys:
// the terminal is the door's controlling one and the door is in front.
bool OwnsTerminal(int fd) { return fd >= 0 && isatty(fd) && tcgetpgrp(fd) == getpgrp(); }

// While the program runs it is the terminal's foreground group, so that the
// sysop's Ctrl-C reaches it (and everything it runs); afterwards the door is
// in front again.
class terminalturn {
 public:
  terminalturn(int fd, pid_t group) : fd_(OwnsTerminal(fd) ? fd : -1), door_(getpgrp()) {
    if (fd_ >= 0) GiveTerminal(fd_, group);
  }
  ~terminalturn() {
    if (fd_ >= 0) GiveTerminal(fd_, door_);
  }
  terminalturn(const terminalturn&) = delete;
  terminalturn& operator=(const terminalturn&) = delete;

 private:
  int fd_;
  pid_t door_;
};

}  // namespace

int RunProgramOnBridge(const std::string& program, const std::string& tail, linebridge& bridge, int errfd,
                       const takenbytes& taken, const relaywatch& watch) {
  const childexec run(ExecArgs(program, tail));
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  // The line itself may be a descriptor the BBS handed over open across
  // exec: the program reaches the caller through the relay only, and neither
  // it nor anything it leaves running holds the caller's connection.
  const int linefd = bridge.ReadFd();
  int errpipe[2] = {-1, -1};
  if (watch.errors && pipe2(errpipe, O_CLOEXEC) != 0) errpipe[0] = errpipe[1] = -1;
  childsignals keys;
  pid_t pid = fork();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    if (errpipe[0] >= 0) {
      close(errpipe[0]);
      close(errpipe[1]);
    }
    return -1;
  }
  if (pid == 0) {
    keys.InChild();
    // A process group of its own, which the door's signals reach as a whole
    // (the shell, the batch file and whatever it starts), in front on the
    // sysop's terminal when the door was.
    const bool front = OwnsTerminal(errfd);
    setpgid(0, 0);
    if (front) GiveTerminal(errfd, getpid());
    if (linefd > 2 && linefd != errfd && linefd != sv[1]) close(linefd);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    if (errpipe[1] >= 0) {
      dup2(errpipe[1], 2);
    } else if (errfd >= 0) {
      dup2(errfd, 2);
    } else if (errfd == STDIO_NULL) {
      int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) dup2(null, 2);
    }
    run.Exec();
    _exit(EXEC_FAILED);
  }
  setpgid(pid, pid);  // as the child does: whichever runs first
  terminalturn turn(errfd, pid);
  close(sv[1]);
  int child = sv[0];
  fcntl(child, F_SETFL, fcntl(child, F_GETFL) | O_NONBLOCK);
  int errin = errpipe[0];
  if (errin >= 0) {
    close(errpipe[1]);
    fcntl(errin, F_SETFL, fcntl(errin, F_GETFL) | O_NONBLOCK);
  }
  // What the program reports on its standard error, kept up to the cap.
  auto takeerrors = [&]() {
    while (errin >= 0) {
      char buf[4096];
      ssize_t r = read(errin, buf, sizeof buf);
      if (r > 0) {
        size_t room = RELAY_ERRCAP - std::min(RELAY_ERRCAP, watch.errors->size());
        watch.errors->append(buf, std::min(room, static_cast<size_t>(r)));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) {
        close(errin);
        errin = -1;
      }
      break;
    }
  };

  std::vector<uint8_t> tochild, toline;
  bool childeof = false, exited = false, linegone = false, stopped = false;
  bool takenleft = static_cast<bool>(taken);
  int status = 0;
  while (true) {
    if (!exited) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) exited = true;
    }
    // Child to line.  Once the child has exited, everything it wrote is in
    // the pair: a read that finds nothing means it has all been taken.
    bool childempty = false;
    if (!childeof) {
      long n = Fill(toline, [child, &childempty](uint8_t* b, size_t len) -> long {
        ssize_t r = read(child, b, len);
        if (r == 0) return -1;
        if (r < 0) {
          if (!Retry(errno)) return -1;
          childempty = errno != EINTR;
          return 0;
        }
        return r;
      });
      if (n < 0) childeof = true;
    }
    if (!toline.empty() && !linegone) {
      long n = bridge.Write(toline.data(), toline.size());
      if (n < 0)
        linegone = true;
      else
        toline.erase(toline.begin(), toline.begin() + n);
    }
    bool flushed = linegone || bridge.Flush();
    // Carrier loss ends the run whatever is still queued either way.
    if (!linegone && !bridge.Carrier()) linegone = true;
    // Line to child: first what the driver had already taken in, then the line.
    if (!linegone && takenleft) {
      long n = Fill(tochild, [&taken](uint8_t* b, size_t len) { return static_cast<long>(taken(b, len)); });
      if (n == 0 && tochild.size() < RELAY_CAP) takenleft = false;
    }
    if (!linegone && !takenleft) {
      long n = Fill(tochild, [&bridge](uint8_t* b, size_t len) { return bridge.Read(b, len); });
      if (n < 0) linegone = true;
    }
    // Bytes for a child whose end has closed can go nowhere.
    if (childeof) tochild.clear();
    if (!tochild.empty()) {
      ssize_t n = send(child, tochild.data(), tochild.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) tochild.erase(tochild.begin(), tochild.begin() + n);
      else if (n < 0 && !Retry(errno)) tochild.clear();
    }
    takeerrors();
    if (linegone) break;
    if (watch.pass) {
      bool stop = false;
      try {
        stop = watch.pass();
      } catch (...) {
        close(child);
        if (errin >= 0) close(errin);
        EndGroup(pid, status, exited);
        throw;
      }
      if (stop) {
        stopped = true;
        break;
      }
    }
    // The child has ended once it exited and everything it wrote reached the
    // line (its end of the pair may live on in a program it left behind, so
    // the end is not waited for once nothing more is there).
    if (exited && (childeof || childempty) && toline.empty() && flushed) break;
    // Watch the child only for what can be done now: its output while there
    // is room to hold it, its input while something waits for it.  (A child
    // that closed its end, or output the line cannot take, would otherwise
    // wake this wait at once, over and over.)
    std::vector<pollfd> pfds;
    short childev = static_cast<short>((!childeof && toline.size() < RELAY_CAP ? POLLIN : 0) |
                                       (tochild.empty() ? 0 : POLLOUT));
    pfds.push_back(pollfd{childev ? child : -1, childev, 0});
    int lfd = bridge.ReadFd();
    if (lfd >= 0 && tochild.size() < RELAY_CAP) pfds.push_back(pollfd{lfd, POLLIN, 0});
    if (errin >= 0) pfds.push_back(pollfd{errin, POLLIN, 0});
    // Taken bytes still to hand on are not waited for.
    bool now = takenleft && tochild.size() < RELAY_CAP;
    poll(pfds.data(), pfds.size(), now ? 0 : RELAY_POLL_MS);
  }
  close(child);
  takeerrors();
  if (errin >= 0) close(errin);
  if (linegone || stopped) {
    if (!EndGroup(pid, status, exited)) return -1;
  } else if (!exited) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
  }
  if (stopped) return RELAY_STOPPED;
  if (linegone) return RELAY_LINEGONE;
  return WIFEXITED(status) ? WEXITSTATUS(status) : RELAY_SIGNALLED;
}

std::string ProgramMissingText(const std::string& program) {
  return program + " (lrzsz) is not installed.  Install the package lrzsz.";
}

bool ProgramFound(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

linebridge& HostLineBridge() {
  static hostlinebridgerec bridge;
  return bridge;
}

int RunProgramOnLine(const std::string& program, const std::string& tail, int errfd, const takenbytes& taken) {
  if (!LinePresent()) return RunProgram(program, tail);
  return RunProgramOnBridge(program, tail, HostLineBridge(), errfd, taken);
}

}  // namespace pc::host

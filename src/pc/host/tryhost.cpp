#include "pc/host/tryhost.h"

#include "pc/host/childexec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pc::host {

using clk = std::chrono::steady_clock;

std::string NameByte(nameentry& e, uint8_t c, size_t max) {
  if (e.done) return std::string();
  if (e.esc == 1) {  // after ESC: a sequence's introducer, or one byte of its own
    e.esc = c == '[' ? 2 : c == 'O' ? 3 : 0;
    return std::string();
  }
  if (e.esc == 2) {  // CSI: parameters until the final byte
    if (c >= 0x40 && c <= 0x7E) e.esc = 0;
    return std::string();
  }
  if (e.esc == 3) {  // ESC O and one byte (a terminal's keypad keys)
    e.esc = 0;
    return std::string();
  }
  if (c == 0x1B) {
    e.esc = 1;
    return std::string();
  }
  if (c == '\r' || c == '\n') {
    while (!e.name.empty() && e.name.back() == ' ') e.name.pop_back();
    size_t lead = e.name.find_first_not_of(' ');
    e.name.erase(0, lead == std::string::npos ? e.name.size() : lead);
    e.done = true;
    return "\r\n";
  }
  if (c == 0x08 || c == 0x7F) {
    if (e.name.empty()) return std::string();
    e.name.pop_back();
    return "\b \b";
  }
  if (c < 0x20 || c > 0x7E || e.name.size() >= max) return std::string();
  e.name += static_cast<char>(c);
  return std::string(1, static_cast<char>(c));
}

namespace {

const telnet_telopt_t kTryTelopts[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Milliseconds left until deadline (0 once it has passed).
int MsLeft(clk::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clk::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of n bytes, waiting while the socket is full, at most until
// deadline: a caller who never reads cannot hold the node (false: the caller
// has gone or took nothing in time).
bool SendAll(int fd, const char* p, size_t n, clk::time_point deadline) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd q{fd, POLLOUT, 0};
      const int ms = MsLeft(deadline);
      if (ms == 0 || poll(&q, 1, ms) <= 0) return false;
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One call before its visit, in the child: telnet, the question, the name.
struct callrec {
  int fd = -1;
  clk::time_point deadline;  // of the whole question
  bool gone = false;
  std::string data;  // bytes of text the telnet layer handed up, not yet taken
};

void OnTelnet(telnet_t*, telnet_event_t* ev, void* user) {
  callrec& c = *static_cast<callrec*>(user);
  if (ev->type == TELNET_EV_SEND) {
    if (!c.gone && !SendAll(c.fd, ev->data.buffer, ev->data.size, c.deadline)) c.gone = true;
  } else if (ev->type == TELNET_EV_DATA) {
    c.data.append(ev->data.buffer, ev->data.size);
  }
}

// Reads one byte from the socket within ms milliseconds: the byte, -1 when
// the caller has gone or nothing came.
int ReadByte(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return -1;
  uint8_t b = 0;
  ssize_t n;
  do n = recv(fd, &b, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 1 ? b : -1;
}

}  // namespace

std::string AskTryName(const tryhostrec& t, int fd) {
  callrec c;
  c.fd = fd;
  c.deadline = clk::now() + std::chrono::seconds(t.nameseconds);
  telnet_t* tn = telnet_init(kTryTelopts, OnTelnet, 0, &c);
  if (!tn) return std::string();
  telnet_negotiate(tn, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(tn, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(tn, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(tn, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_send(tn, t.welcome.data(), t.welcome.size());
  std::string name;
  while (!c.gone && name.empty()) {
    telnet_send(tn, t.question.data(), t.question.size());
    nameentry e;
    uint8_t last = 0;
    while (!c.gone && !e.done) {
      const int ms = MsLeft(c.deadline);
      const int b = ms > 0 ? ReadByte(fd, ms) : -1;
      if (b < 0) {
        c.gone = true;
        break;
      }
      const uint8_t byte = static_cast<uint8_t>(b);
      telnet_recv(tn, reinterpret_cast<const char*>(&byte), 1);
      for (char d : c.data) {
        last = static_cast<uint8_t>(d);
        const std::string echo = NameByte(e, last, t.namemax);
        if (!echo.empty()) telnet_send(tn, echo.data(), echo.size());
      }
      c.data.clear();
    }
    if (c.gone) break;
    // The LF or NUL a telnet client sends after CR belongs to the answer.
    if (last == '\r') {
      pollfd p{fd, POLLIN, 0};
      uint8_t next = 0xFF;
      if (poll(&p, 1, 500) == 1 && recv(fd, &next, 1, MSG_PEEK) == 1 && (next == '\n' || next == 0))
        (void)recv(fd, &next, 1, 0);
    }
    name = e.name;
  }
  telnet_free(tn);
  return c.gone ? std::string() : name;
}

namespace {

// A directory of ours under parent (made when missing): never a link, never
// someone else's.  The descriptor, or -1 with why set.
int OwnDir(int parent, const std::string& name, std::string& why) {
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    why = name + ": " + std::strerror(errno);
    return -1;
  }
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    why = name + ": " + (fd < 0 ? std::string(std::strerror(errno)) + " (it must be a directory, not a link)"
                                : std::string("not this user's own directory"));
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Replaces name in dir with text (never through a link).
bool WriteNew(int dir, const std::string& name, const std::string& text) {
  unlinkat(dir, name.c_str(), 0);
  int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* at = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t w = write(fd, at, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    at += w;
    n -= static_cast<size_t>(w);
  }
  return close(fd) == 0 && n == 0;
}

// Line 6 of a drop file of ours (the name it was written with); empty when
// it is not there.
std::string NameInDropFile(int dir, const std::string& name) {
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
  size_t at = 0;
  for (int line = 1; line < 6 && at != std::string::npos; line++) {
    at = text.find('\n', at);
    if (at != std::string::npos) at++;
  }
  if (at == std::string::npos) return std::string();
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

struct noderec {
  pid_t pid = 0;  // the visit's process (0: the node is free)
  bool killed = false;
};

struct tryrec {
  int listener = -1, sigfd = -1;
  std::vector<int> dirs;  // a descriptor of each node's directory
  std::vector<noderec> nodes;
  sigset_t oldmask{};
};

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Ended(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return std::string("ended by signal ") + (name ? std::string("SIG") + name : std::to_string(WTERMSIG(status)));
  }
  return "ended";
}

// Takes every visit that has ended and says how.
void Reap(const tryhostrec& t, tryrec& r) {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (size_t i = 0; i < r.nodes.size(); i++) {
      if (r.nodes[i].pid != pid) continue;
      std::string name = NameInDropFile(r.dirs[i], t.dropname);
      if (name.empty())
        Say("(no name), node " + std::to_string(i + 1) + ": left before giving a name");
      else
        Say(name + ", node " + std::to_string(i + 1) + ": " + Ended(status) +
            (r.nodes[i].killed ? " (did not end in time)" : ""));
      r.nodes[i] = noderec{};
    }
  }
}

// In the child, before its visit: the signals as a program expects them.
void ChildSignals(const tryrec& r) {
  for (int s : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE}) signal(s, SIG_DFL);
  sigprocmask(SIG_SETMASK, &r.oldmask, nullptr);
}

[[noreturn]] void RunCall(const tryhostrec& t, tryrec& r, int node, int fd, const childexec& visit) {
  setpgid(0, 0);
  ChildSignals(r);
  close(r.listener);
  close(r.sigfd);
  const std::string name = AskTryName(t, fd);
  if (name.empty()) _exit(0);
  const std::string nodedir = t.dir + "/NODE" + std::to_string(node);
  if (!WriteNew(r.dirs[static_cast<size_t>(node - 1)], t.dropname, t.droptext(node, name, fd))) {
    std::fprintf(stderr, "%s: cannot write %s/%s: %s\n", t.name.c_str(), nodedir.c_str(), t.dropname.c_str(),
                 std::strerror(errno));
    _exit(1);
  }
  for (int d : r.dirs) close(d);
  // The visit's line is the socket; its standard input and output are nobody's.
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    if (null > 2) close(null);
  }
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  visit.Exec();
  std::fprintf(stderr, "cannot start %s: %s\n", t.program.c_str(), std::strerror(errno));
  _exit(EXEC_FAILED);
}

void Accept(const tryhostrec& t, tryrec& r) {
  int fd = accept4(r.listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  size_t free = 0;
  while (free < r.nodes.size() && r.nodes[free].pid != 0) free++;
  if (free == r.nodes.size()) {
    (void)send(fd, t.busy.data(), t.busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
    Say("a caller: all " + std::to_string(r.nodes.size()) + " nodes in use, told to try again later");
    return;
  }
  unlinkat(r.dirs[free], t.dropname.c_str(), 0);  // the last call's name is not this one's
  const int node = static_cast<int>(free + 1);
  const childexec visit(t.program, t.args(node, t.dir + "/NODE" + std::to_string(node)));
  pid_t pid = fork();
  if (pid == 0) RunCall(t, r, node, fd, visit);
  close(fd);
  if (pid < 0) {
    Say("a caller: cannot start a visit: " + std::string(std::strerror(errno)));
    return;
  }
  setpgid(pid, pid);  // also here, so that it holds whichever of the two runs first
  r.nodes[free].pid = pid;
}

bool AnyVisit(const tryrec& r) {
  for (const noderec& n : r.nodes)
    if (n.pid != 0) return true;
  return false;
}

// Told to end: every visit gets SIGTERM and is waited for, at most
// t.stopseconds; what is left then is killed with its process group.
void Stop(const tryhostrec& t, tryrec& r) {
  for (const noderec& n : r.nodes)
    if (n.pid != 0) kill(n.pid, SIGTERM);
  const auto deadline = clk::now() + std::chrono::seconds(t.stopseconds);
  for (;;) {
    Reap(t, r);
    if (!AnyVisit(r)) return;
    const int ms = MsLeft(deadline);
    if (ms == 0) break;
    pollfd p{r.sigfd, POLLIN, 0};
    if (poll(&p, 1, ms) == 1) {
      signalfd_siginfo si{};
      while (read(r.sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
      }
    }
  }
  for (noderec& n : r.nodes)
    if (n.pid != 0) {
      n.killed = true;
      kill(-n.pid, SIGKILL);
      kill(n.pid, SIGKILL);
    }
  while (AnyVisit(r)) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) break;
    for (size_t i = 0; i < r.nodes.size(); i++)
      if (r.nodes[i].pid == pid) {
        Say(NameInDropFile(r.dirs[i], t.dropname) + ", node " + std::to_string(i + 1) + ": " + Ended(status) +
            " (did not end in " + std::to_string(t.stopseconds) + " s)");
        r.nodes[i] = noderec{};
      }
  }
}

}  // namespace

int RunTryHost(const tryhostrec& t) {
  tryrec r;
  std::string why;
  int top = OwnDir(AT_FDCWD, t.dir, why);
  if (top < 0) {
    std::fprintf(stderr, "%s: cannot make the nodes' directory %s\n", t.name.c_str(), why.c_str());
    return 1;
  }
  for (int n = 1; n <= t.nodes; n++) {
    int d = OwnDir(top, "NODE" + std::to_string(n), why);
    if (d < 0) {
      std::fprintf(stderr, "%s: cannot make the nodes' directory %s/%s\n", t.name.c_str(), t.dir.c_str(),
                   why.c_str());
      return 1;
    }
    r.dirs.push_back(d);
  }
  close(top);
  r.nodes.resize(static_cast<size_t>(t.nodes));

  r.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(r.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(t.port);
  if (r.listener < 0 || bind(r.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(r.listener, 8) != 0) {
    const int e = errno;
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%u: %s%s\n", t.name.c_str(), t.port, std::strerror(e),
                 e == EADDRINUSE ? " (another program, or another try, has that port: give another with --try=PORT, "
                                   "or --try=0 for any free one)"
                                 : "");
    return 1;
  }
  socklen_t len = sizeof a;
  getsockname(r.listener, reinterpret_cast<sockaddr*>(&a), &len);
  const unsigned port = ntohs(a.sin_port);

  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&mask, s);
  sigprocmask(SIG_BLOCK, &mask, &r.oldmask);
  r.sigfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);

  Say(t.greeting);
  Say("Listening on 127.0.0.1:" + std::to_string(port) + ": telnet 127.0.0.1 " + std::to_string(port) +
      ", or qbxterm --line=tcp:127.0.0.1:" + std::to_string(port) + " --telnet; Ctrl-C ends it.");
  bool stop = false;
  while (!stop) {
    pollfd p[2] = {{r.listener, POLLIN, 0}, {r.sigfd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents & POLLIN) {
      signalfd_siginfo si{};
      while (read(r.sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo == SIGINT || si.ssi_signo == SIGTERM) stop = true;
      }
      Reap(t, r);
    }
    if (!stop && (p[0].revents & POLLIN)) Accept(t, r);
  }
  close(r.listener);
  Stop(t, r);
  Say("The try has ended.");
  close(r.sigfd);
  for (int d : r.dirs) close(d);
  sigprocmask(SIG_SETMASK, &r.oldmask, nullptr);
  return 0;
}

}  // namespace pc::host

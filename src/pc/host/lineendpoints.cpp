// The line's endpoint kinds: stdio, fd:N, tcp:HOST:PORT, listen:PORT, tty:PATH.
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "pc/host/callout.h"
#include "pc/host/line.h"
#include "pc/host/lineaddr.h"

namespace pc::host {
namespace {

// Terminal modes to put back on every way out, including exit() and a fatal
// signal.  At most two terminals take part (stdin and stdout of a stdio door).
struct ttysaverec {
  int fd = -1;
  termios mode{};
};
constexpr int TTYSAVES = 2;
ttysaverec ttysaves[TTYSAVES];
bool ttyhooks = false;

void RestoreAllTtys() {
  for (ttysaverec& t : ttysaves) {
    if (t.fd >= 0) tcsetattr(t.fd, TCSANOW, &t.mode);
  }
}

// The modes go back first, since the raised signal ends the process. With the default action
// restored, whoever started the door sees it ended by that signal and not by a normal exit.
void OnFatalSignal(int sig) {
  RestoreAllTtys();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallTtyHooks() {
  if (ttyhooks) return;
  ttyhooks = true;
  std::atexit(RestoreAllTtys);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal that is ignored or already has a handler keeps that disposition; only the default
    // one is replaced.
    if (old.sa_handler == SIG_DFL) signal(sig, OnFatalSignal);
  }
}

// Raw mode for the visit; the old mode is kept to be restored.
void MakeRaw(int fd) {
  if (!isatty(fd)) return;
  for (ttysaverec& t : ttysaves) {
    // A second call for the same descriptor would otherwise save the raw mode as the one to
    // restore.
    if (t.fd == fd) return;
  }
  for (ttysaverec& t : ttysaves) {
    if (t.fd >= 0) continue;
    if (tcgetattr(fd, &t.mode) != 0) return;
    InstallTtyHooks();
    // The slot is filled before raw mode is set, so a fatal signal right after tcsetattr still
    // finds the old mode to put back.
    t.fd = fd;
    termios raw = t.mode;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    return;
  }
}

void RestoreTty(int fd) {
  for (ttysaverec& t : ttysaves) {
    if (t.fd == fd) {
      tcsetattr(fd, TCSANOW, &t.mode);
      t.fd = -1;
    }
  }
}

// A serial device's call outlives the door: closing it must not drop DTR,
// neither the door's own close nor the one after its modes are put back.
void KeepCallUp(int fd) {
  // Changes the saved mode, not the device: RestoreTty would otherwise bring HUPCL back just
  // before the close.
  for (ttysaverec& t : ttysaves) {
    if (t.fd == fd) t.mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  }
}

speed_t SpeedCode(uint32_t bps) {
  static const struct {
    uint32_t bps;
    speed_t code;
  } table[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
               {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
               {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
               {57600, B57600}, {115200, B115200}};
  speed_t best = B9600;
  // The table ascends, so the last entry not above bps wins: 14400 gives B9600, 300000 gives
  // B115200. Below 50 nothing matches and B9600 stays.
  for (const auto& e : table) {
    if (e.bps <= bps) best = e.code;
  }
  return best;
}

// One or two descriptors: a socket, a pipe pair, a terminal.
class fdendpoint : public lineendpoint {
 public:
  fdendpoint(int in, int out, bool own) : in_(in), out_(out), own_(own) {
    // Both flags first: stdin and stdout may share one open file description.
    inflags_ = fcntl(in_, F_GETFL);
    if (out_ != in_) outflags_ = fcntl(out_, F_GETFL);
    if (inflags_ >= 0) fcntl(in_, F_SETFL, inflags_ | O_NONBLOCK);
    if (out_ != in_ && outflags_ >= 0) fcntl(out_, F_SETFL, outflags_ | O_NONBLOCK);
    struct stat st {};
    // Decides between send and write later on. On a socket that is not TCP the TCP_NODELAY call
    // fails, which is ignored.
    issocket_ = fstat(out_, &st) == 0 && S_ISSOCK(st.st_mode);
    if (issocket_) {
      int one = 1;
      setsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    MakeRaw(in_);
    // With stdin and stdout on one terminal, a second MakeRaw would save the mode just made raw,
    // and Close, which restores in_ first, would then leave the terminal raw.
    if (out_ != in_ && !SameTerminal(in_, out_)) MakeRaw(out_);
  }
  ~fdendpoint() override { Close(); }

  // n must be above 0: a read of zero bytes also returns 0 and would be taken for EOF.
  long Read(uint8_t* buf, size_t n) override {
    if (in_ < 0 || gone_) return -1;
    for (;;) {
      ssize_t r = read(in_, buf, n);
      if (r > 0) return static_cast<long>(r);
      if (r == 0) break;  // EOF: the peer closed
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      break;  // EIO (terminal hung up), ECONNRESET, ...
    }
    // Stays set for good: from here on Read and Write return -1, Carrier is false and both
    // descriptors are given as -1.
    gone_ = true;
    return -1;
  }

  long Write(const uint8_t* buf, size_t n) override {
    if (out_ < 0 || gone_) return -1;
    for (;;) {
      // MSG_NOSIGNAL turns a closed socket into EPIPE instead of a SIGPIPE. write has no such
      // flag, so a pipe depends on SIGPIPE being ignored while the line is open.
      ssize_t w = issocket_ ? send(out_, buf, n, MSG_NOSIGNAL | MSG_DONTWAIT) : write(out_, buf, n);
      if (w >= 0) return static_cast<long>(w);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      gone_ = true;  // EPIPE, EIO, ECONNRESET
      return -1;
    }
  }

  bool Carrier() override {
    if (gone_ || in_ < 0) return false;
    // Modem lines are asked only where MarkDevice found them; elsewhere, and when the ioctl fails,
    // an open endpoint has carrier until a Read or Write sets gone_.
    if (istty_dcd_) {
      int bits = 0;
      if (ioctl(in_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CAR) != 0;
    }
    return true;
  }

  bool SetDtr(bool up) override {
    if (!istty_dcd_ || in_ < 0) return false;
    int bit = TIOCM_DTR;
    return ioctl(in_, up ? TIOCMBIS : TIOCMBIC, &bit) == 0;
  }

  bool ClearToSend() override {
    if (!istty_dcd_ || !hwflow_) return true;
    int bits = 0;
    if (ioctl(out_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CTS) != 0;
    return true;
  }

  int ReadFd() const override { return gone_ ? -1 : in_; }
  int WriteFd() const override { return gone_ ? -1 : out_; }

  void SetSpeed(uint32_t bps) override {
    if (!isdevice_) return;
    termios t{};
    if (tcgetattr(in_, &t) != 0) return;
    cfsetispeed(&t, SpeedCode(bps));
    cfsetospeed(&t, SpeedCode(bps));
    tcsetattr(in_, TCSANOW, &t);
  }

  void SetHardwareFlow(bool on) override {
    hwflow_ = on;
    if (!isdevice_) return;
    termios t{};
    if (tcgetattr(in_, &t) != 0) return;
    if (on)
      t.c_cflag |= CRTSCTS;
    else
      t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tcsetattr(in_, TCSANOW, &t);
  }

  // Terminal modes and file flags go back while the descriptors are still open. The flags belong
  // to the open file description, which other processes may share: left non-blocking, their reads
  // could fail with EAGAIN. Both members end at -1, so a second Close, such as the destructor's,
  // returns at once.
  void Close() override {
    if (in_ < 0 && out_ < 0) return;
    RestoreTty(in_);
    if (out_ != in_) RestoreTty(out_);
    if (out_ != in_ && outflags_ >= 0) fcntl(out_, F_SETFL, outflags_);
    if (inflags_ >= 0) fcntl(in_, F_SETFL, inflags_);
    if (own_) {
      close(in_);
      if (out_ != in_) close(out_);
    }
    in_ = out_ = -1;
  }

  // A serial device opened by tty:PATH: DCD is the carrier, hardware flow by
  // CRTSCTS, the speed from the port setup; DTR stays up when the door lets
  // go of it (no HUPCL), so the caller goes back to the BBS.
  void MarkDevice() {
    isdevice_ = true;
    int bits = 0;
    istty_dcd_ = ioctl(in_, TIOCMGET, &bits) == 0;  // a pty has no modem lines
    termios t{};
    if (tcgetattr(in_, &t) == 0) {
      // With CLOCAL off the driver heeds DCD, so a dropped call also ends Read, not just Carrier.
      t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL | HUPCL);
      t.c_cflag |= CREAD | CRTSCTS;
      tcsetattr(in_, TCSANOW, &t);
      hwflow_ = true;
    }
    // Works on the slot MakeRaw filled, so the constructor must have run on this terminal first.
    KeepCallUp(in_);
  }

 private:
  static bool SameTerminal(int a, int b) {
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  int in_, out_;
  bool own_;
  int inflags_ = -1, outflags_ = -1;
  bool issocket_ = false;
  bool gone_ = false;
  bool isdevice_ = false;
  bool istty_dcd_ = false;
  bool hwflow_ = false;
};

// Blocks until one caller connects and returns that socket, or -1 with err set. It listens on the
// loopback address only, and the listening socket is closed after the accept, so no second caller
// gets in.
int AcceptOne(int port, std::string& err) {
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ls < 0) {
    err = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0) {
    err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(ls);
    return -1;
  }
  int fd = -1;
  for (;;) {
    fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) err = std::string("accepting the caller failed: ") + std::strerror(errno);
  close(ls);
  return fd;
}

}  // namespace

std::unique_ptr<lineendpoint> OpenEndpoint(const std::string& endpoint, std::string& err) {
  // The first matching prefix wins, so an added kind can take over a built-in one.
  for (const endpointkindrec& k : lineoptions.kinds)
    if (k.open && endpoint.rfind(k.prefix, 0) == 0) return k.open(endpoint, err);
  if (endpoint == "stdio") return std::make_unique<fdendpoint>(0, 1, false);
  if (endpoint.rfind("fd:", 0) == 0) {
    std::string n = endpoint.substr(3);
    // Six digits at most keep atoi in range. "fd:7" gives 7; "fd:" and "fd:7x" give -1 and are
    // turned down before fcntl.
    bool digits = !n.empty() && n.size() <= 6;
    for (char c : n) digits = digits && c >= '0' && c <= '9';
    int fd = digits ? std::atoi(n.c_str()) : -1;
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
      err = "--line=" + endpoint + ": not an open descriptor";
      return nullptr;
    }
    // Not owned: Close restores flags and modes but leaves the descriptor open for whoever passed
    // it in.
    return std::make_unique<fdendpoint>(fd, fd, false);
  }
  if (endpoint.rfind("tcp:", 0) == 0) {
    std::string host;
    int port = 0;
    if (!ParseTcpLine(endpoint, host, port, err)) return nullptr;
    // Bounded as every call is (pc/callwait.h): 30 s in all, not the kernel's two minutes.
    int fd = CallConnect(host, port, false, err);
    if (fd < 0) return nullptr;
    return std::make_unique<fdendpoint>(fd, fd, true);
  }
  if (endpoint.rfind("listen:", 0) == 0) {
    int port = 0;
    if (!ParseListenLine(endpoint, port, err)) return nullptr;
    int fd = AcceptOne(port, err);
    if (fd < 0) return nullptr;
    return std::make_unique<fdendpoint>(fd, fd, true);
  }
  if (endpoint.rfind("tty:", 0) == 0) {
    std::string path = endpoint.substr(4);
    // O_NONBLOCK keeps open from waiting for DCD on a serial device; O_NOCTTY keeps the terminal
    // from becoming the door's controlling one.
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !isatty(fd)) {
      err = "--line=" + endpoint + ": " + (fd < 0 ? std::strerror(errno) : "not a terminal");
      if (fd >= 0) close(fd);
      return nullptr;
    }
    auto ep = std::make_unique<fdendpoint>(fd, fd, true);
    ep->MarkDevice();
    return ep;
  }
  err = "--line takes " + LineKindsUsage() + ", not \"" + endpoint + "\"";
  return nullptr;
}

std::string LineKindsUsage() {
  std::string kinds = "stdio, fd:N, tcp:HOST:PORT, listen:PORT";
  for (const endpointkindrec& k : lineoptions.kinds) kinds += ", " + k.usage;
  return kinds + " or tty:PATH";
}

}  // namespace pc::host

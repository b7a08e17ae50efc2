// The line on Windows: Winsock endpoints (tcp:HOST:PORT, listen:PORT) and
// the buffered line's host part (pc/host/linehost.h).  There are no serial
// devices, inherited descriptors or standard streams as lines here.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "pc/host/callout.h"
#include "pc/host/line.h"
#include "pc/host/lineaddr.h"
#include "pc/host/linehost.h"
#include "pc/host/windows/winsock.h"
#include "pc/host/windows/wintext.h"

namespace pc::host {

namespace {

// Turns an endpoint string into a non-blocking socket wrapped in an object that owns it: kinds
// registered in lineoptions get the first chance, then tcp: dials out and listen: waits for one
// caller. Reads and writes share one convention: a positive count is progress, 0 means nothing
// could move just now, and -1 means the connection is gone for good. The free functions near the
// end work on the bare descriptor that ReadFd and WriteFd give out, and take a negative one as no
// socket.
std::atomic<bool> hangupsignalled{false};

// A connected stream socket, non-blocking.
class socketendpoint : public lineendpoint {
 public:
  // Takes ownership of the socket. Non-blocking mode is what lets Read and Write return 0 instead
  // of stalling, and TCP_NODELAY sends small writes without waiting to gather more.
  explicit socketendpoint(SOCKET s) : s_(s) {
    u_long on = 1;
    ioctlsocket(s_, FIONBIO, &on);
    BOOL nodelay = TRUE;
    setsockopt(s_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
  }
  ~socketendpoint() override { Close(); }

  long Read(uint8_t* buf, size_t n) override {
    if (gone_) return -1;
    // The cap keeps the size_t within recv's int, so one call moves at most 1 MiB and the caller
    // must go by the returned count.
    int r = recv(s_, reinterpret_cast<char*>(buf), static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
    if (r > 0) return r;
    // recv's 0 is the peer's orderly close; it becomes -1 because 0 here already means no data
    // yet.
    if (r == 0) {
      gone_ = true;
      return -1;
    }
    if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    gone_ = true;
    return -1;
  }

  // May take fewer than n bytes, or 0 while the send buffer is full; the caller keeps the rest and
  // tries again.
  long Write(const uint8_t* buf, size_t n) override {
    if (gone_) return -1;
    int r = send(s_, reinterpret_cast<const char*>(buf), static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
    if (r >= 0) return r;
    if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    gone_ = true;
    return -1;
  }

  bool Carrier() override { return !gone_ && s_ != INVALID_SOCKET; }
  int ReadFd() const override { return gone_ ? -1 : static_cast<int>(s_); }
  int WriteFd() const override { return gone_ ? -1 : static_cast<int>(s_); }

  void Close() override {
    // Makes a second call harmless: the destructor closes again after an explicit Close, and by
    // then the handle value could belong to another socket.
    if (s_ == INVALID_SOCKET) return;
    closesocket(s_);
    s_ = INVALID_SOCKET;
    gone_ = true;
  }

 private:
  SOCKET s_;
  bool gone_ = false;
};

// Blocks without a time limit until a caller connects, on the loopback address only. The listener
// is then closed, so one call serves one caller.
SOCKET AcceptOne(int port, std::string& err) {
  SOCKET ls = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (ls == INVALID_SOCKET) {
    err = "cannot make a socket: " + SocketErrorText();
    return INVALID_SOCKET;
  }
  BOOL excl = TRUE;  // no other program may take the port over
  setsockopt(ls, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&excl), sizeof excl);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0) {
    // The error text is taken before closesocket, which may overwrite Winsock's last error.
    err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + SocketErrorText();
    closesocket(ls);
    return INVALID_SOCKET;
  }
  SOCKET s = accept(ls, nullptr, nullptr);
  if (s == INVALID_SOCKET) err = "accepting the caller failed: " + SocketErrorText();
  closesocket(ls);
  return s;
}

}  // namespace

bool SocketsStart() {
  // The static's initializer runs once, so later calls return the first result, a failure
  // included.
  static const bool ok = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return ok;
}

std::string SocketErrorText() { return Win32Text(static_cast<DWORD>(WSAGetLastError())); }

std::unique_ptr<lineendpoint> OpenEndpoint(const std::string& endpoint, std::string& err) {
  // The first matching prefix decides, even if its open fails. This runs before SocketsStart, so a
  // registered kind cannot count on Winsock being started here.
  for (const endpointkindrec& k : lineoptions.kinds)
    if (k.open && endpoint.rfind(k.prefix, 0) == 0) return k.open(endpoint, err);
  if (!SocketsStart()) {
    err = "Windows sockets cannot be started: " + SocketErrorText();
    return nullptr;
  }
  if (endpoint.rfind("tcp:", 0) == 0) {
    std::string host;
    int port = 0;
    if (!ParseTcpLine(endpoint, host, port, err)) return nullptr;
    // Bounded as every call is (pc/callwait.h), the hot keys acting meanwhile.
    int s = CallConnect(host, port, false, err);
    if (s < 0) return nullptr;
    return std::make_unique<socketendpoint>(static_cast<SOCKET>(s));
  }
  if (endpoint.rfind("listen:", 0) == 0) {
    int port = 0;
    if (!ParseListenLine(endpoint, port, err)) return nullptr;
    SOCKET s = AcceptOne(port, err);
    if (s == INVALID_SOCKET) return nullptr;
    return std::make_unique<socketendpoint>(s);
  }
  err = "--line takes " + LineKindsUsage() + " on Windows, not \"" + endpoint + "\"";
  return nullptr;
}

std::string LineKindsUsage() {
  std::string kinds = "tcp:HOST:PORT";
  for (const endpointkindrec& k : lineoptions.kinds) kinds += ", " + k.usage;
  return kinds + " or listen:PORT";
}

// Handed-over lines are a Linux BBS's way (a door's); the terminal on
// Windows always calls out.
void NoteInheritedFds() {}
std::string InheritedLineCheck(long fd, inheritedkind kind) {
  (void)fd;
  (void)kind;
  return "Windows hands no descriptors over";
}
std::string LineOpenInherited(long fd, inheritedkind kind, bool telnet) {
  (void)telnet;
  return "--line=fd:" + std::to_string(fd) + ": " + InheritedLineCheck(fd, kind);
}

// Windows has neither SIGHUP nor SIGPIPE: a closed connection is an error of
// the send itself.
void LineSignalsOpen() {}
void LineSignalsClose() {}
void LineSignalsInChild() {}
bool LineHangupSignalled() { return hangupsignalled.load(); }
void LineHangupClear() { hangupsignalled = false; }

bool LineHungUpBehind(int fd) {
  if (fd < 0) return false;
  WSAPOLLFD p{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  // Readable with nothing to read is an orderly close by the peer.
  char b;
  // MSG_PEEK leaves the byte for the next Read: with one byte waiting recv returns 1, so this is
  // no hang-up.
  return (p.revents & POLLRDNORM) && recv(static_cast<SOCKET>(fd), &b, 1, MSG_PEEK) == 0;
}

// True says only that there was a descriptor to wait on: a timeout returns it too, so the next
// write may still take 0 bytes.
bool LineWaitWritable(int fd, int ms) {
  if (fd < 0) return false;
  WSAPOLLFD p{static_cast<SOCKET>(fd), POLLWRNORM, 0};
  WSAPoll(&p, 1, ms);
  return true;
}

// Ends both directions but does not free the handle; closing it stays with the owner.
void LineShutdown(int fd) {
  if (fd >= 0) shutdown(static_cast<SOCKET>(fd), SD_BOTH);
}

}  // namespace pc::host

// Test helpers for the serial line: a peer at the far end of the caller's
// line (a socket pair, a TCP connection, pipes or a pty), the PC's serial
// hardware and the comm modules reset, and pumping until something happens.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/fossil.h"
#include "pc/host/line.h"
#include "pc/idle.h"
#include "pc/intr.h"
#include "pc/uart.h"

namespace qbxtest {

// Resets the PC's serial hardware and the comm modules; no line.
inline void SerialReset() {
  pc::SerialLineStop();
  pc::host::lineoptions = {};
  pc::IdleReset();
  pc::ClockSetReal();
  UartInit();
  pc::HeapInit(600000);
  pc::SerialHardwareReset();
  PortSwitchInit();
  fossilport = 0;
  pc::IntrInstall(0x14, nullptr);
}

// Calls IdleWait(1) until done() or at most passes times; returns the passes used.
inline int PumpUntil(const std::function<bool()>& done, int passes = 2000) {
  for (int i = 0; i < passes; i++) {
    if (done()) return i;
    pc::IdleWait(1);
  }
  return done() ? passes : -1;
}

// The far end of a socket pair whose other end is the door's line (fd:N).
class linepeer {
 public:
  explicit linepeer(bool telnet = false) {
    SerialReset();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
      door_ = sv[0];
      peer_ = sv[1];
      err_ = pc::SerialLineStart("fd:" + std::to_string(door_), telnet);
    } else {
      err_ = "socketpair failed";
    }
  }
  ~linepeer() {
    SerialReset();
    if (door_ >= 0) close(door_);
    if (peer_ >= 0) close(peer_);
  }
  const std::string& error() const { return err_; }
  int fd() const { return peer_; }

  void Write(const std::vector<uint8_t>& b) {
    size_t off = 0;
    while (off < b.size()) {
      ssize_t w = write(peer_, b.data() + off, b.size() - off);
      if (w <= 0) return;
      off += static_cast<size_t>(w);
    }
  }
  // Reads until n bytes came, pumping the door's side meanwhile (bounded).
  std::vector<uint8_t> Read(size_t n, int passes = 2000) {
    std::vector<uint8_t> got;
    for (int i = 0; i < passes && got.size() < n; i++) {
      Drain(got, n);
      if (got.size() >= n) break;
      pc::IdleWait(1);
    }
    Drain(got, n);
    return got;
  }
  // Everything that arrives while the door's side is pumped for a few passes.
  std::vector<uint8_t> ReadAvailable(int passes = 20) {
    std::vector<uint8_t> got;
    for (int i = 0; i < passes; i++) {
      pc::IdleWait(1);
      Drain(got, SIZE_MAX);
    }
    return got;
  }
  void ClosePeer() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

 private:
  void Drain(std::vector<uint8_t>& got, size_t n) {
    uint8_t buf[4096];
    while (got.size() < n && peer_ >= 0) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
      ssize_t r = read(peer_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) return;
      got.insert(got.end(), buf, buf + r);
    }
  }
  int door_ = -1, peer_ = -1;
  std::string err_;
};

inline std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; i++) v[i] = static_cast<uint8_t>(i);
  return v;
}

// Receives n bytes through the port switch, waiting (bounded) between them.
inline std::vector<uint8_t> PortReceiveN(size_t n, int passes = 4000) {
  std::vector<uint8_t> got;
  for (int i = 0; i < passes && got.size() < n; i++) {
    while (got.size() < n && PortReady()) {
      uint8_t b = 0;
      PortReceive(b);
      got.push_back(b);
    }
    if (got.size() < n) pc::IdleWait(1);
  }
  return got;
}

}  // namespace qbxtest

// A caller's line held in memory for the fuzz targets: it hands out the
// input in pieces of chosen sizes, then reports the hang-up; it keeps what the
// door wrote, taking all of it, none of it, or a little at a time.
#pragma once
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "fuzzsupport.h"
#include "pc/fossil.h"
#include "pc/host/line.h"
#include "pc/idle.h"
#include "pc/intr.h"
#include "pc/uart.h"

namespace qbxfuzz {

struct memlinestate {
  std::string input;
  size_t at = 0;
  size_t piece = 4096;      // bytes handed out per read, at least 1
  size_t writecap = SIZE_MAX;  // bytes taken per write (0: the caller never reads)
  bool hangup = true;       // the caller hangs up after the input (else goes quiet)
  size_t quiet = 0;         // reads that find nothing before that hang-up
  std::vector<uint8_t> written;
  bool closed = false;
};

class memline : public pc::host::lineendpoint {
 public:
  explicit memline(std::shared_ptr<memlinestate> s) : s_(std::move(s)) {
    // Always readable: a wait on the line never sleeps, the next read answers.
    fd_ = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~memline() override { Close(); }
  long Read(uint8_t* buf, size_t n) override {
    if (s_->at >= s_->input.size()) {
      if (!s_->hangup) return 0;
      if (s_->quiet == 0) return -1;
      s_->quiet--;
      return 0;
    }
    size_t k = std::min({n, s_->piece, s_->input.size() - s_->at});
    std::copy_n(s_->input.data() + s_->at, k, buf);
    s_->at += k;
    return static_cast<long>(k);
  }
  long Write(const uint8_t* buf, size_t n) override {
    size_t k = std::min(n, s_->writecap);
    s_->written.insert(s_->written.end(), buf, buf + k);
    return static_cast<long>(k);
  }
  bool Carrier() override { return !s_->closed; }
  int ReadFd() const override { return fd_; }
  int WriteFd() const override { return fd_; }
  void Close() override {
    s_->closed = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::shared_ptr<memlinestate> s_;
  int fd_ = -1;
};

// The serial side on a line held in memory, as a remote call sets it up:
// COM1 at 38400 bps through the chosen driver.
inline void OpenMemLine(std::shared_ptr<memlinestate> st, bool internal) {
  pc::SerialLineStop();
  UartInit();
  pc::SerialHardwareReset();
  PortSwitchInit();
  fossilport = 0;
  pc::IntrInstall(0x14, nullptr);
  pc::host::LineAttach(std::make_unique<memline>(std::move(st)));
  pc::FossilDriverInstall();
  pc::serialline.idlepoller = pc::IdleAddPoller(pc::SerialIdleStep);
  if (internal)
    UseInternal();
  else
    UseFossil();
  PortOpen(1);
  QBX_FUZZ_CHECK(portswitch.portopened);
  PortSetBaud(38400);
  PortFlow(false, true, false);
}

// Closes the port (what the drivers still hold goes out) and the line.
inline void CloseMemLine() {
  PortClose();
  pc::SerialLineStop();
}

}  // namespace qbxfuzz

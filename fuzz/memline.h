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

#include "pc/host/line.h"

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

}  // namespace qbxfuzz

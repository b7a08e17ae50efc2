// rlogin:USER@HOST[:PORT] (RFC 1282): after the connection the client sends
// NUL, its user name, NUL, the user name on the server, NUL, the terminal
// type and speed, NUL; the server answers with one NUL byte, then the line is
// 8-bit data both ways.  The server asks for the window size with urgent
// data (bit 80h of the urgent byte); the answer is FF FF 's' 's' and rows,
// columns, pixel width and height, 16 bits each, high byte first.
//
// The server's user name is the user name.  The client's user name is the
// BBS list's password when it gives one, else empty: BBSes (Synchronet among
// them) take the client's user name as the password, and one that is not
// the password counts as a failed login there, toward its bans; without
// one such a BBS asks for the password, as a standard rlogind (which reads
// the client's name only for its trust files) does.  RLogin is clear text
// whatever is sent: a password typed at the BBS's prompt crosses the same
// line, so the stored one is no weaker.
//
// The socket's reads, writes and urgent data are the host's (remote.h), so
// this is the same on Linux and Windows.
#include <string>

#include "pc/host/remote/remote.h"

namespace pc::host {
namespace {

constexpr int RLOGIN_PORT = 513;
constexpr const char* RLOGIN_SPEED = "/38400";
constexpr uint8_t URGENT_WINDOW = 0x80;  // the server asks for the window size

class rloginendpoint : public lineendpoint {
 public:
  rloginendpoint(int fd, const remoteaddrrec& addr) : fd_(fd) {
    out_.push_back('\0');
    out_ += remoteline.password;
    out_.push_back('\0');
    out_ += addr.user;
    out_.push_back('\0');
    out_ += remoteline.ttype + RLOGIN_SPEED;
    out_.push_back('\0');
    cols_ = remoteline.cols;
    rows_ = remoteline.rows;
    Push();
  }
  ~rloginendpoint() override { Close(); }

  long Read(uint8_t* buf, size_t n) override {
    if (fd_ < 0 || gone_) return -1;
    Urgent();
    const long r = SocketRead(fd_, buf, n);
    if (r < 0) {
      gone_ = true;
      return -1;
    }
    size_t k = static_cast<size_t>(r);
    if (k > 0 && !acked_) {
      // The server's NUL that takes the login is not the BBS's text.
      acked_ = true;
      if (buf[0] == 0) {
        for (size_t i = 1; i < k; i++) buf[i - 1] = buf[i];
        k--;
      }
    }
    return static_cast<long>(k);
  }

  long Write(const uint8_t* buf, size_t n) override {
    if (fd_ < 0 || gone_) return -1;
    if (!Push()) return -1;
    if (!out_.empty()) return 0;
    const long w = SocketWrite(fd_, buf, n);
    if (w < 0) gone_ = true;
    return w;
  }

  bool Carrier() override { return fd_ >= 0 && !gone_; }
  int ReadFd() const override { return gone_ ? -1 : fd_; }
  int UrgentFd() const override { return gone_ ? -1 : fd_; }
  int WriteFd() const override { return gone_ ? -1 : fd_; }
  bool OutputPending() const override { return !out_.empty(); }
  bool Push() override {
    while (!out_.empty() && fd_ >= 0 && !gone_) {
      const long w = SocketWrite(fd_, reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
      if (w < 0) gone_ = true;
      if (w <= 0) break;
      out_.erase(0, static_cast<size_t>(w));
    }
    return !gone_;
  }
  void Close() override {
    SocketClose(fd_);
    fd_ = -1;
  }

 private:
  // Urgent data is the server's control byte (out of band, so it never
  // reaches the screen); a request for the window size is answered.
  void Urgent() {
    uint8_t b = 0;
    if (!SocketUrgentByte(fd_, b)) return;
    if (b & URGENT_WINDOW) {
      const uint16_t v[4] = {static_cast<uint16_t>(rows_), static_cast<uint16_t>(cols_), 0, 0};
      std::string w = "\xff\xff" "ss";
      for (uint16_t x : v) {
        w.push_back(static_cast<char>(x >> 8));
        w.push_back(static_cast<char>(x & 0xFF));
      }
      out_ += w;
      Push();
    }
  }

  int fd_;
  bool gone_ = false;
  bool acked_ = false;
  int cols_ = 80, rows_ = 24;
  std::string out_;  // the login and window sizes not written yet
};

}  // namespace

std::unique_ptr<lineendpoint> OpenRloginLine(const std::string& endpoint, std::string& err) {
  remoteaddrrec addr;
  if (!ParseRemoteAddr(endpoint.substr(7), RLOGIN_PORT, addr, err)) {
    err = "--line=rlogin:" + err;
    return nullptr;
  }
  int fd = CallConnect(addr.host, addr.port, true, err);
  if (fd < 0) return nullptr;
  return RloginOn(fd, addr, err);
}

std::unique_ptr<lineendpoint> RloginOn(int fd, const remoteaddrrec& addr, std::string& err) {
  err.clear();
  return std::make_unique<rloginendpoint>(fd, addr);
}

}  // namespace pc::host

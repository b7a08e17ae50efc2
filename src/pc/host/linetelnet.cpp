// Telnet framing on top of any endpoint (--telnet), with libtelnet doing the
// protocol: 0xFF is escaped on the way out, commands and subnegotiations are
// stripped on the way in, BINARY is negotiated both ways, and we offer ECHO
// and SGA (the door echoes; no go-aheads).  A client that has not agreed to
// send binary stuffs a NUL after each CR it sends: that NUL is dropped.  On a
// socket the BBS already negotiated on, binary counts as agreed from the
// start (a client in binary need not answer the offer again, RFC 1143).
//
// A client cannot make the door hold more and more: while the answers to its
// negotiation wait unsent (it does not read them), nothing more is read from
// it.  Nor can it switch on compression of its own input, which the door
// never offers: the library would inflate everything after a compression
// marker, so the tracker is started afresh right after one.
//
// The terminal plays the other side (telnetrole::client): it asks the BBS to
// echo (DO ECHO) and to suppress go-aheads (DO SGA), offers and asks for
// BINARY at once, says it is an "ANSI" terminal (TTYPE) and gives its window
// size (NAWS, the BBS's part of its screen).  Until the BBS has agreed to
// take binary from it, a CR it sends is followed by a NUL, as the network
// virtual terminal wants; a NUL after a CR from a BBS that does not send
// binary is dropped, as on the server's side.
#include <cstddef>
#include <cstdint>
#include <libtelnet.h>

#include <deque>

#include "pc/host/line.h"

namespace pc::host {
namespace {

const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

const telnet_telopt_t kClientTelopts[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr size_t TELNET_PENDCAP = 65536;
// Bytes of one subnegotiation handed to the tracker; the rest is dropped.
// (The library's own buffer is larger: a longer one would otherwise make it
// give up the subnegotiation and take its rest as text.)
constexpr size_t TELNET_SBCAP = 1024;
// A subnegotiation longer than this (twice the library's largest buffer) is
// broken: taken as ended there, so that one that never ends cannot swallow
// the line for good; what follows is data again.
constexpr size_t TELNET_SBMAX = 32768;

// Where the input is in the telnet syntax, for the subnegotiation cap.
enum class sbscan : uint8_t { data, iac, option, sb, sbiac };

class telnetendpoint : public lineendpoint {
 public:
  telnetendpoint(std::unique_ptr<lineendpoint> inner, bool binaryagreed, const telnetrolerec& role)
      : inner_(std::move(inner)), role_(role), hisbinary_(binaryagreed) {
    telopts_ = role_.client ? kClientTelopts : kTelopts;
    t_ = telnet_init(telopts_, &telnetendpoint::OnEvent, 0, this);
    if (t_ && !role_.client) {
      telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_BINARY);
      telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_BINARY);
      telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_ECHO);
      telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_SGA);
    } else if (t_) {
      telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_ECHO);
      telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_SGA);
      telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_SGA);
      telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_BINARY);
      telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_BINARY);
      telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_TTYPE);
      telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_NAWS);
    }
    FlushOut();
  }
  ~telnetendpoint() override {
    Close();
    if (t_) telnet_free(t_);
  }

  long Read(uint8_t* buf, size_t n) override {
    if (!gone_ && out_.size() >= TELNET_PENDCAP) FlushOut();
    if (in_.empty() && !gone_ && out_.size() < TELNET_PENDCAP) {
      uint8_t raw[4096];
      long r = inner_->Read(raw, sizeof raw);
      if (r < 0) {
        gone_ = true;
      } else if (r > 0 && t_) {
        Receive(raw, static_cast<size_t>(r));
      }
      FlushOut();  // answers to the client's negotiation
    }
    if (in_.empty()) return gone_ ? -1 : 0;
    size_t k = 0;
    while (k < n && !in_.empty()) {
      buf[k++] = in_.front();
      in_.pop_front();
    }
    return static_cast<long>(k);
  }

  long Write(const uint8_t* buf, size_t n) override {
    if (gone_) return -1;
    if (!FlushOut()) return -1;
    if (out_.size() >= TELNET_PENDCAP) return 0;
    if (t_ && role_.client && !mybinary_) {
      // Not in binary yet: CR NUL for a CR of its own.
      for (size_t i = 0; i < n; i++) {
        telnet_send(t_, reinterpret_cast<const char*>(buf + i), 1);
        if (buf[i] == '\r') telnet_send(t_, "", 1);
      }
    } else if (t_) {
      telnet_send(t_, reinterpret_cast<const char*>(buf), n);
    }
    if (!FlushOut()) return -1;
    return static_cast<long>(n);
  }

  bool Carrier() override { return !gone_ && inner_->Carrier(); }
  bool ClearToSend() override { return inner_->ClearToSend(); }
  bool SetDtr(bool up) override { return inner_->SetDtr(up); }
  // Not watched while unsent answers hold reading back; their writability wakes the line.
  int ReadFd() const override { return out_.size() < TELNET_PENDCAP ? inner_->ReadFd() : -1; }
  int UrgentFd() const override { return out_.size() < TELNET_PENDCAP ? inner_->UrgentFd() : -1; }
  bool InputHeld() const override { return !in_.empty() || (out_.size() < TELNET_PENDCAP && inner_->InputHeld()); }
  int WriteFd() const override { return inner_->WriteFd(); }
  bool OutputPending() const override { return !out_.empty(); }
  bool Push() override { return !gone_ && FlushOut(); }
  void SetSpeed(uint32_t bps) override { inner_->SetSpeed(bps); }
  void SetHardwareFlow(bool on) override { inner_->SetHardwareFlow(on); }
  void Close() override { inner_->Close(); }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* ud) {
    auto* self = static_cast<telnetendpoint*>(ud);
    switch (ev->type) {
      case TELNET_EV_DATA:
        for (size_t i = 0; i < ev->data.size; i++) {
          uint8_t b = static_cast<uint8_t>(ev->data.buffer[i]);
          if (self->aftercr_ && b == 0 && !self->hisbinary_) {
            self->aftercr_ = false;
            continue;
          }
          self->aftercr_ = b == '\r';
          self->in_.push_back(b);
        }
        break;
      case TELNET_EV_SEND:
        self->out_.insert(self->out_.end(), ev->data.buffer, ev->data.buffer + ev->data.size);
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->hisbinary_ = true;
        break;
      case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->hisbinary_ = false;
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->mybinary_ = true;
        if (ev->neg.telopt == TELNET_TELOPT_NAWS && self->role_.client) self->SendWindowSize();
        break;
      case TELNET_EV_DONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->mybinary_ = false;
        break;
      case TELNET_EV_TTYPE:
        if (self->role_.client && ev->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(self->t_, self->role_.ttype.c_str());
        break;
      case TELNET_EV_COMPRESS:
        if (ev->compress.state) self->inflating_ = true;
        break;
      default:
        break;  // other commands, subnegotiations and warnings are dropped
    }
  }

  // Hands raw input to the tracker one byte at a time: compression starts
  // at the byte that ends its marker, so a tracker that started inflating is
  // replaced before it sees the next byte.
  void Receive(const uint8_t* raw, size_t n) {
    for (size_t i = 0; i < n && t_; i++) {
      if (!Pass(raw[i])) continue;
      telnet_recv(t_, reinterpret_cast<const char*>(raw + i), 1);
      if (inflating_) {
        telnet_free(t_);
        t_ = telnet_init(telopts_, &telnetendpoint::OnEvent, 0, this);
        inflating_ = false;
      }
    }
  }

  // Follows the input's telnet syntax: false for a byte of a subnegotiation
  // past TELNET_SBCAP (IAC SE still ends it for the tracker).
  bool Pass(uint8_t b) {
    switch (scan_) {
      case sbscan::data:
        if (b == TELNET_IAC) scan_ = sbscan::iac;
        return true;
      case sbscan::iac:
        Command(b);
        return true;
      case sbscan::option:
        scan_ = sbscan::data;
        return true;
      case sbscan::sb:
        if (b == TELNET_IAC) {
          scan_ = sbscan::sbiac;
          return sblen_ < TELNET_SBCAP;
        }
        if (++sblen_ > TELNET_SBMAX) {
          const char end[2] = {static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_SE)};
          telnet_recv(t_, end, 2);
          scan_ = sbscan::data;
          return true;
        }
        return sblen_ <= TELNET_SBCAP;
      case sbscan::sbiac:
        if (b == TELNET_IAC) {  // an escaped 255 inside
          scan_ = sbscan::sb;
          return ++sblen_ <= TELNET_SBCAP;
        }
        if (sblen_ >= TELNET_SBCAP) {
          // The IAC was held back: the tracker gets it with what ends the subnegotiation.
          const char iac = static_cast<char>(TELNET_IAC);
          telnet_recv(t_, &iac, 1);
        }
        Command(b);
        return true;
    }
    return true;
  }
  void Command(uint8_t b) {
    if (b == TELNET_SB) {
      scan_ = sbscan::sb;
      sblen_ = 0;
    } else if (b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT) {
      scan_ = sbscan::option;
    } else {
      scan_ = sbscan::data;  // IAC IAC (a data byte 255), SE and the other commands
    }
  }

  // NAWS: columns and rows, 16 bits each, high byte first.
  void SendWindowSize() {
    if (!t_) return;
    const char size[4] = {static_cast<char>(role_.cols >> 8), static_cast<char>(role_.cols & 0xFF),
                          static_cast<char>(role_.rows >> 8), static_cast<char>(role_.rows & 0xFF)};
    telnet_begin_sb(t_, TELNET_TELOPT_NAWS);
    telnet_send(t_, size, sizeof size);
    telnet_finish_sb(t_);
  }

  // Writes pending protocol output; false when the peer has gone.
  bool FlushOut() {
    while (!out_.empty()) {
      size_t chunk = 0;
      uint8_t tmp[4096];
      for (; chunk < sizeof tmp && chunk < out_.size(); chunk++) tmp[chunk] = out_[chunk];
      long w = inner_->Write(tmp, chunk);
      if (w < 0) {
        gone_ = true;
        return false;
      }
      if (w == 0) break;
      out_.erase(out_.begin(), out_.begin() + w);
    }
    return true;
  }

  std::unique_ptr<lineendpoint> inner_;
  telnetrolerec role_;
  const telnet_telopt_t* telopts_ = kTelopts;
  telnet_t* t_ = nullptr;
  std::deque<uint8_t> in_, out_;
  bool gone_ = false;
  bool aftercr_ = false;
  bool hisbinary_ = false;
  bool mybinary_ = false;   // the peer agreed to take binary from us (DO BINARY)
  bool inflating_ = false;  // the tracker took a compression marker
  sbscan scan_ = sbscan::data;
  size_t sblen_ = 0;        // bytes of the subnegotiation under way
};

}  // namespace

std::unique_ptr<lineendpoint> TelnetFraming(std::unique_ptr<lineendpoint> inner, bool binaryagreed,
                                            const telnetrolerec& role) {
  return std::make_unique<telnetendpoint>(std::move(inner), binaryagreed, role);
}

}  // namespace pc::host

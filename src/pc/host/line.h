// The caller's line on the Linux host: its endpoints (--line, --telnet).
//
// An endpoint is one small interface (bytes in, bytes out, carrier, close);
// the kinds are stdio, fd:N, tcp:HOST:PORT, listen:PORT and tty:PATH, and the
// telnet framing wraps any of them.  Above the endpoint sits the buffered line
// of pc/line.h, which the PC's serial hardware uses; the hardware never knows
// which endpoint it has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/line.h"

namespace pc::host {

class lineendpoint {
 public:
  virtual ~lineendpoint() = default;
  // Reads up to n bytes without blocking: the count, 0 when nothing is there
  // now, -1 when the peer has gone (EOF, EIO, hang-up).
  virtual long Read(uint8_t* buf, size_t n) = 0;
  // Writes up to n bytes without blocking: the count taken (0 when the line
  // can take nothing now), -1 when the peer has gone.
  virtual long Write(const uint8_t* buf, size_t n) = 0;
  // False once the peer has gone or (on a serial device) DCD is low.
  virtual bool Carrier() = 0;
  // The descriptor whose readability means input (or hang-up) is waiting.
  virtual int ReadFd() const = 0;
  // The socket whose urgent data the endpoint takes itself on every Read (-1:
  // none): watched with ReadFd, so that urgent data ends a wait at once.
  virtual int UrgentFd() const { return -1; }
  // Input the endpoint already took off its descriptor and holds itself (a
  // library's buffer): the descriptor no longer shows it, so the line's wait
  // looks here before it sleeps.
  virtual bool InputHeld() const { return false; }
  // The descriptor whose writability means the endpoint can take more output
  // (-1: none to watch).
  virtual int WriteFd() const { return -1; }
  // Output the endpoint holds itself (a framing's own buffer): whether there
  // is some, and writing what it can of it (false when the peer has gone).
  virtual bool OutputPending() const { return false; }
  virtual bool Push() { return true; }
  // A serial device's DTR line: lowered (false) or raised.  False when the
  // endpoint has no such line (a socket, a pipe, a pty).
  virtual bool SetDtr(bool up) {
    (void)up;
    return false;
  }
  // A serial device's clear-to-send line (others: always true).
  virtual bool ClearToSend() { return true; }
  // Line speed and hardware flow control (serial devices only).
  virtual void SetSpeed(uint32_t bps) { (void)bps; }
  virtual void SetHardwareFlow(bool on) { (void)on; }
  // Gives the descriptors back (terminal modes restored).  Safe to call twice.
  virtual void Close() = 0;
};

// Opens an endpoint from its --line text.  nullptr and err set on failure.
// Kinds a program adds (lineoptions.kinds) are looked at first.
std::unique_ptr<lineendpoint> OpenEndpoint(const std::string& endpoint, std::string& err);

// Wraps an endpoint in telnet framing (binary negotiated both ways).  With
// binaryagreed the client is taken to be in binary already (a socket the BBS
// negotiated on): a NUL after its CR is data from the start.
// role says which side of the connection we are.
std::unique_ptr<lineendpoint> TelnetFraming(std::unique_ptr<lineendpoint> inner, bool binaryagreed = false,
                                            const telnetrolerec& role = telnetrolerec{});

// In a child between fork and exec: the signal dispositions the line changed
// (SIGPIPE, ignored while the line is open) as the door found them.
void LineSignalsInChild();

}  // namespace pc::host

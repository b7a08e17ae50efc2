// A caller's line whose bytes arrive at set times of the PC clock (manual
// mode): a test says "ESC now, [A 4 ms later" and the line delivers exactly
// that, whatever the host's speed.  It is wired as --line is (the FOSSIL
// driver resident, the idle wait stepping the serial hardware), and the
// clock's waits jump to the next arrival instead of sleeping.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/fossil.h"
#include "pc/host/line.h"
#include "pc/idle.h"
#include "pc/uart.h"
#include "support/serialline.h"

namespace qbxtest {

class scriptedendpoint : public pc::host::lineendpoint {
 public:
  struct arrival {
    int64_t at;  // PC clock milliseconds
    std::vector<uint8_t> bytes;
  };
  scriptedendpoint(std::deque<arrival>* script, std::vector<uint8_t>* sent) : script_(script), sent_(sent) {
    timer_ = pc::IdleAddTimer([this]() -> int64_t { return script_->empty() ? -1 : script_->front().at; });
  }
  ~scriptedendpoint() override { pc::IdleRemoveTimer(timer_); }
  long Read(uint8_t* buf, size_t n) override {
    size_t got = 0;
    while (got < n && !script_->empty() && script_->front().at <= pc::ClockMs()) {
      std::vector<uint8_t>& b = script_->front().bytes;
      size_t take = std::min(n - got, b.size());
      std::copy(b.begin(), b.begin() + static_cast<long>(take), buf + got);
      b.erase(b.begin(), b.begin() + static_cast<long>(take));
      got += take;
      if (b.empty()) script_->pop_front();
    }
    return static_cast<long>(got);
  }
  long Write(const uint8_t* buf, size_t n) override {
    sent_->insert(sent_->end(), buf, buf + n);
    return static_cast<long>(n);
  }
  bool Carrier() override { return true; }
  int ReadFd() const override { return -1; }
  void Close() override {}

 private:
  std::deque<arrival>* script_;
  std::vector<uint8_t>* sent_;
  int timer_ = -1;
};

// The line on COM1 with the chosen driver (PORT_FOSSIL or PORT_INTERNAL).
// Arrivals are added in order of time, at any time.
class scriptedline {
 public:
  explicit scriptedline(uint8_t driver) {
    SerialReset();
    pc::ClockSetManual(12, 0, 0);
    pc::host::LineAttach(std::make_unique<scriptedendpoint>(&script, &sent));
    pc::FossilDriverInstall();
    pc::serialline.idlepoller = pc::IdleAddPoller(pc::SerialIdleStep);
    portswitch.portdriver = driver;
    PortOpen(1);
    PortSetBaud(2400);
    PortFlow(false, true, false);
  }
  ~scriptedline() { SerialReset(); }
  // Bytes that arrive `after` milliseconds from now.
  void Arrive(int64_t after, std::vector<uint8_t> bytes) { script.push_back({pc::ClockMs() + after, std::move(bytes)}); }
  std::deque<scriptedendpoint::arrival> script;
  std::vector<uint8_t> sent;  // what the door wrote to the line
};

}  // namespace qbxtest

#include "link/block.h"

#include <algorithm>

#include "comm/portswitch.h"
#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "pc/system.h"

blocklinkrec blocklink;

void BlockCarrierHalt() {
  if (pc::bgi.graphics) pc::RestoreCrtMode();
  pc::CrtWriteLn("Carrier dropped!: Halting program NOW!");
  pc::Halt(CARRIER_EXIT);
}

namespace {

[[noreturn]] void CarrierLost() {
  if (blocklink.carrierlost) blocklink.carrierlost();
  // A carrierlost that returned must not let the exchange go on.
  BlockCarrierHalt();
}

constexpr int BYTE_WAIT_MS = 1000;  // a quiet line is looked at again after this

bool Timed() { return blocklink.quietms > 0 && blocklink.exchangestart >= 0; }

void QuietCheck() {
  if (!Timed() || pc::ClockMs() - blocklink.exchangestart < blocklink.quietms) return;
  blocklink.exchangestart = -1;
  if (blocklink.quietover) blocklink.quietover();
  CarrierLost();
}

// One block exchange: timed from its start, given up however it ends.
struct exchangerec {
  explicit exchangerec(bool now) { blocklink.exchangestart = now ? pc::ClockMs() : -1; }
  ~exchangerec() { blocklink.exchangestart = -1; }
  // The first byte came or went.
  static void First() {
    if (blocklink.exchangestart < 0) blocklink.exchangestart = pc::ClockMs();
  }
};

}  // namespace

void BlockQuietRule(int64_t ms, bool fromcall, void (*over)()) {
  blocklink.quietms = ms > 0 ? ms : 0;
  blocklink.quietfromcall = fromcall;
  blocklink.quietover = over;
  blocklink.exchangestart = -1;
}

void BlockExchangeBegin() { blocklink.exchangestart = pc::ClockMs(); }
void BlockExchangeEnd() { blocklink.exchangestart = -1; }

void sendbyte(uint8_t b) { PortSend(b); }

void getbyte(uint8_t& b) {
  const int64_t since = pc::ClockMs();
  QuietCheck();  // also when the bytes come without a pause
  while (!PortReady()) {
    // The peer hanging up is a lost carrier too; a request to end the program
    // goes to the program's own handler.
    if (!carrierpresent() || pc::StopPending() == pc::STOP_HANGUP) CarrierLost();
    pc::StopCheck();
    if (blocklink.waitpass) blocklink.waitpass(since);
    QuietCheck();
    // Input, a hang-up or a signal ends the wait at once; the time-out only
    // bounds how long a quiet line goes unlooked-at (and ends as the quiet
    // time runs out).
    int64_t wait = BYTE_WAIT_MS;
    if (Timed()) wait = std::clamp<int64_t>(blocklink.exchangestart + blocklink.quietms - pc::ClockMs(), 1, wait);
    pc::IdleWait(static_cast<int>(wait));
  }
  PortReceive(b);
}

bool carrierpresent() { return PortCarrier(); }

void carriercheck() {
  if (!carrierpresent()) CarrierLost();
}

uint16_t blocksum(const uint8_t* data, uint16_t count) {
  uint16_t sum = 0;
  for (uint16_t i = 0; i < count; i++) sum = static_cast<uint16_t>(sum + data[i]);
  return sum;
}

// The try counter is wider than the retry count, so that even retries = 255
// ends after retries + 1 tries.
bool sendblock(const void* data, uint16_t count, uint8_t retries) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  exchangerec exchange(true);  // its first byte goes now
  int tries = 0;
  bool done = false;
  while (!done) {
    tries++;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < count; i++) {
      carriercheck();
      sendbyte(p[i]);
      sum = static_cast<uint16_t>(sum + p[i]);
    }
    carriercheck();
    sendbyte(static_cast<uint8_t>(sum >> 8));
    carriercheck();
    sendbyte(static_cast<uint8_t>(sum & 0xFF));
    carriercheck();
    uint8_t answer = 0;
    getbyte(answer);
    if (answer == BLOCK_ACK || tries > retries) done = true;
  }
  return tries <= retries;
}

bool readblock(void* data, uint16_t count, uint8_t retries) {
  uint8_t* p = static_cast<uint8_t*>(data);
  exchangerec exchange(blocklink.quietfromcall);
  int tries = 0;
  bool done = false;
  while (!done) {
    tries++;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < count; i++) {
      carriercheck();
      uint8_t b = 0;
      getbyte(b);
      exchangerec::First();
      p[i] = b;
      sum = static_cast<uint16_t>(sum + b);
    }
    uint8_t hi = 0, lo = 0;
    carriercheck();
    getbyte(hi);
    carriercheck();
    getbyte(lo);
    uint16_t received = static_cast<uint16_t>(hi * 256 + lo);
    carriercheck();
    if (received == sum) {
      sendbyte(BLOCK_ACK);
      done = true;
    } else {
      sendbyte(BLOCK_NAK);
      if (tries > retries) done = true;
    }
  }
  return tries <= retries;
}

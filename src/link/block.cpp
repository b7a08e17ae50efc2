#include "link/block.h"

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

}  // namespace

void sendbyte(uint8_t b) { PortSend(b); }

void getbyte(uint8_t& b) {
  const int64_t since = pc::ClockMs();
  while (!PortReady()) {
    // The peer hanging up is a lost carrier too; a request to end the program
    // goes to the program's own handler.
    if (!carrierpresent() || pc::StopPending() == pc::STOP_HANGUP) CarrierLost();
    pc::StopCheck();
    if (blocklink.waitpass) blocklink.waitpass(since);
    // Input, a hang-up or a signal ends the wait at once; the time-out only
    // bounds how long a quiet line goes unlooked-at.
    pc::IdleWait(250);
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
  int tries = 0;
  bool done = false;
  while (!done) {
    tries++;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < count; i++) {
      carriercheck();
      uint8_t b = 0;
      getbyte(b);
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

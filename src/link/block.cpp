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

namespace {
// Thrown by BlockExchangeFails, caught by the block routines.
struct exchangefailed {};
}  // namespace

void BlockExchangeFails() { throw exchangefailed{}; }

void BlockExchangeBegin() { blocklink.exchangestart = pc::ClockMs(); }
void BlockExchangeEnd() { blocklink.exchangestart = -1; }

void sendbyte(uint8_t b) { PortSend(b); }

void getbyte(uint8_t& b) {
  const int64_t since = pc::ClockMs();
  QuietCheck();  // also when the bytes come without a pause
  while (!PortReady()) {
    // The peer hanging up is a lost carrier too; a request to end the program
    // goes to the program's own handler.
    if (!carrierpresent() || pc::StopRequested(pc::STOP_HANGUP)) CarrierLost();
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

void BlockFraming(bool text) {
  blocklink.textframing = text;
  blocklink.filter = textfilterrec{};
}

namespace {

// One byte on the line as it is, after the carrier test.
void PutRaw(uint8_t b) {
  carriercheck();
  sendbyte(b);
}
uint8_t TakeRaw() {
  carriercheck();
  uint8_t b = 0;
  getbyte(b);
  exchangerec::First();  // a read's time runs from its first byte on
  return b;
}

// The next received byte that counts in the text framing.
uint8_t TakeCounted() {
  for (;;) {
    const int c = TextFilter(blocklink.filter, TakeRaw());
    if (c >= 0) return static_cast<uint8_t>(c);
  }
}

// One try of a block, a byte at a time in the line's framing: in binary
// each byte is sent or awaited as it is, in text the code's characters
// carry them.
struct blocktry {
  textencoderec enc;
  textdecoderec dec;

  void Put(uint8_t b) {
    if (!blocklink.textframing) return PutRaw(b);
    uint8_t out[2];
    const int n = TextEncode(enc, b, out);
    for (int i = 0; i < n; i++) PutRaw(out[i]);
  }
  void End() {
    uint8_t out[1];
    if (blocklink.textframing && TextEncodeEnd(enc, out) == 1) PutRaw(out[0]);
  }
  uint8_t Take() {
    if (!blocklink.textframing) return TakeRaw();
    uint8_t b = 0;
    for (;;) {
      const int v = TextDigitValue(TakeCounted());
      if (v >= 0 && TextDecode(dec, static_cast<unsigned>(v), b)) return b;
    }
  }
};

void PutAnswer(bool ack) {
  if (blocklink.textframing)
    PutRaw(ack ? TEXT_ACK : TEXT_NAK);
  else
    PutRaw(ack ? BLOCK_ACK : BLOCK_NAK);
}
// Every answer but ACK counts as NAK.
bool TakeAnswer() { return blocklink.textframing ? TakeCounted() == TEXT_ACK : TakeRaw() == BLOCK_ACK; }

// The try counter is wider than the retry count, so that even retries = 255
// ends after retries + 1 tries.
bool SendTries(const void* data, uint16_t count, uint8_t retries) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  exchangerec exchange(true);  // its first byte goes now
  int tries = 0;
  bool done = false;
  while (!done) {
    tries++;
    blocktry t;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < count; i++) {
      t.Put(p[i]);
      sum = static_cast<uint16_t>(sum + p[i]);
    }
    t.Put(static_cast<uint8_t>(sum >> 8));
    t.Put(static_cast<uint8_t>(sum & 0xFF));
    t.End();
    if (TakeAnswer() || tries > retries) done = true;
  }
  return tries <= retries;
}

bool ReadTries(void* data, uint16_t count, uint8_t retries) {
  uint8_t* p = static_cast<uint8_t*>(data);
  exchangerec exchange(blocklink.quietfromcall);
  int tries = 0;
  bool done = false;
  while (!done) {
    tries++;
    blocktry t;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < count; i++) {
      const uint8_t b = t.Take();
      p[i] = b;
      sum = static_cast<uint16_t>(sum + b);
    }
    const uint8_t hi = t.Take();
    const uint8_t lo = t.Take();
    const uint16_t received = static_cast<uint16_t>(hi * 256 + lo);
    if (received == sum) {
      PutAnswer(true);
      done = true;
    } else {
      PutAnswer(false);
      if (tries > retries) done = true;
    }
  }
  return tries <= retries;
}

}  // namespace

bool sendblock(const void* data, uint16_t count, uint8_t retries) {
  try {
    return SendTries(data, count, retries);
  } catch (const exchangefailed&) {
    return false;
  }
}

bool readblock(void* data, uint16_t count, uint8_t retries) {
  try {
    return ReadTries(data, count, retries);
  } catch (const exchangefailed&) {
    return false;
  }
}

#include "pc/fossil.h"

#include "pc/clock.h"
#include "pc/line.h"
#include "pc/idle.h"
#include "pc/intr.h"

namespace pc {

fossilrec fossil;

namespace {

constexpr uint8_t XON = 17, XOFF = 19;
constexpr uint8_t FLOW_XON_OUT = 0x01, FLOW_CTSRTS = 0x02, FLOW_XON_IN = 0x08;

// Status bits of AH and AL.
constexpr uint8_t ST_RDA = 0x01, ST_THRE = 0x20, ST_TSRE = 0x40;
constexpr uint8_t ST_ALWAYS = 0x08, ST_DCD = 0x80;

bool Wired(const Registers& r) { return fossil.active && r.DX == fossil.port; }

// With XON/XOFF on output the remote's XON and XOFF steer our output the
// moment they arrive, wherever they stand in the input, and never reach the
// reader.
size_t FlowFilter(uint8_t* b, size_t n) {
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    if (b[i] == XOFF)
      fossil.xoffheld = true;
    else if (b[i] == XON)
      fossil.xoffheld = false;
    else
      b[k++] = b[i];
  }
  return k;
}

// Puts the filter on the line (or takes it off) and runs it over what is
// already waiting.
void SetFlowFilter(bool on) {
  host::linerec& l = host::hostline;
  l.inputfilter = on ? FlowFilter : nullptr;
  if (on && l.rxend > l.rxpos) l.rxend = l.rxpos + FlowFilter(l.rx.data() + l.rxpos, l.rxend - l.rxpos);
}

// Takes the remote's XON and XOFF out of the input when they steer our output.
void Skim() {
  if (!(fossil.flow & FLOW_XON_OUT)) return;
  while (host::LineAvail() > 0) {
    uint8_t b = host::hostline.rx[host::hostline.rxpos];
    if (b == XOFF) {
      fossil.xoffheld = true;
    } else if (b == XON) {
      fossil.xoffheld = false;
    } else {
      break;
    }
    host::LineTake();
  }
}

uint16_t Status(const Registers& r) {
  uint8_t ah = 0, al = ST_ALWAYS;
  if (Wired(r) && host::LinePresent()) {
    host::LineTick();
    Skim();
    if (host::LineAvail() > 0) ah |= ST_RDA;
    if (host::LineCanSend() && !fossil.xoffheld) ah |= ST_THRE;
    if (host::hostline.tx.size() == host::hostline.txpos) ah |= ST_TSRE;
    if (host::LineCarrier()) al |= ST_DCD;
  }
  return static_cast<uint16_t>((ah << 8) | al);
}

void Transmit(Registers& r) {
  bool dropped = false;
  if (Wired(r) && host::LinePresent()) {
    int64_t start = ClockMs();
    if (fossil.stalled) host::LinePoll();  // an XON may be waiting on the line
    for (;;) {
      Skim();
      if (!host::LineCarrier()) {
        dropped = true;
        break;
      }
      if (host::LineCanSend() && !fossil.xoffheld) {
        fossil.stalled = false;
        host::LineSend(r.AL());
        host::LineTick();
        break;
      }
      // A stuck caller: after one full wait the byte is dropped, and so are
      // the next ones until output moves again.
      if (fossil.stalled || ClockMs() - start >= fossil.sendwaitms) {
        fossil.stalled = true;
        dropped = true;
        break;
      }
      host::LinePoll();
      IdleWait(1);
    }
  }
  r.AX = Status(r);
  // As the BIOS's serial calls do: AH bit 7 says the byte was not sent.
  if (dropped) r.AX |= 0x8000;
}

void Receive(Registers& r) {
  if (Wired(r) && host::LinePresent()) {
    for (;;) {
      Skim();
      if (host::LineAvail() > 0) {
        r.AX = host::LineTake();
        return;
      }
      if (!host::LineCarrier()) break;
      if (!host::LinePoll()) IdleWait(1000);  // a byte or a hang-up on the line ends it at once
    }
  }
  r.AX = 0x8000;  // nothing came
}

void Int14(Registers& r) {
  switch (r.AH()) {
    case 0x00:
      if (Wired(r)) {
        fossil.lineparams = r.AL();
        host::LineSetSpeed(FossilSpeedOf(r.AL()));
      }
      r.AX = Status(r);
      break;
    case 0x01:
      Transmit(r);
      break;
    case 0x02:
      Receive(r);
      break;
    case 0x03:
      r.AX = Status(r);
      break;
    case 0x04:
      if (r.DX > 3) break;  // no such port: no answer
      fossil.active = true;
      fossil.port = r.DX;
      fossil.xoffheld = false;
      SetFlowFilter((fossil.flow & FLOW_XON_OUT) != 0);
      r.AX = FOSSIL_SIGNATURE;
      r.BX = 0x051B;  // revision 5, functions up to 1Bh
      break;
    case 0x05:
      if (Wired(r)) {
        host::LinePoll();
        fossil.active = false;
        SetFlowFilter(false);
      }
      break;
    case 0x0C:
      r.AX = 0xFFFF;
      if (Wired(r) && host::LinePresent()) {
        host::LineTick();
        Skim();
        if (host::LineAvail() > 0) r.AX = host::hostline.rx[host::hostline.rxpos];
      }
      break;
    case 0x18:
      r.AX = 0;
      if (Wired(r) && host::LinePresent()) {
        uint8_t* to = IntrFarWrite(r.ES, r.DI, r.CX);
        if (!to) break;
        host::LineTick();
        Skim();
        if (host::LineAvail() == 0) host::LinePoll();
        r.AX = static_cast<uint16_t>(host::LineTakeBlock(to, r.CX));
      }
      break;
    case 0x0F:
      if (Wired(r)) {
        fossil.flow = r.AL() & (FLOW_XON_OUT | FLOW_CTSRTS | FLOW_XON_IN);
        if (!(fossil.flow & FLOW_XON_OUT)) fossil.xoffheld = false;
        SetFlowFilter((fossil.flow & FLOW_XON_OUT) != 0);
        host::LineSetHardwareFlow((fossil.flow & FLOW_CTSRTS) != 0);
      }
      break;
    default:
      break;  // not answered
  }
}

}  // namespace

void FossilDriverInstall() {
  int wait = fossil.sendwaitms;
  fossil = fossilrec{};
  fossil.sendwaitms = wait;
  fossil.resident = true;
  IntrInstall(0x14, Int14);
}

void FossilDriverRemove() {
  IntrInstall(0x14, nullptr);
  host::hostline.inputfilter = nullptr;
  fossil.resident = false;
  fossil.active = false;
}

uint32_t FossilSpeedOf(uint8_t al) {
  static const uint32_t speeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  return speeds[(al >> 5) & 7];
}

}  // namespace pc

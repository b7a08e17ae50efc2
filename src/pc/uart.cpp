#include "pc/uart.h"

#include "pc/fossil.h"
#include "pc/line.h"
#include "pc/idle.h"

namespace pc {

serialhwrec serialhw;
seriallinerec serialline;

namespace {

// Interrupt identification: the pending, enabled condition of highest
// priority, as the 8250 reports it in IIR.  Conditions are named by their IER
// enable bits.
struct priorityrec {
  uint8_t cause;  // IER bit of the condition
  uint8_t id;     // IIR value
};
constexpr priorityrec kPriority[] = {
    {ier::RLS, iir::RLS},    // overrun, parity, framing error or break; cleared by reading LSR
    {ier::RDA, iir::RDA},    // received data; cleared by reading RBR
    {ier::THRE, iir::THRE},  // transmitter empty; cleared by reading IIR or writing THR
    {ier::MS, iir::MS},      // modem status change; cleared by reading MSR
};

uint8_t Causes(const uartchiprec& c) {
  uint8_t p = 0;
  if (c.lsr & lsr::ERRORS) p |= ier::RLS;
  if (c.lsr & lsr::DR) p |= ier::RDA;
  if (c.threint) p |= ier::THRE;
  if (c.msr & msr::DELTAS) p |= ier::MS;
  return p;
}

uint8_t Identify(const uartchiprec& c) {
  uint8_t pending = static_cast<uint8_t>(Causes(c) & c.ier);
  if (pending) {
    for (const priorityrec& p : kPriority) {
      if (pending & p.cause) return p.id;
    }
  }
  return iir::NONE;
}

bool Wired(int i) { return i == serialhw.lineport && host::LinePresent(); }

// Which UART an address belongs to, and the register offset.
int UartAt(uint16_t addr, uint16_t& reg) {
  for (int i = 0; i < UART_COUNT; i++) {
    if (addr >= UART_BASE[i] && addr < UART_BASE[i] + 8) {
      reg = static_cast<uint16_t>(addr - UART_BASE[i]);
      return i;
    }
  }
  return -1;
}

// The line's next byte into the receive buffer, while RTS says the UART may take one.
bool Feed() {
  int i = serialhw.lineport;
  if (i < 0 || !host::LinePresent()) return false;
  uartchiprec& c = serialhw.com[i];
  if (!(c.lsr & lsr::DR) && (c.mcr & mcr::RTS) && host::LineAvail() > 0) {
    c.rbr = host::LineTake();
    c.lsr |= lsr::DR;
    return true;
  }
  return false;
}

// One UART's share of a step: carrier, data set ready and CTS from the line
// (changes set the delta bits), the transmitter handing its byte on as soon
// as the line can take it.  Returns the UART's IRQ bit when it drives its
// interrupt line (an enabled interrupt pending and OUT2 up).
uint8_t StepUart(int i) {
  uartchiprec& c = serialhw.com[i];
  bool wired = i == serialhw.lineport && host::LinePresent();
  bool cansend = !wired || host::LineCanSend();
  uint8_t lines = 0;
  if (wired) {
    lines |= msr::DSR;
    if (host::LineCarrier()) lines |= msr::DCD;
    if (cansend && !c.ctsforcedlow) lines |= msr::CTS;
  }
  uint8_t old = c.msr & (msr::CTS | msr::DSR | msr::DCD | msr::RI);
  if (old != lines) {
    uint8_t d = c.msr & msr::DELTAS;
    if ((old ^ lines) & msr::CTS) d |= msr::DCTS;
    if ((old ^ lines) & msr::DSR) d |= msr::DDSR;
    if ((old ^ lines) & msr::DCD) d |= msr::DDCD;
    c.msr = static_cast<uint8_t>(lines | d);
  }
  if (!(c.lsr & lsr::THRE) && cansend) {
    c.lsr |= lsr::THRE | lsr::TEMT;
    c.threint = true;
  }
  if ((c.mcr & mcr::OUT2) && Identify(c) != iir::NONE) return static_cast<uint8_t>(1u << UART_IRQ[i]);
  return 0;
}

void UpdateIrqLines(uint8_t level) {
  // Edge-triggered: a rising line requests the interrupt; a line that falls
  // again before the CPU takes the request withdraws it, as on the 8259.
  serialhw.irr = static_cast<uint8_t>((serialhw.irr | (level & ~serialhw.irqlevel)) & level);
  serialhw.irqlevel = level;
}

bool Deliver() {
  serialhwrec& h = serialhw;
  bool ran = false;
  while (h.IF) {
    uint8_t req = static_cast<uint8_t>(h.irr & ~h.imr);
    if (!req) break;
    int irq = 0;
    while (!(req & (1u << irq))) irq++;
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (h.isr & ((bit << 1) - 1)) break;  // one of equal or higher priority is in service
    h.irr &= static_cast<uint8_t>(~bit);
    h.isr |= bit;
    IntVec v = h.ivt[8 + irq];
    h.IF = false;
    h.depth++;
    h.dispatched++;
    if (v) {
      v();
    } else {
      h.isr &= static_cast<uint8_t>(~bit);
    }
    h.depth--;
    h.IF = true;  // IRET
    ran = true;
  }
  return ran;
}

uint8_t UartRead(int i, uint16_t reg) {
  uartchiprec& c = serialhw.com[i];
  bool dlab = (c.lcr & lcr::DLAB) != 0;
  switch (reg) {
    case uartreg::RBR:
      if (dlab) return c.dll;
      c.lsr &= static_cast<uint8_t>(~lsr::DR);
      return c.rbr;
    case uartreg::IER:
      return dlab ? c.dlm : c.ier;
    case uartreg::IIR: {
      uint8_t id = Identify(c);
      if (id == iir::THRE) c.threint = false;
      return static_cast<uint8_t>(id | (c.fifo ? iir::FIFO_ON : 0));
    }
    case uartreg::LCR:
      return c.lcr;
    case uartreg::MCR:
      return c.mcr;
    case uartreg::LSR: {
      uint8_t v = c.lsr;
      c.lsr &= static_cast<uint8_t>(~lsr::ERRORS);
      return v;
    }
    case uartreg::MSR: {
      uint8_t v = c.msr;
      c.msr &= static_cast<uint8_t>(~msr::DELTAS);
      return v;
    }
    default:
      return c.scr;
  }
}

void UartWrite(int i, uint16_t reg, uint8_t v) {
  uartchiprec& c = serialhw.com[i];
  serialhw.live |= static_cast<uint8_t>(1u << i);
  bool dlab = (c.lcr & lcr::DLAB) != 0;
  switch (reg) {
    case uartreg::THR:
      if (dlab) {
        c.dll = v;
        break;
      }
      if (Wired(i)) host::LineSend(v);
      c.lsr &= static_cast<uint8_t>(~(lsr::THRE | lsr::TEMT));
      c.threint = false;
      break;
    case uartreg::IER: {
      if (dlab) {
        c.dlm = v;
        break;
      }
      uint8_t old = c.ier;
      c.ier = v & 0x0F;
      if ((c.ier & ier::THRE) && !(old & ier::THRE) && (c.lsr & lsr::THRE)) c.threint = true;
      if (c.ier) serialhw.lineport = i;
      break;
    }
    case uartreg::FCR:
      c.fifo = (v & 0x01) != 0;
      break;
    case uartreg::LCR: {
      bool wasdlab = dlab;
      c.lcr = v;
      uint16_t divisor = static_cast<uint16_t>(c.dll | (c.dlm << 8));
      if (wasdlab && !(v & lcr::DLAB) && divisor != 0 && Wired(i)) host::LineSetSpeed(115200u / divisor);
      break;
    }
    case uartreg::MCR:
      c.mcr = v & 0x1F;
      if (c.mcr) serialhw.lineport = i;
      break;
    case uartreg::SCR:
      c.scr = v;
      break;
    default:
      break;  // LSR and MSR are read-only
  }
}

void PicWrite(uint16_t addr, uint8_t v) {
  serialhwrec& h = serialhw;
  if (addr == PIC_MASK) {
    h.imr = v;
    return;
  }
  if (v == PIC_EOI) {  // non-specific: the in-service line of highest priority
    for (int irq = 0; irq < 8; irq++) {
      if (h.isr & (1u << irq)) {
        h.isr &= static_cast<uint8_t>(~(1u << irq));
        break;
      }
    }
  } else if ((v & 0xF8) == 0x60) {  // specific EOI
    h.isr &= static_cast<uint8_t>(~(1u << (v & 7)));
  }
}

}  // namespace

uint8_t PortIn(uint16_t addr) {
  uint8_t v = 0xFF;
  uint16_t reg = 0;
  int i = UartAt(addr, reg);
  if (i >= 0) {
    v = UartRead(i, reg);
    // Reading IER, LCR, MCR or the scratch register changes nothing: the
    // hardware catches up at the next access that can.
    if (reg == uartreg::IER || reg == uartreg::LCR || reg == uartreg::MCR || reg == uartreg::SCR) return v;
  } else if (addr == PIC_MASK) {
    return serialhw.imr;
  } else if (addr == PIC_CMD) {
    v = serialhw.irr;
  }
  UartStep();
  return v;
}

void PortOut(uint16_t addr, uint8_t val) {
  uint16_t reg = 0;
  int i = UartAt(addr, reg);
  if (i >= 0) {
    UartWrite(i, reg, val);
  } else if (addr == PIC_MASK || addr == PIC_CMD) {
    PicWrite(addr, val);
  }
  UartStep();
}

void Disable() { serialhw.IF = false; }

void Enable() {
  serialhw.IF = true;
  UartStep();
}

IntVec GetIntVec(uint8_t n) { return serialhw.ivt[n]; }
void SetIntVec(uint8_t n, IntVec v) { serialhw.ivt[n] = v; }

namespace {
bool StepOnce(bool& fed) {
  serialhwrec& h = serialhw;
  h.steps++;
  fed = h.depth == 0 && Feed();
  uint8_t level = 0;
  for (unsigned m = h.live; m; m &= m - 1) level |= StepUart(__builtin_ctz(m));
  UpdateIrqLines(level);
  if (!h.IF || !(h.irr & ~h.imr)) return false;
  return Deliver();
}
}  // namespace

// Outside a handler, bytes waiting on the line keep coming in (a handler
// taking each) up to a burst, as if the time of a few characters had passed.
bool UartStep() {
  serialhwrec& h = serialhw;
  if (h.depth == 0 && h.IF) host::LineTick();
  bool fed = false;
  bool ran = StepOnce(fed);
  bool more = ran && fed;
  for (int burst = 0; more && burst < 256; burst++) more = StepOnce(fed) && fed;
  return ran;
}

bool SerialIdleStep() {
  bool news = host::LinePoll();
  bool ran = false;
  for (size_t i = 0; i < host::LINE_RXCAP / 256 && UartStep(); i++) ran = true;
  return news || ran;
}

void DefaultIrqHandler() { PortOut(PIC_CMD, PIC_EOI); }

void SerialHardwareReset() {
  serialhw = serialhwrec{};
}

void UartForceCtsLow(int index, bool low) {
  if (index < 0 || index >= UART_COUNT) return;
  serialhw.com[index].ctsforcedlow = low;
  serialhw.live |= static_cast<uint8_t>(1u << index);
  UartStep();
}

void UartInjectLineError(int index, uint8_t lsrbits) {
  if (index < 0 || index >= UART_COUNT) return;
  serialhw.com[index].lsr |= static_cast<uint8_t>(lsrbits & lsr::ERRORS);
  serialhw.live |= static_cast<uint8_t>(1u << index);
  UartStep();
}

namespace {

// The drivers and the hardware's step on a line just opened (err empty).
std::string SerialLineWired(std::string err) {
  if (!err.empty()) return err;
  FossilDriverInstall();
  serialline.idlepoller = IdleAddPoller(SerialIdleStep);
  return std::string();
}

}  // namespace

std::string SerialLineStart(const std::string& endpoint, bool telnet) {
  SerialLineStop();
  return SerialLineWired(host::LineOpen(endpoint, telnet));
}

std::string SerialLineInherit(long fd, bool socket, bool telnet) {
  SerialLineStop();
  return SerialLineWired(
      host::LineOpenInherited(fd, socket ? host::inheritedkind::socket : host::inheritedkind::terminal, socket && telnet));
}

bool SerialLinePresent() { return host::LinePresent(); }

void SerialLineStop() {
  if (serialline.idlepoller >= 0) IdleRemovePoller(serialline.idlepoller);
  serialline.idlepoller = -1;
  if (fossil.resident) FossilDriverRemove();
  host::LineClose();
}

}  // namespace pc

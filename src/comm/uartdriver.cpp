/*
 * Drives the serial ports by interrupt, with a receive and a transmit ring for each open port.
 * UartInterrupt fills the receive ring and empties the transmit ring, while UartGetWait and
 * UartPutWait work the other ends and idle when they must wait. Both sides share uartdrv, so the
 * get, put and purge calls move ring positions with interrupts disabled. Head is the last slot
 * written and tail the last slot read; equal positions mean empty or full, and the portstate flags
 * tell which. UartOpen must come before UartSetup, which does nothing on a closed port.
 */
#include "comm/uartdriver.h"

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/system.h"

using pc::PortIn;
using pc::PortOut;

uartdriverrec uartdrv;

namespace {

bool Valid(uint8_t p) { return p >= 1 && p <= UART_PORTS; }
bool IsOpen(uint8_t p) { return Valid(p) && uartdrv.port[p].open; }
uint16_t Base(uint8_t p) { return UART_PORTBASE[p - 1]; }
uint8_t Irq(uint8_t p) { return UART_PORTIRQ[p - 1]; }
// IRQ 0 to 7 sit at vectors 8 to 15, so IRQ 4 gives vector 12.
uint8_t VectorOf(uint8_t irq) { return static_cast<uint8_t>(irq + 8); }

// Equal positions would count as 0, so a full ring needs its flag. Adding size keeps a wrapped
// head from going negative: head 2, tail 6 and size 8 give 4.
uint16_t Held(uint16_t head, uint16_t tail, uint16_t size, bool full) {
  if (full) return size;
  return static_cast<uint16_t>((head + size - tail) % size);
}
uint16_t RxHeld(const uartportrec& u) {
  return Held(u.rxhead, u.rxtail, u.rxsize, (u.portstate & PS_RXFULL) != 0);
}

// Reading these registers drops the causes they hold: modem changes, line errors, a received byte
// and a pending transmitter-empty. The byte read is lost.
void ReadClear(uint8_t p) {
  uint16_t b = Base(p);
  PortIn(b + pc::uartreg::MSR);
  PortIn(b + pc::uartreg::LSR);
  PortIn(b + pc::uartreg::RBR);
  PortIn(b + pc::uartreg::IIR);
}

// Enables the transmitter interrupt while there is something to send and
// output is not held; disables it otherwise.
void SetTransmitter(uint8_t p) {
  const uartportrec& u = uartdrv.port[p];
  uint16_t a = Base(p) + pc::uartreg::IER;
  uint8_t ier = PortIn(a);
  if (!(u.portstate & PS_TXEMPTY) && !(u.portstate & (PS_CTSHELD | PS_XOFFHELD)))
    PortOut(a, ier | pc::ier::THRE);
  else
    PortOut(a, static_cast<uint8_t>(ier & ~pc::ier::THRE));
}

// Writes IER with the transmitter interrupt cleared, then the old value, so
// a transmitter-empty condition raises a fresh interrupt.
void PulseTransmitter(uint8_t p) {
  uint16_t a = Base(p) + pc::uartreg::IER;
  uint8_t ier = PortIn(a);
  PortOut(a, static_cast<uint8_t>(ier & ~pc::ier::THRE));
  PortOut(a, ier);
}

// Reading MSR also clears the modem-status cause, so it is read even without CTS flow.
// SetTransmitter then stops or restarts sending to match the hold.
void ModemStatus(uint8_t p) {
  uartportrec& u = uartdrv.port[p];
  uint8_t m = PortIn(Base(p) + pc::uartreg::MSR);
  if (u.portoptions & PO_CTSFLOW) {
    if (m & pc::msr::CTS)
      u.portstate &= static_cast<uint8_t>(~PS_CTSHELD);
    else
      u.portstate |= PS_CTSHELD;
  }
  SetTransmitter(p);
}

void Received(uint8_t p) {
  uartportrec& u = uartdrv.port[p];
  // Read before anything is decided, even if the byte is then dropped: an unread byte keeps its
  // interrupt pending, and UartInterrupt would loop on it.
  uint8_t b = PortIn(Base(p) + pc::uartreg::RBR);
  // Flow characters are acted on here and never enter the ring, so with this option on the reader
  // does not see those two byte values.
  if ((u.portoptions & PO_XONFLOW) && (b == u.xoffchar || b == u.xonchar)) {
    if (b == u.xoffchar)
      u.portstate |= PS_XOFFHELD;
    else
      u.portstate &= static_cast<uint8_t>(~PS_XOFFHELD);
    SetTransmitter(p);
    return;
  }
  u.portstate &= static_cast<uint8_t>(~PS_RXEMPTY);
  // A full ring keeps its old bytes and drops the new one. PS_OVERRUN records the loss until a
  // byte is taken or the input is purged.
  if (u.portstate & PS_RXFULL) {
    u.portstate |= PS_OVERRUN;
  } else {
    u.rxhead = static_cast<uint16_t>((u.rxhead + 1) % u.rxsize);
    u.rxring[u.rxhead] = b;
    if (u.rxhead == u.rxtail) u.portstate |= PS_RXFULL;
    if (((u.portstate & PS_RXFULL) || RxHeld(u) >= u.rtshigh) && (u.portoptions & PO_RTSFLOW)) {
      uint16_t a = Base(p) + pc::uartreg::MCR;
      PortOut(a, static_cast<uint8_t>(PortIn(a) & ~pc::mcr::RTS));
    }
  }
  PulseTransmitter(p);
}

// Sends one byte per interrupt. After the last one, the ModemStatus call at the end turns the
// transmitter interrupt off through SetTransmitter, and the next UartPutWait turns it on again.
void TransmitterEmpty(uint8_t p) {
  uartportrec& u = uartdrv.port[p];
  if (!(u.portstate & PS_TXEMPTY)) {
    u.txtail = static_cast<uint16_t>((u.txtail + 1) % u.txsize);
    PortOut(Base(p) + pc::uartreg::THR, u.txring[u.txtail]);
    if (u.txtail == u.txhead) u.portstate |= PS_TXEMPTY;
    u.portstate &= static_cast<uint8_t>(~PS_TXFULL);
  }
  ModemStatus(p);
}

// Some 16550 UARTs come with their FIFO left on by an earlier program: the
// open switches it off, and the handler looks only at the identification
// bits, so the two high bits a FIFO adds never hide a cause.
constexpr uint8_t IIR_CAUSE = 0x07;

}  // namespace

// Rings still held are freed first, because clearing the record loses their pointers. The
// putwaitms setting is carried over the reset.
void UartInit() {
  int wait = uartdrv.putwaitms;
  for (uint8_t p = 1; p <= UART_PORTS; p++) {
    uartportrec& u = uartdrv.port[p];
    if (u.rxring) pc::FreeMem(u.rxring, u.rxsize);
    if (u.txring) pc::FreeMem(u.txring, u.txsize);
  }
  uartdrv = uartdriverrec{};
  uartdrv.putwaitms = wait;
}

bool UartOpen(uint8_t p, uint16_t rsize, uint16_t tsize) {
  if (!Valid(p) || uartdrv.port[p].open) return false;
  if (rsize == 0 || tsize == 0) return false;  // a ring must hold something
  uartportrec& u = uartdrv.port[p];
  uint16_t b = Base(p);
  // The rings are taken before interrupts go off, so running out of heap
  // (a run-time error) never leaves them disabled.
  uint8_t* rx = static_cast<uint8_t*>(pc::GetMem(rsize));
  if (pc::MaxAvail() < tsize) {
    pc::FreeMem(rx, rsize);  // the heap overflow below stops the program without the first ring
    pc::RunError(203, "");
  }
  uint8_t* tx = static_cast<uint8_t*>(pc::GetMem(tsize));
  // Interrupts stay off until open is set: the handler skips a port that is not open and would
  // leave its cause pending.
  pc::Disable();
  uartdrv.savedier = PortIn(b + pc::uartreg::IER);
  // The transmitter interrupt is left out, since the ring starts empty; UartPutWait enables it
  // when there is a byte to send.
  PortOut(b + pc::uartreg::IER, pc::ier::RDA | pc::ier::RLS | pc::ier::MS);
  PortOut(b + pc::uartreg::FCR, 0);
  ReadClear(p);
  uint8_t vec = VectorOf(Irq(p));
  // If another port on this IRQ is already open, the vector is ours. Saving it again would make
  // the last close restore UartInterrupt instead of the earlier handler.
  if (pc::GetIntVec(vec) != UartInterrupt) {
    uartdrv.savedvec[Irq(p)] = pc::GetIntVec(vec);
    pc::SetIntVec(vec, UartInterrupt);
    PortOut(pc::PIC_MASK, static_cast<uint8_t>(PortIn(pc::PIC_MASK) & ~(1u << Irq(p))));
  }
  u.rxsize = rsize;
  u.txsize = tsize;
  u.rxring = rx;
  u.txring = tx;
  u.rxhead = u.rxtail = u.txhead = u.txtail = 0;
  u.portstate = static_cast<uint8_t>((u.portstate & (PS_CTSHELD | PS_XOFFHELD)) | PS_RXEMPTY | PS_TXEMPTY);
  u.rtslow = static_cast<uint16_t>(rsize >= 2 ? rsize - 2 : 0);
  u.rtshigh = static_cast<uint16_t>(rsize - 1);
  u.xonchar = 17;
  u.xoffchar = 19;
  u.open = true;
  pc::Enable();
  return true;
}

void UartSetup(uint8_t p, uint32_t speed, uint8_t bits, char parity, uint8_t stop) {
  if (!IsOpen(p)) return;
  if (speed < 50) speed = 50;
  if (speed > 115200) speed = 115200;
  // Adding half the speed rounds to the nearest divisor: 9600 gives 120000 / 9600 = 12. The lowest
  // speed, 50, gives 2304, which fits the two latch bytes.
  uint32_t divisor = (115200 + speed / 2) / speed;
  uint8_t value = (bits >= 5 && bits <= 8) ? static_cast<uint8_t>(bits - 5) : 3;
  if (stop == 2) value |= 0x04;
  switch (parity) {
    case 'O': case 'o': value |= 0x08; break;
    case 'E': case 'e': value |= 0x18; break;
    case 'M': case 'm': value |= 0x28; break;
    case 'S': case 's': value |= 0x38; break;
    default: break;
  }
  uint16_t b = Base(p);
  pc::Disable();
  PortIn(b + pc::uartreg::LSR);
  PortIn(b + pc::uartreg::RBR);
  PortOut(b + pc::uartreg::LCR, value);
  // DLAB puts the divisor latches at the addresses of the data register and IER, so the plain
  // value must be back before ReadClear reads RBR.
  PortOut(b + pc::uartreg::LCR, value | pc::lcr::DLAB);
  PortOut(b + pc::uartreg::DLL, static_cast<uint8_t>(divisor & 0xFF));
  PortOut(b + pc::uartreg::DLM, static_cast<uint8_t>(divisor >> 8));
  PortOut(b + pc::uartreg::LCR, value);
  ReadClear(p);
  // On a PC, OUT2 gates the UART's interrupt line; without it the handler would not be called.
  PortOut(b + pc::uartreg::MCR, pc::mcr::DTR | pc::mcr::RTS | pc::mcr::OUT2);
  pc::Enable();
  // Whatever either ring holds is lost here, so set the port up before sending.
  UartPurge(p, 'B');
}

void UartPurge(uint8_t p, char which) {
  if (!IsOpen(p)) return;
  uartportrec& u = uartdrv.port[p];
  uint16_t b = Base(p);
  bool in = which == 'I' || which == 'i' || which == 'B' || which == 'b';
  bool out = which == 'O' || which == 'o' || which == 'B' || which == 'b';
  pc::Disable();
  if (in) {
    u.rxhead = u.rxtail = 0;
    u.portstate |= PS_RXEMPTY;
    u.portstate &= static_cast<uint8_t>(~(PS_RXFULL | PS_OVERRUN));
    ReadClear(p);
  }
  if (out) {
    u.txhead = u.txtail = 0;
    u.portstate |= PS_TXEMPTY;
    u.portstate &= static_cast<uint8_t>(~PS_TXFULL);
    PortIn(b + pc::uartreg::IIR);
    PortIn(b + pc::uartreg::MSR);
    PortIn(b + pc::uartreg::LSR);
  }
  pc::Enable();
}

uint16_t UartFree(uint8_t p) {
  if (!IsOpen(p)) return 0;
  const uartportrec& u = uartdrv.port[p];
  return static_cast<uint16_t>(u.rxsize - RxHeld(u));
}

uint8_t UartGetWait(uint8_t p) {
  if (!IsOpen(p)) return 0;
  uartportrec& u = uartdrv.port[p];
  // The carrier is looked at only while the ring is empty, so bytes that came before a hang-up are
  // still delivered.
  while (u.portstate & PS_RXEMPTY) {
    if (!UartCarrier(p)) return 0;  // nothing more will come
    // Bytes and a hang-up both wake the idle wait through the line, so a
    // long pass costs nothing in promptness.
    pc::IdleWait(1000);
    // The port may have been closed during the wait, and its ring freed.
    if (!u.open) return 0;
  }
  pc::Disable();
  u.rxtail = static_cast<uint16_t>((u.rxtail + 1) % u.rxsize);
  uint8_t b = u.rxring[u.rxtail];
  u.portstate &= static_cast<uint8_t>(~(PS_RXFULL | PS_OVERRUN));
  if (u.rxtail == u.rxhead) u.portstate |= PS_RXEMPTY;
  if ((u.portoptions & PO_RTSFLOW) && RxHeld(u) <= u.rtslow) {
    uint16_t a = Base(p) + pc::uartreg::MCR;
    PortOut(a, PortIn(a) | pc::mcr::RTS);
  }
  pc::Enable();
  return b;
}

bool UartPeek(uint8_t p, uint8_t& b) {
  if (!IsOpen(p)) return false;
  const uartportrec& u = uartdrv.port[p];
  if (u.portstate & PS_RXEMPTY) return false;
  // The handler moves rxhead but not rxtail, so the slot after the tail stays put without
  // disabling interrupts.
  b = u.rxring[(u.rxtail + 1) % u.rxsize];
  return true;
}

bool UartPutWait(uint8_t p, uint8_t b) {
  if (!IsOpen(p)) return false;
  uartportrec& u = uartdrv.port[p];
  // Wait for room, but not for ever: with the carrier gone, or nothing
  // leaving the ring for putwaitms, the byte is dropped, and so is every
  // further byte until one leaves (a caller who holds the line for good
  // costs the door one wait, not one per byte).
  if (u.portstate & PS_TXFULL) {
    if (u.stalled) {
      if (!UartCarrier(p)) return false;  // (the port access lets the handler catch up)
      // An unmoved tail means nothing has left since the stall; once it moves, the full wait is
      // allowed again.
      if (u.txtail == u.stalltail) return false;
    }
    u.stalled = false;
    int64_t since = pc::ClockMs();
    uint16_t tail = u.txtail;
    while (u.portstate & PS_TXFULL) {
      if (!UartCarrier(p)) return false;
      // Each byte that leaves restarts the clock, so a slow caller loses nothing while one goes
      // out within every putwaitms.
      if (u.txtail != tail) {
        tail = u.txtail;
        since = pc::ClockMs();
      }
      if (pc::ClockMs() - since >= uartdrv.putwaitms) {
        u.stalled = true;
        u.stalltail = u.txtail;
        return false;
      }
      pc::IdleWait(1);
      if (!u.open) return false;
    }
  }
  u.stalled = false;
  pc::Disable();
  u.txhead = static_cast<uint16_t>((u.txhead + 1) % u.txsize);
  u.txring[u.txhead] = b;
  if (u.txhead == u.txtail) u.portstate |= PS_TXFULL;
  u.portstate &= static_cast<uint8_t>(~PS_TXEMPTY);
  // Enabling this interrupt on an idle transmitter raises it at once, which starts the sending.
  // Under a hold the byte stays in the ring until SetTransmitter enables the interrupt on release.
  if (!(u.portstate & (PS_CTSHELD | PS_XOFFHELD))) {
    uint16_t a = Base(p) + pc::uartreg::IER;
    PortOut(a, PortIn(a) | pc::ier::THRE);
  }
  pc::Enable();
  return true;
}

bool UartCarrier(uint8_t p) {
  if (!Valid(p)) return false;
  return (PortIn(Base(p) + pc::uartreg::MSR) & pc::msr::DCD) != 0;
}

void UartRtsFlow(uint8_t p, bool on, uint16_t low, uint16_t high) {
  if (!IsOpen(p)) return;
  uartportrec& u = uartdrv.port[p];
  if (!on) {
    u.portoptions &= static_cast<uint8_t>(~PO_RTSFLOW);
    return;
  }
  u.portoptions |= PO_RTSFLOW;
  // The low level wins over the clamp: with 65535 for both and a ring of 2048, high becomes 2047
  // and then 65535. RTS then drops only when the ring is full and rises at the next byte taken.
  if (high >= u.rxsize) high = static_cast<uint16_t>(u.rxsize - 1);
  if (low > high) high = low;
  u.rtslow = low;
  u.rtshigh = high;
}

void UartCtsFlow(uint8_t p, bool on) {
  if (!IsOpen(p)) return;
  uartportrec& u = uartdrv.port[p];
  if (on)
    u.portoptions |= PO_CTSFLOW;
  else
    u.portoptions &= static_cast<uint8_t>(~PO_CTSFLOW);
}

void UartXonFlow(uint8_t p, bool on, uint8_t xon, uint8_t xoff) {
  if (!IsOpen(p)) return;
  uartportrec& u = uartdrv.port[p];
  if (!on) {
    u.portoptions &= static_cast<uint8_t>(~PO_XONFLOW);
    return;
  }
  u.portoptions |= PO_XONFLOW;
  if (xon == xoff) {
    xon = 17;
    xoff = 19;
  }
  if (xon > 32) xon = 17;
  if (xoff > 32) xoff = 19;
  u.xonchar = xon;
  u.xoffchar = xoff;
}

void UartClose(uint8_t p) {
  if (!IsOpen(p)) return;
  uartportrec& u = uartdrv.port[p];
  uint16_t b = Base(p);
  pc::Disable();
  PortOut(b + pc::uartreg::IER, uartdrv.savedier);
  u.open = false;
  bool shared = false;
  // Another open port on the same IRQ still needs the vector and the unmasked line, so only the
  // last one to close gives them back.
  for (uint8_t q = 1; q <= UART_PORTS; q++) {
    if (q != p && uartdrv.port[q].open && Irq(q) == Irq(p)) shared = true;
  }
  if (!shared) {
    PortOut(pc::PIC_MASK, static_cast<uint8_t>(PortIn(pc::PIC_MASK) | (1u << Irq(p))));
    pc::SetIntVec(VectorOf(Irq(p)), uartdrv.savedvec[Irq(p)]);
  }
  ReadClear(p);
  pc::FreeMem(u.rxring, u.rxsize);
  pc::FreeMem(u.txring, u.txsize);
  // Null pointers keep UartInit from freeing the rings a second time.
  u.rxring = u.txring = nullptr;
  pc::Enable();
}

void UartCloseAll() {
  for (uint8_t p = 1; p <= UART_PORTS; p++) UartClose(p);
}

// Entered by the hardware with interrupts disabled.  (On the PC it would save
// the registers and load the program's data segment first.)
void UartInterrupt() {
  // Handles one cause, then scans again from port 1, until a whole pass finds nothing pending. The
  // PC's controller reacts to a rising edge, so a cause left behind could hold the line up and
  // raise no further interrupt.
  for (;;) {
    bool handled = false;
    for (uint8_t p = 1; p <= UART_PORTS && !handled; p++) {
      if (!uartdrv.port[p].open) continue;
      uint8_t id = PortIn(Base(p) + pc::uartreg::IIR) & IIR_CAUSE;
      if (id & 0x01) continue;  // nothing pending here
      handled = true;
      switch (id) {
        case pc::iir::RLS:
          // Reading LSR clears the line-error cause; the error bits themselves are not kept.
          PortIn(Base(p) + pc::uartreg::LSR);
          PulseTransmitter(p);
          break;
        case pc::iir::RDA:
          Received(p);
          break;
        case pc::iir::THRE:
          TransmitterEmpty(p);
          break;
        case pc::iir::MS:
          ModemStatus(p);
          break;
        default:
          break;
      }
    }
    if (!handled) break;
  }
  // The controller holds back further interrupts on this line until it gets the EOI.
  PortOut(pc::PIC_CMD, pc::PIC_EOI);
}

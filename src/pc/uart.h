// The PC's serial hardware: four 8250/16450 UARTs (COM1 3F8h IRQ 4, COM2 2F8h
// IRQ 3, COM3 3E8h IRQ 4, COM4 2E8h IRQ 3), the primary 8259 interrupt
// controller (mask register at 21h, end of interrupt at 20h), the interrupt
// vector table and the CPU's interrupt flag.
//
// The hardware runs at the program's calls into the PC layer: every port
// access, Enable, and the idle wait step it (UartStep).  A step outside an
// interrupt handler moves the next byte of the host line into the receive
// buffer of the UART wired to the line (while RTS is up; a handler gets no
// new byte before it returns, as a character takes longer than a handler), follows carrier and CTS into the modem status register,
// raises the IRQ line of a UART that has an enabled interrupt pending with
// OUT2 up, and, with the line unmasked, not in service and interrupts enabled,
// calls the vector of that IRQ (8 + IRQ) with interrupts disabled, as the CPU
// does.  The 8259 is edge-triggered, as on the PC: a request needs a rising
// line and is withdrawn when the line falls before it is taken.  The interrupt
// identification of a UART is computed in one place from a priority table.
//
// The line is wired to the UART the program last gave a non-zero IER or MCR
// value (the one it opens); the others see no carrier and no CTS, and what is
// sent through them goes nowhere.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

using IntVec = void (*)();

// UART register offsets.
namespace uartreg {
constexpr uint16_t RBR = 0, THR = 0, DLL = 0;
constexpr uint16_t IER = 1, DLM = 1;
constexpr uint16_t IIR = 2, FCR = 2;
constexpr uint16_t LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;
}  // namespace uartreg

namespace ier {
constexpr uint8_t RDA = 0x01, THRE = 0x02, RLS = 0x04, MS = 0x08;
}
namespace iir {
constexpr uint8_t NONE = 0x01, MS = 0x00, THRE = 0x02, RDA = 0x04, RLS = 0x06;
constexpr uint8_t FIFO_ON = 0xC0;
}
namespace lcr {
constexpr uint8_t DLAB = 0x80;
}
namespace mcr {
constexpr uint8_t DTR = 0x01, RTS = 0x02, OUT1 = 0x04, OUT2 = 0x08, LOOP = 0x10;
}
namespace lsr {
constexpr uint8_t DR = 0x01, OE = 0x02, PE = 0x04, FE = 0x08, BI = 0x10, THRE = 0x20, TEMT = 0x40;
constexpr uint8_t ERRORS = OE | PE | FE | BI;
}
namespace msr {
constexpr uint8_t DCTS = 0x01, DDSR = 0x02, TERI = 0x04, DDCD = 0x08;
constexpr uint8_t CTS = 0x10, DSR = 0x20, RI = 0x40, DCD = 0x80;
constexpr uint8_t DELTAS = DCTS | DDSR | TERI | DDCD;
}

constexpr int UART_COUNT = 4;
constexpr uint16_t UART_BASE[UART_COUNT] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int UART_IRQ[UART_COUNT] = {4, 3, 4, 3};
constexpr uint16_t PIC_CMD = 0x20, PIC_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20;

struct uartchiprec {
  uint8_t rbr = 0, ier = 0, lcr = 0, mcr = 0, lsr = lsr::THRE | lsr::TEMT, msr = 0, scr = 0;
  uint8_t dll = 0x0C, dlm = 0;  // divisor latch (9600 bps)
  bool fifo = false;            // a 16550 FIFO switched on (IIR shows C0h)
  bool threint = false;         // transmitter-empty interrupt latched
  bool ctsforcedlow = false;    // tests: hold CTS low whatever the line says
};

void DefaultIrqHandler();

struct serialhwrec {
  serialhwrec() {
    for (int irq = 0; irq < 8; irq++) ivt[8 + irq] = DefaultIrqHandler;
  }
  uartchiprec com[UART_COUNT];
  int lineport = -1;            // index of the UART wired to the host line, -1 none yet
  uint8_t live = 0;             // UARTs the program has written to (bit n = COM n+1); the others idle
  uint8_t imr = 0xB8;           // 8259 mask as the BIOS leaves it: IRQ 3, 4, 5, 7 masked
  uint8_t irr = 0, isr = 0;     // request and in-service registers
  uint8_t irqlevel = 0;         // the IRQ lines as the UARTs drive them (bit n = IRQ n)
  bool IF = true;               // the CPU's interrupt flag
  int depth = 0;                // interrupt handlers running
  IntVec ivt[256] = {};         // interrupt vectors (hardware ones)
  uint64_t dispatched = 0;      // hardware interrupts delivered
  uint64_t steps = 0;           // hardware steps taken
};
extern serialhwrec serialhw;

// Port I/O.
uint8_t PortIn(uint16_t addr);
void PortOut(uint16_t addr, uint8_t val);

// The CPU's interrupt flag (CLI / STI).  Enable delivers what is pending.
void Disable();
void Enable();

// The interrupt vector table.
IntVec GetIntVec(uint8_t n);
void SetIntVec(uint8_t n, IntVec v);

// Brings the hardware up to date and delivers pending interrupts.  Returns
// true when an interrupt handler ran.
bool UartStep();
// The idle wait's hook: polls the host line, then steps.
bool SerialIdleStep();

// Power-on state: UARTs reset, mask as the BIOS leaves it, vectors at the
// BIOS's default handler (which only acknowledges the interrupt).
void SerialHardwareReset();
// DefaultIrqHandler, the BIOS's handler of a hardware interrupt, only
// acknowledges it at the 8259.

// Tests: hold a UART's CTS low; raise line-status errors on a UART.
void UartForceCtsLow(int index, bool low);
void UartInjectLineError(int index, uint8_t lsrbits);

// Wires the serial line for a run: the host line (--line, --telnet), the
// FOSSIL driver made resident, the idle wait hooked.  An empty string, or what
// is wrong.  SerialLineStop undoes it.
struct seriallinerec {
  int idlepoller = -1;
};
extern seriallinerec serialline;
std::string SerialLineStart(const std::string& endpoint, bool telnet);
void SerialLineStop();
// The same on a descriptor the BBS handed over (a drop file's handle): taken
// only when it was open when the program started and is a socket or a
// terminal, as `socket` says.  A socket speaks telnet (binary counted as
// agreed) unless telnet is false: a BBS that relays the caller through a
// socket of its own and does telnet itself.  An empty string, or why not.
std::string SerialLineInherit(long fd, bool socket, bool telnet = true);
// True while the PC has a caller's line.
bool SerialLinePresent();

}  // namespace pc

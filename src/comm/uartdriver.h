// The door's own interrupt-driven driver for the 8250/16450 UARTs of COM1 to
// COM4.  One handler (UartInterrupt) serves every open port: it fills the
// receive ring, feeds the transmitter from the transmit ring and applies the
// flow control the door chose (CTS/RTS or XON/XOFF).  The driver reaches the
// hardware only through port I/O, the interrupt vectors and the CPU's
// interrupt flag.  The port switch is its only user.
#pragma once
#include <cstdint>

#include "pc/uart.h"

constexpr int UART_PORTS = 4;

// Fixed tables (port 1..4 at index 0..3).
constexpr uint16_t UART_PORTBASE[UART_PORTS] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t UART_PORTIRQ[UART_PORTS] = {4, 3, 4, 3};

// portstate bits.
constexpr uint8_t PS_RXEMPTY = 0x01;
constexpr uint8_t PS_RXFULL = 0x02;
constexpr uint8_t PS_TXEMPTY = 0x04;
constexpr uint8_t PS_TXFULL = 0x08;
constexpr uint8_t PS_OVERRUN = 0x10;
constexpr uint8_t PS_CTSHELD = 0x40;
constexpr uint8_t PS_XOFFHELD = 0x80;

// portoptions bits.
constexpr uint8_t PO_RTSFLOW = 0x01;
constexpr uint8_t PO_CTSFLOW = 0x02;
constexpr uint8_t PO_XONFLOW = 0x04;

struct uartportrec {
  bool open = false;
  uint8_t* rxring = nullptr;
  uint8_t* txring = nullptr;
  uint16_t rxsize = 0, txsize = 0;
  uint16_t rxhead = 0, txhead = 0;  // index of the last byte put into the ring
  uint16_t rxtail = 0, txtail = 0;  // index of the last byte taken out
  uint16_t rtslow = 0, rtshigh = 0;
  uint8_t xonchar = 17, xoffchar = 19;
  uint8_t portstate = PS_RXEMPTY | PS_TXEMPTY;
  uint8_t portoptions = 0;
  bool stalled = false;             // a put gave up on a full ring; tail as it was then
  uint16_t stalltail = 0;
};

struct uartdriverrec {
  uartportrec port[UART_PORTS + 1];  // 1..4; index 0 unused
  uint8_t savedier = 0;              // IER as the most recent UartOpen found it
  pc::IntVec savedvec[16] = {};      // per IRQ line, the vector before ours
  int putwaitms = 30000;             // longest wait of UartPutWait with nothing leaving
};
extern uartdriverrec uartdrv;

// Module start: every port closed, nothing touched.
void UartInit();

bool UartOpen(uint8_t p, uint16_t rsize, uint16_t tsize);
void UartClose(uint8_t p);
void UartCloseAll();
void UartSetup(uint8_t p, uint32_t speed, uint8_t bits, char parity, uint8_t stop);
void UartPurge(uint8_t p, char which);
uint16_t UartFree(uint8_t p);
uint8_t UartGetWait(uint8_t p);
// The next byte of the receive ring without taking it; false when the ring is
// empty or the port is not open.
bool UartPeek(uint8_t p, uint8_t& b);
// Puts b in the transmit ring; false when it was dropped (port not open,
// carrier gone, or a caller who stopped reading).
bool UartPutWait(uint8_t p, uint8_t b);
bool UartCarrier(uint8_t p);
void UartRtsFlow(uint8_t p, bool on, uint16_t low, uint16_t high);
void UartCtsFlow(uint8_t p, bool on);
void UartXonFlow(uint8_t p, bool on, uint8_t xon, uint8_t xoff);
void UartInterrupt();

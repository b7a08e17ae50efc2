/*
 * Passes each serial operation to the FOSSIL calls or to the built-in UART driver, going by
 * portdriver. Choose the driver before PortOpen: a switch made later sends PortClose to the other
 * driver and leaves the open port behind. PortOpen also sets the port number that the later calls
 * use.
 */
#include "comm/portswitch.h"

#include "comm/fossilcalls.h"
#include "comm/uartdriver.h"

portswitchrec portswitch;

namespace {

bool Fossil() { return portswitch.portdriver == PORT_FOSSIL; }
// The built-in driver's port number (out of range numbers stay out of range).
uint8_t Port() { return portswitch.portnumber <= UART_PORTS ? static_cast<uint8_t>(portswitch.portnumber) : 0; }

}  // namespace

void PortSwitchInit() { portswitch = portswitchrec{}; }

void UseFossil() { portswitch.portdriver = PORT_FOSSIL; }
void UseInternal() { portswitch.portdriver = PORT_INTERNAL; }

void PortOpen(uint16_t n) {
  portswitch.portnumber = n;
  if (Fossil()) {
    // Goes to the port of the previous open, so it must come before fossilport changes.
    FossilDeinit();
    fossilport = static_cast<uint16_t>(n - 1);
    portswitch.portopened = FossilInit();
  } else {
    // UartOpen refuses a port that is already open, so a reopen needs this close first.
    UartCloseAll();
    portswitch.portopened = n >= 1 && n <= UART_PORTS &&
                            UartOpen(static_cast<uint8_t>(n), portswitch.inbufsize, portswitch.outbufsize);
  }
}

void PortClose() {
  if (Fossil())
    FossilDeinit();
  else
    UartCloseAll();
}

void PortSend(uint8_t b) {
  const bool sent = Fossil() ? FossilSend(b) : UartPutWait(Port(), b);
  if (!sent) portswitch.dropped++;
}

void PortReceive(uint8_t& b) {
  if (Fossil())
    FossilReceive(b);
  else
    b = UartGetWait(Port());
}

bool PortReady() {
  if (Fossil()) return FossilReady();
  uint8_t p = Port();
  // The open test matters: UartFree gives 0 for a closed port, which differs from rxsize and would
  // read as a byte waiting.
  return p != 0 && uartdrv.port[p].open && UartFree(p) != uartdrv.port[p].rxsize;
}

size_t PortReceiveBlock(uint8_t* buf, size_t n) {
  if (Fossil()) return FossilReadBlock(buf, n);
  size_t k = 0;
  while (k < n && PortReady()) buf[k++] = UartGetWait(Port());
  return k;
}

bool PortPeek(uint8_t& b) {
  b = 0;
  if (Fossil()) return FossilPeek(b);
  return UartPeek(Port(), b);
}

bool PortCarrier() { return Fossil() ? FossilCarrier() : UartCarrier(Port()); }

void PortSetBaud(uint16_t speed) {
  if (Fossil())
    FossilSetBaud(speed);
  else
    UartSetup(Port(), speed, 8, 'N', 1);
}

void PortFlow(bool swout, bool hw, bool swin) {
  if (Fossil()) {
    FossilFlow(swout, hw, swin);
    return;
  }
  uint8_t p = Port();
  UartCtsFlow(p, hw);
  UartRtsFlow(p, hw, 65535, 65535);
  // Equal characters select UartXonFlow's defaults, 17 and 19.
  UartXonFlow(p, swout, 'A', 'A');
}

// The port switch: the only way to the serial line.  Every operation
// dispatches on the driver the door start-up chose: a resident FOSSIL driver
// or the door's own UART driver.  Nothing outside this subsystem knows which.
#pragma once
#include <cstddef>
#include <cstdint>

struct portswitchrec {
  uint8_t portdriver = 1;     // 0 = FOSSIL driver, 1 = built-in UART driver
  uint16_t portnumber = 1;    // the COM port, counted from 1; set by PortOpen
  bool portopened = false;    // result of the last PortOpen
  uint16_t inbufsize = 2048;  // receive ring of the built-in driver
  uint16_t outbufsize = 5048; // transmit ring of the built-in driver
  uint32_t dropped = 0;       // bytes PortSend could not send (a caller who stopped reading, no carrier)
};
extern portswitchrec portswitch;

constexpr uint8_t PORT_FOSSIL = 0;
constexpr uint8_t PORT_INTERNAL = 1;

// Module start: built-in driver, port 1, rings of 2048 and 5048 bytes.
void PortSwitchInit();

void UseFossil();
void UseInternal();
// Opens COM n; portopened tells whether it worked.
void PortOpen(uint16_t n);
void PortClose();
// Output on a port that is not open is dropped (built-in driver); every
// byte that could not be sent counts in portswitch.dropped.
void PortSend(uint8_t b);
// The next byte (FOSSIL: 0 when none was waiting; built-in: waits for one,
// 0 when the port is not open or the carrier went while waiting).
void PortReceive(uint8_t& b);
bool PortReady();
// Takes up to n bytes that are waiting, without waiting; returns how many.
size_t PortReceiveBlock(uint8_t* buf, size_t n);
// The next received byte without taking it; false when none is waiting.
bool PortPeek(uint8_t& b);
bool PortCarrier();
void PortSetBaud(uint16_t speed);
// Software flow on output, hardware (CTS/RTS) flow, software flow on input.
void PortFlow(bool swout, bool hw, bool swin);

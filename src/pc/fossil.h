// The resident FOSSIL driver (int 14h), present only when the PC has a line
// (--line).  It answers functions 00h to 05h, 0Ch, 0Fh and 18h with the published
// register contract and buffers the host line itself; the port the program
// initialises (function 04h) is the one wired to the line.
//
//   AH=00h  set line parameters from AL (speed code in bits 7..5); AX = status
//   AH=01h  send AL, waiting while the line can take nothing; AX = status
//   AH=02h  receive with wait: AL = byte, AH = 0; AH bit 7 set when none came
//   AH=03h  status: AH bit 0 data ready, bit 5 room for output, bit 6 output
//           empty; AL bit 3 always set, bit 7 carrier detect
//   AH=04h  initialise the port in DX: AX = 1954h, BL = highest function, BH = revision
//   AH=05h  deinitialise the port
//   AH=0Ch  read ahead: AX = the next received byte (not taken), FFFFh when none
//   AH=18h  read block, no wait: up to CX received bytes into ES:DI; AX = how many
//   AH=0Fh  flow control from AL: bit 0 XON/XOFF on output, bit 1 CTS/RTS,
//           bit 3 XON/XOFF on input
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t FOSSIL_SIGNATURE = 0x1954;

struct fossilrec {
  bool resident = false;
  bool active = false;      // a port has been initialised and not deinitialised
  uint16_t port = 0;        // that port (DX), 0 = COM1
  uint8_t flow = 0;         // the last flow-control byte's low bits
  bool xoffheld = false;    // output held by an XOFF from the remote
  uint8_t lineparams = 0;   // AL of the last function 00h
  int sendwaitms = 30000;   // longest wait of function 01h with nothing moving
  bool stalled = false;     // a send gave up; further sends drop at once until output moves
};
extern fossilrec fossil;

// Makes the driver resident (int 14h) / removes it.
void FossilDriverInstall();
void FossilDriverRemove();

// Line speed in bits per second for a speed code (AL bits 7..5 of function 00h).
uint32_t FossilSpeedOf(uint8_t al);

}  // namespace pc

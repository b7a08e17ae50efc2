// The calls to a resident FOSSIL driver on int 14h.  Every call loads AH with
// the function and DX with fossilport (COM1 is 0).  The port switch is their
// only user.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint16_t fossilport;  // 0 until the first PortOpen

bool FossilSend(uint8_t b);                 // 01h, AL = the byte; false: not sent (AH bit 7)
bool FossilReady();                         // 03h, AH bit 0
bool FossilCarrier();                       // 03h, AL bit 7
bool FossilReceive(uint8_t& b);             // 03h, then 02h when a byte waits; b = 0 when none
bool FossilPeek(uint8_t& b);                // 0Ch, read ahead: AX = the next byte, FFFFh when none
size_t FossilReadBlock(uint8_t* buf, size_t n);  // 18h, CX = n (at most FFFFh), ES:DI = buf; AX = bytes read
bool FossilInit();                          // 04h, BX = 0; AX = 1954h when the driver answered
void FossilDeinit();                        // 05h
void FossilSetBaud(uint16_t speed);         // 00h, AL = speed code + 03h (8N1)
void FossilFlow(bool swout, bool hw, bool swin);  // 0Fh, AL = F0h + 01h / 02h / 08h

// The speed code (top three bits of AL) for a speed; 19200's for any other.
uint8_t FossilSpeedCode(uint16_t speed);

// The PCBoard drop file PCBOARD.SYS: a fixed-layout record whose first 128
// bytes describe the call, in the versions of PCBoard 12 and PCBoard 14.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t PCB_RECORD = 128;

// Byte offsets in the PCBoard 14 record.
constexpr size_t PCB14_GRAPHICS = 11;   // "Y", "N" or "7"
constexpr size_t PCB14_SPEED = 13;      // 5 characters
constexpr size_t PCB14_FIRSTNAME = 25;  // 15 characters
constexpr size_t PCB14_FULLNAME = 84;   // 25 characters
constexpr size_t PCB14_MINUTES = 109;   // 16-bit, low byte first
constexpr size_t PCB14_PORT = 125;      // one digit

// Byte offsets in the PCBoard 12 record.
constexpr size_t PCB12_SPEED = 10;      // 2 characters, or "L" for a local call
constexpr size_t PCB12_FULLNAME = 14;   // 25 characters
constexpr size_t PCB12_GRAPHICS = 57;   // "0" plain text
constexpr size_t PCB12_LOGGEDON = 72;   // MBF single: seconds at logon (A)
constexpr size_t PCB12_ALLOWED = 76;    // MBF single: seconds allowed (C)
constexpr size_t PCB12_ATDOOR = 80;     // MBF single: seconds when the door began (B)

// A Microsoft Binary Format single (4 bytes, byte 3 the exponent) as a real
// number cut to its whole part, toward zero.
double MbfToReal(const uint8_t* b);

void ReadPcb12();  // kind 4
void ReadPcb14();  // kind 10

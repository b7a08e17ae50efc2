// The checksummed block protocol with the remote terminal.  A block is its
// data bytes in memory order, then the 16-bit sum of the data bytes, high byte
// first; the receiver answers ACK (6) when the sum matches and NAK (21) when
// it does not.  There is no header and no length: both ends know from the
// state of the exchange how many bytes the next block holds.
//
// Every byte sent or awaited is preceded by a carrier test; carrier loss ends
// the program with exit code 232.
#pragma once
#include <cstdint>

constexpr uint8_t BLOCK_ACK = 6;
constexpr uint8_t BLOCK_NAK = 21;
constexpr int CARRIER_EXIT = 232;
constexpr uint8_t BLOCK_RETRIES = 5;  // what every caller passes

// One byte to the port (waits while the transmit buffer is full).
void sendbyte(uint8_t b);
// Waits for one byte from the port; carrier loss while waiting halts as carriercheck does.
void getbyte(uint8_t& b);
bool carrierpresent();
// Returns only while carrier is present; otherwise leaves graphics, writes
// "Carrier dropped!: Halting program NOW!" on the console and halts with 232.
void carriercheck();

// Sends count bytes of data; true when the receiver acknowledged it within the
// first `retries` tries.  At most retries + 1 tries are made, and a block taken
// only on that last try still counts as failed.
bool sendblock(const void* data, uint16_t count, uint8_t retries);
// Reads count bytes into data (stored as they arrive); true when a try within
// the first `retries` arrived intact.  After a failure data holds the last try.
bool readblock(void* data, uint16_t count, uint8_t retries);

// The checksum of count bytes (for tests and the terminal's side).
uint16_t blocksum(const uint8_t* data, uint16_t count);

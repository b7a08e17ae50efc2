// The checksummed block protocol with the remote terminal.  A block is its
// data bytes in memory order, then the 16-bit sum of the data bytes, high byte
// first; the receiver answers ACK (6) when the sum matches and NAK (21) when
// it does not.  There is no header and no length: both ends know from the
// state of the exchange how many bytes the next block holds.
//
// Every byte sent or awaited is preceded by a carrier test.  What carrier
// loss does and how long a byte is awaited belong to the program using the
// routines, through `blocklink`: the door keeps the defaults (carrier loss
// ends the program with exit code 232, a byte is awaited for as long as the
// carrier lasts); the terminal ends its session on a hang-up and gives up on
// a peer that stays quiet.
//
// The quiet-time rule, one for both programs: a block exchange (one call of
// sendblock or readblock, every try included, from its first byte to its
// answer) may take at most blocklink.quietms in all, however slowly the peer
// trickles its bytes; a byte wait past that calls blocklink.quietover.  A
// send's time starts with its first byte; a read's with its first byte too
// (a peer that has nothing to say yet, such as a caller thinking, is not
// timed), or, with quietfromcall, as soon as the call waits for it (a peer
// that sends nothing at all is timed as well).  BlockQuietRule switches it on
// (BLOCK_QUIET_MS is what both programs use); an exchange of the program's
// own made of single bytes (a greeting, a line of text) is timed the same way
// between BlockExchangeBegin and BlockExchangeEnd.  Off by default.
//
// The framing is the line's: binary (the bytes as they are) or text (the
// same bytes in the code of link/textframe.h, with text answers), chosen
// by the greeting the terminal sends.
#pragma once
#include <cstdint>

#include "link/textframe.h"

constexpr uint8_t BLOCK_ACK = 6;
constexpr uint8_t BLOCK_NAK = 21;
constexpr int CARRIER_EXIT = 232;
constexpr uint8_t BLOCK_RETRIES = 5;  // what every caller passes

// Leaves graphics, writes "Carrier dropped!: Halting program NOW!" on the
// console and halts with 232.
[[noreturn]] void BlockCarrierHalt();

struct blocklinkrec {
  // Carrier is gone (or the peer hung up); must not return (halt or throw).
  void (*carrierlost)() = BlockCarrierHalt;
  // Called on every pass of a byte wait that found no byte, with the PC
  // clock's milliseconds (ClockMs) when this byte's wait began.  May end the
  // exchange by throwing; empty waits as long as the carrier lasts.
  void (*waitpass)(int64_t since) = nullptr;
  // The framing both ends agreed on (binary until a text greeting is answered).
  bool textframing = false;
  // What a text channel put in and the receiver passes over.
  textfilterrec filter;
  // The quiet-time rule: 0 = none.  quietover must not return (throw or
  // halt); one that does, or none, ends the exchange as a lost carrier does.
  int64_t quietms = 0;
  bool quietfromcall = false;
  void (*quietover)() = nullptr;
  // PC clock (ClockMs) when the running exchange began; -1 while none is timed.
  int64_t exchangestart = -1;
};
extern blocklinkrec blocklink;

constexpr int64_t BLOCK_QUIET_MS = 60000;

// Switches the quiet-time rule on (ms > 0) or off (ms = 0) for the exchanges
// that follow.
void BlockQuietRule(int64_t ms, bool fromcall, void (*over)());
// For quietover (or a waitpass that gives up on a wait of its own): the
// running sendblock or readblock fails as a block that never got through
// does, returning false, and the program goes on as after any failed block
// (the door: its messages, its save, its closing block).  Only inside those
// two routines.
[[noreturn]] void BlockExchangeFails();
// Times an exchange of the program's own: byte waits until BlockExchangeEnd
// keep the rule from now on.
void BlockExchangeBegin();
void BlockExchangeEnd();

// Switches the framing (and starts the text receiver afresh).
void BlockFraming(bool text);

// One byte to the port (waits while the transmit buffer is full).
void sendbyte(uint8_t b);
// Waits for one byte from the port; carrier loss while waiting goes to
// blocklink.carrierlost, each empty pass to blocklink.waitpass, an exchange
// past its quiet time to blocklink.quietover.  An idle wait looks again at
// least once a second.
void getbyte(uint8_t& b);
bool carrierpresent();
// Returns only while carrier is present; otherwise calls blocklink.carrierlost.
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

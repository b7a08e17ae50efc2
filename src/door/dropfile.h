// The BBS drop files: the dispatcher that reads the drop file of the
// configured BBS kind (or holds a local logon) and brings the caller's values
// into one common form in the door state, and the seven text-file readers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Highest BBS kind with a name of its own in the tables (14..16 read "n/a").
constexpr int BBS_KINDS = 17;

// The name of BBS kind n ("n/a" for kinds without one).
std::string BbsName(int kind);
// The drop-file name of BBS kind n; an "x" stands for the node number.
std::string DropName(int kind);

// Reads the drop file that door.bbstype names, or runs its logon, then:
// upper-cased names (cut to 30), node at least 1, ansi from graphics, the
// time limit capped at maxtime.  Stops the program when the file cannot be
// read.
void ReadDropFile();

void ReadDorinfo();   // kinds 3 and 7: DORINFOn.DEF
void ReadInfoBbs();   // kind 8: INFO.BBS
void ReadChainTxt();  // kind 5: CHAIN.TXT
void ReadCallinfo();  // kind 9: CALLINFO.BBS
void ReadDoorSys();   // kind 11: DOOR.SYS
void ReadSfdoors();   // kind 12: SFDOORS.DAT
void ReadJumper();    // kind 13: JUMPER.DAT
// Kind 14: DOOR32.SYS.  A serial or telnet call takes over the descriptor the
// BBS handed over as the caller's line, unless the PC has one already.
void ReadDoor32();
// Whether the BBS named on DOOR32.SYS's line 4 is one known to hand over a
// socket of its own that it relays to the caller, doing telnet itself
// (Synchronet), rather than the caller's own telnet socket.
bool Door32Relays(const std::string& bbsid);
// Whether the handed-over socket speaks telnet: DOOR32TELNET, and for AUTO
// not for a BBS that relays.
bool Door32Telnet(const std::string& bbsid);

// Splits a full name: the characters before the first blank are the first
// name, every later non-blank character is appended to the last name.
void SplitName(const std::string& text, std::string& first, std::string& last);

// Shows the error through ShowError and stops the program with exit code 0.
[[noreturn]] void DropFail(const std::string& text);

// The number rule, with the result clamped into lo..hi: a value the BBS wrote
// out of range still lets the caller in.
int32_t DropNumber(const std::string& text, int32_t lo, int32_t hi);

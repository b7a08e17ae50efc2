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

// The drop file's name as the screens show it: the file the host named, else
// the kind's name with the node number in it (DORINFO1.DEF).
std::string DropFileShown();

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
// The BBS id on line 4 of the DOOR32.SYS that qbx93 --try writes: its socket
// speaks telnet, negotiated by the try, whatever DOOR32TELNET says.
extern const char* const DOOR32_TRY_BBSID;
// A DOOR32.SYS (CR LF line ends): a telnet call on descriptor handle of the
// caller name (as real name and alias), with minutes, ANSI, on node.
std::string Door32Text(int handle, const std::string& bbsid, const std::string& name, int minutes, int node);

// Whether the handed-over socket speaks telnet: DOOR32TELNET, and for AUTO
// not for a BBS that relays.
bool Door32Telnet(const std::string& bbsid);

// Splits a full name: the characters before the first blank are the first
// name, every later non-blank character is appended to the last name.
void SplitName(const std::string& text, std::string& first, std::string& last);

// Shows the error through ShowError (hosttext, when given, on a headless
// console's standard error) and stops the program with exit code 0.
[[noreturn]] void DropFail(const std::string& text, const std::string& hosttext = std::string());

// Where a reader finds its drop file: the /P directory and the reader's name
// for it, or the file the host named (--dropfile).
std::string DropFilePath(const std::string& name);
// Reads the drop file at path (at most maxbytes) into bytes; a file that
// cannot be read stops the program with failtext, and on the host's standard
// error with the path, why and what to do.
void ReadDropBytes(const std::string& path, const std::string& failtext, std::string& bytes,
                   size_t maxbytes = 1 << 20);

// The BBS kind of a drop file told by its name (DOOR32.SYS, DOOR.SYS,
// DORINFOn.DEF, CHAIN.TXT, PCBOARD.SYS, ...; any case), or -1.  configured
// (BBSTYPE) decides between kinds that share a name: PCBoard 12 or 14,
// QuickBBS or RBBS.
int DropKindFromName(const std::string& name, int configured);

// The number rule, with the result clamped into lo..hi: a value the BBS wrote
// out of range still lets the caller in.
int32_t DropNumber(const std::string& text, int32_t lo, int32_t hi);

// The caller's text and keys.  Everything the game says to the caller goes
// out twice: on the serial line (with ANSI colour sequences for a caller who
// takes them) and on the sysop's console.  Keys come from whichever side has
// one; while waiting, the door watches the carrier, runs the sysop keys and
// keeps the status line and the time limit current.
#pragma once
#include <cstdint>
#include <string>

// ANSI colour numbers for the 16 PC text colours.  A foreground code above
// 100 is a bright colour: the code less 100 sent with attribute 1 (bold).
extern const uint8_t ANSI_FORE[16];
extern const uint8_t ANSI_BACK[8];

// Texts are cut to 255 characters, as the door's text type holds no more.
constexpr size_t DOOR_TEXT_MAX = 255;

// The game's calls.
void DoorWrite(const std::string& text);     // both sides, no line end
void DoorWriteLn(const std::string& text);   // both sides, CR LF, "<More>" paging
// Next key from either side: never 0 or 1, and Ctrl-N (14) only as the key
// held back after an ESC.
void DoorGetKey(char& ch);
bool DoorKeyWaiting();                       // a key can be read without waiting
void SetFore(int n);                         // PC colour 0..15 on both sides
void SetBack(int n);

// The door layer's own calls.
// The serial line only; with door.utf8 each byte from 80h up goes out as its
// CP437 character in UTF-8.
void DoorSend(const std::string& text);
void DoorWaitKey(char& ch);                  // one key, never 0, with carrier check, sysop keys, status line

// The key wait's parts, for a wait that must also end on something else (a
// game's turn): one pass (stop request, carrier, one key from either side,
// the sysop's keys, the status line when due) gives true with a key in ch;
// between passes that found nothing, sleep at most DoorWaitIdleMs.  The
// record carries the status line's schedule from pass to pass.
struct doorwaitrec {
  int passes = 0;
  int64_t nextrefresh = 0;
};
bool DoorWaitPass(doorwaitrec& w, char& ch);
int DoorWaitIdleMs(const doorwaitrec& w);
void LocalFore(int n);                       // the console only
void LocalBack(int n);
void DoorMore();                             // the "<More>" pause

// Console-only output of the door layer (status line, warnings, help box).
void LocalWrite(const std::string& text);
void LocalWriteLn(const std::string& text);

// Runs door.beforestop once (what a visit cut short keeps), if it is set.
void DoorBeforeStop();
// The caller's carrier went (or the BBS hung up): door.beforestop, console
// message, exit code 0.
[[noreturn]] void DoorCarrierLost();
// Ends the program when the host asked it to stop (hang-up or termination),
// after door.beforestop; every wait of the door calls it.  Returns when
// nothing is pending.
void DoorCheckStop();

// The building blocks of the colour sequences (for the door's own use and tests).
std::string AnsiFore(int n);  // ESC [0;31m, ESC [1;33m ...
std::string AnsiBack(int n);  // ESC [44m ...

// Calling a BBS: by its name in the BBS list (qbxterm NAME), from the list
// shown as a menu (qbxterm --list), or by --line.  TCP, SSH and RLogin calls
// (and every call from the list) are made once the console is up, so that the
// questions of an SSH login (a host key seen for the first time, the
// password) are asked on the terminal's status line, and the caller's hot
// keys end a call that hangs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/host/options.h"
#include "term/bbslist.h"

struct termcallrec {
  bool list = false;   // --list
  bool utf8 = false;   // --utf8, or the list entry's UTF8
  std::vector<bbsentryrec> entries;  // the list, when it was read
  std::string called;  // the entry called, by name (empty: --line)
  bool calling = false;  // a call is being made (TermCallOpen)
  bool giveup = false;   // and the caller gave it up (Alt-H)
};
extern termcallrec termcall;

// The character shown for a character of a UTF-8 BBS that the PC's set has
// no glyph for.
constexpr char TERM_UTF8_PLACEHOLDER = '?';
// Synchronet's stand-in for the PC's square (FEh) in UTF-8, a half-width
// square: shown as that square.
constexpr uint32_t TERM_UTF8_SQUARE = 0xFFED;

// Takes an entry's way of calling: the line, telnet, UTF-8 and the password
// for the SSH login (which is used for that login only).
void TermCallUse(const bbsentryrec& e, pc::host::hostopts& opts);

// What qbxterm NAME calls: the entry's line into opts.  An empty string, or
// the message for a name that is not there (with the names closest to it) or
// an entry that cannot be called.
std::string TermCallPick(const std::string& name, pc::host::hostopts& opts);

// The list as a menu on the console; the caller types an entry's number.
// The entry picked, or -1 when the caller left (Esc, Alt-X).
int TermListMenu();

// Wires the remote endpoints to the terminal: their questions go to the
// status line, their waits run the hot keys, the terminal type and window
// size are the terminal's.
void TermCallSetup();

// Asks on the status line (what is typed shows as "*" when secret) until
// Enter; false on Esc, or when a hot key (the dispatch of hotkeys.h: Alt-X,
// Alt-H) ended the call.  The question goes to the console
// log as a line of its own; the answer never does.
bool TermAsk(const std::string& question, bool secret, std::string& answer);

// Asks on the status line for one key of keys (lower-case letters; the
// upper case counts too), no Enter: the key, or false on Esc or when a hot
// key ended the call.  The question goes to the console log.
bool TermAskKey(const std::string& question, const std::string& keys, char& key);

// Opens the line once the console is up.  An empty string, or what is wrong.
std::string TermCallOpen(const std::string& line, bool telnet);

// A line that calls out (tcp: and the terminal's own kinds of line: SSH,
// RLogin, the web page's WebSocket), which waits on a far end that may be
// slow to answer or ask questions, is opened by TermCallOpen.
bool TermCallDeferred(const std::string& line);

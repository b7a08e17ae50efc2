// Terminal mode: the caller's session with the BBS.  What the line brings is
// shown through the ANSI screen; keys go to the line; a status line at the
// bottom of the console names the hot keys.  The door's activation prompt
// (or the activation hot key) starts an activation; a ZMODEM start from the
// BBS starts a download with lrzsz's rz.  Carrier loss ends the session.
#pragma once
#include <cstdint>
#include <string>

#include "pc/host/options.h"

// The BBS's part of the console: rows 1..TERM_ROWS; the status line below.
constexpr int TERM_ROWS = 24;
constexpr int TERM_STATUSROW = 25;

inline const char* const TERM_PROMPT = "Please activate QBX-TERM NOW";
// What a ZMODEM sender's first header (ZRQINIT, hexadecimal form) starts with.
inline const char* const TERM_ZMODEM_START = "**\x18" "B00";
// And what a ZMODEM receiver's (ZRINIT) starts with: the BBS waits for an
// upload.  Neither header is shown; after ZRINIT the status line says so.
inline const char* const TERM_ZMODEM_WAITS = "**\x18" "B01";
inline const char* const TERM_WAITS_TEXT = "The BBS waits for a file: Alt-U sends one";
// The rest of a hexadecimal header: four bytes and the CRC (12 digits), CR,
// LF (its high bit may be set) and an XON.
constexpr int TERM_ZHEADER_TAIL = 15;
// The receiver: in restricted mode (no path outside the current directory,
// no file overwritten).
constexpr int64_t TERM_HOLD_MS = 500;
inline const char* const TERM_RZ = "rz";
inline const char* const TERM_RZ_FLAGS = "-R";

// Hot keys (scan codes of Alt-letters).
constexpr uint8_t TERM_KEY_ACTIVATE = 30;  // Alt-A
constexpr uint8_t TERM_KEY_AUTO = 24;      // Alt-O
constexpr uint8_t TERM_KEY_HANGUP = 35;    // Alt-H
constexpr uint8_t TERM_KEY_LEAVE = 45;     // Alt-X
constexpr uint8_t TERM_KEY_CALLAGAIN = 19; // Alt-R
constexpr uint8_t TERM_KEY_SCROLLBACK = 48;  // Alt-B
constexpr uint8_t TERM_KEY_CAPTURE = 46;   // Alt-C
constexpr uint8_t TERM_KEY_UPLOAD = 22;    // Alt-U
constexpr uint8_t TERM_KEY_HELP = 44;      // Alt-Z

// The longest idle wait of terminal mode's pass (what the line or a key
// brings ends it at once).
constexpr int TERM_IDLE_MS = 1000;

inline const char* const OFFLINE_TEXT = "You hung up. Alt-R calls again, Alt-X leaves.";

struct termmoderec {
  bool autoactivate = true;   // the door's prompt starts an activation
  bool leave = false;         // the caller asked to leave
  bool hungup = false;        // the caller hung up (Alt-H): offline, not ended
  bool offline = false;       // the offline message was shown
  bool activatenow = false;   // Alt-A was pressed: the pass activates
  bool callagain = false;     // Alt-R was pressed: the pass calls again
  bool activating = false;    // an activation runs
  std::string prompt;         // the last bytes shown, for the prompt
  std::string zmodem;         // bytes held back while they may start a ZMODEM header
  int zrinittail = 0;         // bytes of a ZRINIT header still to be left unshown
  std::string utf8held;       // the start of a UTF-8 character (a UTF-8 BBS)
  int64_t heldsince = 0;      // PC clock of the last line bytes (held bytes show after TERM_HOLD_MS)
  std::string status;         // the status line as last drawn
  std::string notice;         // what failed in the last activation: on the status line until a key
  uint64_t activations = 0;   // activations started (for tests)
  uint64_t downloads = 0;     // downloads started
  int lastrz = 0;             // the last download's rz exit status (-1: could not run, or the line went)
};
extern termmoderec termmode;

// The terminal's own command line: --maze-cache, --utf8, --list, and a NAME
// from the BBS list.
const pc::host::hostprogram& TermProgram();

// Line settings of the terminal's side, made before the host starts: the
// telnet client's role (its terminal type "ANSI", or "xterm" for UTF-8), a
// modem's carrier counted only once it was up, the last bytes before a
// hang-up kept to be shown, and the SSH and RLogin kinds (TermCallSetup).
void TermLineSetup();

// Resets terminal mode (for tests and the start), its hot keys installed.
void TermModeReset();
// Fills the hot-key table with terminal mode's keys (see term/hotkeys.h).
void TermHotKeysInstall();

// The start of a session on the open line: the screen, the status line, the
// port (TermSession runs it; a test may then run passes itself).
void TermSessionOpen();

// Runs the session on the open line until the BBS hangs up or the caller
// leaves.  Returns the exit code (0).
int TermSession();

// One pass of the session: takes what the line brought and the keys typed,
// or waits (without spinning) up to waitms for either.  False when the
// session is over.
bool TermPass(int waitms);

// The words that say why the session ended, for after the screen is given
// back (empty when the caller's own Alt-H and Alt-X ended it): the system
// asked it to end (a signal, the window closed), or the BBS hung up
// (linegone: the line is there without its carrier, not by the caller).
std::string TermLastWords(bool linegone);

// What the caller's PC key (ascii, or 0 and a scan code) sends to the BBS:
// arrows as ESC [ A..D, Enter as CR; "" for a key that sends nothing.
std::string TermKeyBytes(uint8_t ascii, uint8_t scan);
// What of a ZMODEM start (from TERM_ZMODEM_START on, as taken from the line)
// goes to rz first: all of it less a whole ZRQINIT header at its start.  rz
// announces itself with a ZRINIT as it starts; handed the sender's ZRQINIT
// as well it answers twice, and a sender that escapes control characters
// (sz -e) then reads every later answer one step late and ends up calling
// the file skipped, though it arrived whole.
std::string TermRzFirst(const std::string& start);

// Draws the status line.
void TermDrawStatus();

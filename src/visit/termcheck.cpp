#include "visit/termcheck.h"

#include <climits>

#include "comm/portswitch.h"
#include "door/doorinit.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "pc/dos.h"
#include "pc/host/lineexec.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "pc/uart.h"
#include "visit/ansiplay.h"

namespace {

constexpr double DAY_SECONDS = 86400;

bool ShellSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '-';
}

// The caller's bytes the serial driver had already taken in when the batch
// file starts (the built-in driver's receive ring, which re-opening the port
// afterwards empties): the sender reads them before what is still on the line.
size_t TakenByDriver(uint8_t* buf, size_t n) {
  size_t k = 0;
  while (k < n && PortReady()) PortReceive(buf[k++]);
  return k;
}

}  // namespace

double DaySeconds() {
  pc::DosTime t = pc::DosGetTime();
  return t.hour * 3600.0 + t.min * 60.0 + t.sec;
}

void DropLeftovers() {
  if (door.localmode) return;
  pc::SerialIdleStep();  // what has reached the host's line so far
  uint8_t b = 0;
  while (PortPeek(b) && (b < '0' || b > '9')) PortReceive(b);
}

namespace {

// A line end or NUL waiting from the line is passed over: what a caller's
// telnet or the BBS's last prompt left behind is no answer.
void SkipLineEnds() {
  uint8_t b = 0;
  while (PortPeek(b) && (b == 0 || b == 10 || b == 13)) PortReceive(b);
}

}  // namespace

bool TermCheck(int32_t greeting, int32_t answer) {
  if (door.localmode) return true;
  double start = DaySeconds();
  for (;;) {
    SkipLineEnds();
    if (DoorKeyWaiting()) break;
    double elapsed = DaySeconds() - start;
    if (elapsed < 0) elapsed += DAY_SECONDS;  // midnight fell inside the wait
    if (elapsed > TERM_WAIT_SECONDS) {
      // What reached the line during the last wait still came in time.
      pc::SerialIdleStep();
      SkipLineEnds();
      break;
    }
    // A caller who has hung up sends no greeting: no need to sit out the wait.
    if (!carrierpresent()) break;
    pc::StopCheck();
    pc::IdleWait(1000);  // a key, a byte or a hang-up ends the wait at once
  }
  if (!DoorKeyWaiting()) return false;
  char ended = 0;
  int32_t n = ReadNumber(&ended);
  // "A" where the terminal's greeting would come: ANSI play instead.
  if (n == -1 && ansiplay.offered && (ended == 'A' || ended == 'a')) {
    ansiplay.chosen = true;
    return true;
  }
  bool ok = false;
  // The text framing's greeting is taken too unless the sysop turned it off.
  const bool text = door.textframing && n == TERM_GREETING_TEXT;
  if (n == greeting || text) {
    // A caller's telnet that has not agreed to binary ends the greeting with
    // CR NUL (or CR LF), and a BBS may hand that on: the byte after the CR,
    // there now or come during the pause after it, is no answer to a block.
    uint8_t next = 0;
    if (door.remotekey && PortPeek(next) && (next == 0 || next == 10)) PortReceive(next);
    DoorWrite(std::to_string(answer) + " ");
    BlockFraming(text);
    ok = true;
  }
  if (n == -2) OfferTerm();
  return ok;
}

int32_t ReadNumber(char* ended) {
  int32_t value = 0;
  char c = '0';
  while (c >= '0' && c <= '9') {
    DoorGetKey(c);
    if (c >= '0' && c <= '9') {
      int digit = c - '0';
      value = value > (INT32_MAX - digit) / 10 ? INT32_MAX : value * 10 + digit;
    }
  }
  if (ended) *ended = c;
  if (c != 13) value = -1;
  if (c == 'd' || c == 'D') value = -2;
  return value;
}

std::string BatchTail(const std::string& path) {
  bool safe = !path.empty();
  for (char c : path) safe = safe && ShellSafe(c);
  if (safe) return " /C " + path;
  std::string q = "'";
  for (char c : path) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return " /C " + q + "'";
}

void OfferTerm() {
  DoorWriteLn("I can send you the file QBXTERM.ZIP using ZMODEM");
  DoorWriteLn("If you wish me to do this, press 'Z' now!");
  char key = 0;
  DoorGetKey(key);
  if (key != 'Z' && key != 'z') return;
  DoorWriteLn("Start your ZMODEM dload of QBXTERM.ZIP NOW!");
  std::string shell = pc::DosGetEnv("COMSPEC");
  if (shell.empty()) shell = "/bin/sh";
  // The port stays open: the sender talks to the caller on the door's line.
  const int rc = pc::DosExecOnLine(shell, BatchTail(pc::DosFullPath("QBXZMODM.BAT")), TakenByDriver);
  if (!door.localmode) ReopenPort();
  DoorWriteLn("");
  DoorWriteLn("");
  // The batch file's exit status is the transfer's outcome: only a transfer
  // that ended well is reported as sent.
  if (rc != 0) {
    DoorWriteLn(DownloadOutcome(rc));
    return;
  }
  DoorWriteLn("  QBxTerm.ZIP has been sent.  You can now install QBXTERM to use in");
  DoorWriteLn("Quibrix 93");
  game.termsent = true;
}

std::string DownloadOutcome(int rc) {
  switch (rc) {
    case pc::host::RELAY_LINEGONE: return "The download did not complete (the line went).";
    case pc::host::RELAY_SIGNALLED: return "The download did not complete (it was stopped).";
    case -1: return "The download did not complete (the transfer program could not be started).";
    default: return "The download did not complete (the transfer program ended with " + std::to_string(rc) + ").";
  }
}

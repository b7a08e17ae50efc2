#include "door/doorio.h"

#include <algorithm>

#include "comm/portswitch.h"
#include "door/doorrec.h"
#include "door/status.h"
#include "door/sysop.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "pc/system.h"

const uint8_t ANSI_FORE[16] = {30, 34, 32, 36, 31, 35, 33, 37, 130, 134, 132, 136, 131, 135, 133, 137};
const uint8_t ANSI_BACK[8] = {40, 44, 42, 46, 41, 45, 43, 47};

namespace {

constexpr char ESC = 27;

// How long an idle pass of the key wait may sleep before it looks again
// (carrier, status line): the status refresh is due about once a second.
constexpr int STATUS_REFRESH_MS = 1000;
constexpr int STATUS_PASSES = 1000;

std::string Cut(const std::string& s) { return s.size() > DOOR_TEXT_MAX ? s.substr(0, DOOR_TEXT_MAX) : s; }

std::string ConsoleCopy(const std::string& s) {
  if (!door.quiet) return s;
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c != 7) r += c;
  return r;
}

}  // namespace

std::string AnsiFore(int n) {
  int code = ANSI_FORE[n & 15];
  if (code > 100) return std::string(1, ESC) + "[1;" + std::to_string(code - 100) + "m";
  return std::string(1, ESC) + "[0;" + std::to_string(code) + "m";
}

std::string AnsiBack(int n) {
  if (n >= 8) n -= 8;
  return std::string(1, ESC) + "[" + std::to_string(ANSI_BACK[n & 7]) + "m";
}

void DoorSend(const std::string& text) {
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80 || !door.utf8) {
      PortSend(b);
      continue;
    }
    for (char u : pc::Cp437ToUtf8(b)) PortSend(static_cast<uint8_t>(u));
  }
}

void LocalWrite(const std::string& text) { pc::CrtWrite(text); }
void LocalWriteLn(const std::string& text) { pc::CrtWriteLn(text); }

void DoorWrite(const std::string& text) {
  std::string t = Cut(text);
  if (!door.localmode) DoorSend(t);
  if (door.localecho) pc::CrtWrite(ConsoleCopy(t));
}

void DoorWriteLn(const std::string& text) {
  std::string t = Cut(text);
  if (!door.localmode) DoorSend(t + "\r\n");
  if (door.localecho) pc::CrtWriteLn(ConsoleCopy(t));
  door.morelines++;
  if (door.morelines >= 24) {
    door.morelines = 1;
    if (door.moreprompt) DoorMore();
  }
}

void DoorMore() {
  DoorWrite("<More>");
  char ignored = 0;
  DoorGetKey(ignored);
  DoorWrite(std::string(6, '\b'));
  pc::CrtWrite(std::string(6, ' ') + std::string(6, '\b'));
}

void LocalFore(int n) {
  if (door.localcolor) pc::TextColor(n);
  door.localfore = static_cast<uint16_t>(n);
}

void LocalBack(int n) {
  if (door.localcolor) pc::TextBackground(n);
  door.localback = static_cast<uint16_t>(n);
}

void SetFore(int n) {
  if (!door.ansi) return;
  n &= 15;  // callers pass constants 0..15; anything else never indexes past the table
  LocalFore(n);
  door.curfore = static_cast<uint8_t>(n);
  if (door.localmode) return;
  DoorSend(AnsiFore(n));
}

void SetBack(int n) {
  if (!door.ansi) return;
  n &= 15;
  if (n >= 8) n -= 8;
  LocalBack(n);
  door.curback = static_cast<uint8_t>(n);
  if (door.localmode) return;
  DoorSend(AnsiBack(n));
}

bool DoorKeyWaiting() {
  if (!door.localmode && PortReady()) return true;
  return pc::KeyPressed();
}

void DoorBeforeStop() {
  void (*keep)() = door.beforestop;
  door.beforestop = nullptr;  // once, even if keeping fails
  if (keep) keep();
}

void DoorCarrierLost() {
  DoorBeforeStop();
  pc::CrtWriteLn("");
  pc::CrtWriteLn("Carrier Dropped, returning to BBS.");
  door.carrierlost = true;
  pc::Halt(0);
}

void DoorCheckStop() {
  switch (pc::StopPending()) {
    case pc::STOP_HANGUP: DoorCarrierLost();
    case pc::STOP_TERMINATE:
      DoorBeforeStop();
      pc::CrtWriteLn("");
      pc::CrtWriteLn("Door ended by the system, returning to BBS.");
      pc::Halt(0);
    default: return;
  }
}

bool DoorWaitPass(doorwaitrec& w, char& ch) {
  uint8_t key = 0;
  DoorCheckStop();
  bool lineready = false;
  if (!door.localmode) {
    if (!PortCarrier()) DoorCarrierLost();
    lineready = PortReady();
  }
  // When both sides have a key they take turns, and the side that waits
  // keeps its key where it is (in the port, in the keyboard buffer) for the
  // next call: no key is lost, and a caller whose bytes keep coming cannot
  // lock the sysop out (nor a busy keyboard the caller).
  if (lineready && !(door.consoleturn && pc::KeyPressed())) {
    PortReceive(key);
    door.remotekey = key != 0;
    if (key != 0) door.consoleturn = true;
  }
  if (key == 0 && pc::KeyPressed()) {
    key = pc::ReadKey();
    door.remotekey = false;
    door.consoleturn = false;
    if (key == 0 && pc::KeyPressed()) {
      uint8_t scan = pc::ReadKey();
      HotKey(scan);
      if (scan == 72) {
        door.timeadjust = static_cast<int16_t>(door.timeadjust + 2);
        scan = 0;
      } else if (scan == 80) {
        door.timeadjust = static_cast<int16_t>(door.timeadjust - 2);
        scan = 0;
      }
      key = scan;
    }
  }
  if (door.statuson) {
    w.passes++;
    // Drawn on the first pass, then on every thousandth pass or once a
    // second, whichever comes first (idle passes sleep, so mostly the second).
    if (w.passes == 1 || pc::ClockMs() >= w.nextrefresh) {
      StatusLine();
      w.nextrefresh = pc::ClockMs() + STATUS_REFRESH_MS;
    }
    if (w.passes >= STATUS_PASSES) w.passes = 0;
  }
  if (key == 0) return false;
  ch = static_cast<char>(key);
  return true;
}

int DoorWaitIdleMs(const doorwaitrec& w) {
  if (!door.statuson) return STATUS_REFRESH_MS;
  return static_cast<int>(std::clamp<int64_t>(w.nextrefresh - pc::ClockMs(), 0, STATUS_REFRESH_MS));
}

void DoorWaitKey(char& ch) {
  doorwaitrec w;
  door.remotekey = false;
  for (;;) {
    if (DoorWaitPass(w, ch)) return;
    if (DoorKeyWaiting()) continue;  // more keys are queued (the pass took an arrow or a hot key)
    pc::IdleWait(DoorWaitIdleMs(w));
  }
}

void DoorGetKey(char& ch) {
  door.morelines = 1;
  for (;;) {
    ch = 0;
    if (door.pushedkey != 0) {
      ch = static_cast<char>(door.pushedkey);
      door.pushedkey = 0;
    } else {
      char k = 0;
      DoorWaitKey(k);
      if (k == 14) k = 1;
      bool remote = door.remotekey;
      pc::Delay(20);
      // The rest of a sequence is looked for on the side its ESC came from: a
      // key waiting on the other side is no part of it and stays where it is
      // (a sysop's key must not end the caller's ESC, nor the caller's a sysop's).
      auto more = [remote](char& key) {
        door.consoleturn = !remote;
        DoorWaitKey(key);
      };
      auto waiting = [remote] { return remote ? !door.localmode && PortReady() : pc::KeyPressed(); };
      if (k != ESC || !waiting()) {
        ch = k;
      } else {
        char k2 = 0;
        more(k2);
        if (k2 == '[') {
          char k3 = 0;
          more(k3);
          if (k3 >= '1' && k3 <= '9' && waiting()) more(k3);
          switch (k3) {
            case 'A': ch = 5; break;
            case 'B': ch = 24; break;
            case 'C': ch = 4; break;
            case 'D': ch = 19; break;
            default: break;
          }
        } else {
          ch = ESC;
          door.pushedkey = static_cast<uint8_t>(k2);
        }
      }
    }
    if (ch != 0 && ch != 1) return;
  }
}

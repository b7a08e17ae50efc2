// keyfloodbench: the key wait against a real line on the host clock, both
// drivers (a socket pair as the line, a thread as the caller).
//   - split: ESC, then "[A" a few milliseconds later, many times: how many
//     arrow keys come out whole.
//   - flood: the caller sends 240 characters a second (and, once, 2 KB at
//     once); one second in, the sysop presses S: how long until it is read.
//   - hang-up: 100,000 digits queued, then the caller hangs up: how long
//     until the door ends the call, and how many digits it read meanwhile.
//
//   build/bench/keyfloodbench
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "comm/portswitch.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/sysop.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/keyscript.h"
#include "pc/system.h"
#include "pc/uart.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t w = write(fd, s.data() + off, s.size() - off);
    if (w <= 0) return;
    off += static_cast<size_t>(w);
  }
}

struct line {
  int doorfd = -1, caller = -1;
  bool open(uint8_t driver) {
    bench::ResetSerial();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    doorfd = sv[0];
    caller = sv[1];
    std::string err = pc::SerialLineStart("fd:" + std::to_string(doorfd), false);
    if (!err.empty()) {
      std::fprintf(stderr, "keyfloodbench: %s\n", err.c_str());
      return false;
    }
    DoorStateReset();
    pc::HeapInit(600000);
    pc::CrtReset();
    pc::BiosReset();
    pc::BiosInstall();
    pc::ClockSetReal();
    HotKeySetup();
    door.localmode = false;
    door.statuson = false;
    door.comport = 1;
    portswitch.portdriver = driver;
    PortOpen(1);
    PortSetBaud(38400);
    PortFlow(false, true, false);
    return true;
  }
  void close() {
    pc::KeyScriptReset();
    PortClose();
    pc::SerialLineStop();
    if (doorfd >= 0) ::close(doorfd);
    if (caller >= 0) ::close(caller);
    doorfd = caller = -1;
  }
};

void Split(uint8_t driver, const char* name, int gapms) {
  line l;
  if (!l.open(driver)) return;
  const int rounds = 50;
  std::thread caller([&] {
    for (int i = 0; i < rounds; i++) {
      WriteAll(l.caller, "\x1b");
      std::this_thread::sleep_for(std::chrono::milliseconds(gapms));
      WriteAll(l.caller, "[A");
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      WriteAll(l.caller, "z");  // the round is over
    }
  });
  int whole = 0, keys = 0;
  for (int i = 0; i < rounds; i++) {
    for (;;) {
      char ch = 0;
      DoorGetKey(ch);
      keys++;
      if (ch == 5) whole++;
      if (ch == 'z') break;
    }
  }
  caller.join();
  std::printf("%-9s split ESC [A, %2d ms apart: %d of %d arrow keys whole (%d keys read)\n", name, gapms, whole,
              rounds, keys);
  l.close();
}

void Flood(uint8_t driver, const char* name, bool paste) {
  line l;
  if (!l.open(driver)) return;
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    if (paste) WriteAll(l.caller, std::string(2048, 'p'));
    while (!stop) {
      WriteAll(l.caller, "f");
      std::this_thread::sleep_for(std::chrono::microseconds(4167));  // 240 characters a second
    }
  });
  pc::KeyScriptLoad("<wait 1000>S", "bench");
  double start = Now();
  long keys = 0, before = 0;
  for (;;) {
    char ch = 0;
    DoorGetKey(ch);
    if (ch == 'S') break;
    keys++;
  }
  double at = Now() - start - 1.0;
  before = keys;
  stop = true;
  caller.join();
  std::printf("%-9s %s: the sysop's S read %.3f s after it was pressed (%ld caller keys read before it)\n", name,
              paste ? "2 KB paste, then 240 cps" : "240 characters a second", at, before);
  l.close();
}

void Hangup(uint8_t driver, const char* name) {
  line l;
  if (!l.open(driver)) return;
  std::string digits(100000, '0');
  for (size_t i = 0; i < digits.size(); i++) digits[i] = static_cast<char>('0' + i % 10);
  std::thread caller([&] { WriteAll(l.caller, digits); });
  // The door reads a few digits while the caller is still sending.
  for (int i = 0; i < 10; i++) {
    char ch = 0;
    DoorGetKey(ch);
  }
  caller.join();
  ::close(l.caller);
  l.caller = -1;
  double start = Now();
  long keys = 0;
  int code = -1;
  try {
    for (;;) {
      char ch = 0;
      DoorGetKey(ch);
      keys++;
    }
  } catch (const pc::HaltSignal& h) {
    code = h.code;
  }
  std::printf("%-9s hang-up behind 100,000 digits: call ended %.3f s later, exit code %d, %ld digits read after it\n",
              name, Now() - start, code, keys);
  l.close();
}

}  // namespace

int main() {
  const struct {
    uint8_t driver;
    const char* name;
  } drivers[] = {{PORT_INTERNAL, "built-in"}, {PORT_FOSSIL, "FOSSIL"}};
  for (const auto& d : drivers) {
    Split(d.driver, d.name, 4);
    Split(d.driver, d.name, 15);
    Flood(d.driver, d.name, false);
    Flood(d.driver, d.name, true);
    Hangup(d.driver, d.name);
  }
  return 0;
}

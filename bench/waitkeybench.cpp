// waitkeybench: what an idle caller costs.  DoorGetKey waits for a key that
// comes only after a few seconds, in a local call, on a built-in UART port
// and on a FOSSIL port (a socket pair as the line), with the status line on.
// Reports the process's CPU share and its wake-ups (voluntary context
// switches, every thread included) per second of waiting.
//
//   build/bench/waitkeybench [seconds]     (default 5)
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/benchsupport.h"
#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/sysop.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/keyscript.h"
#include "pc/uart.h"

namespace {

struct sample {
  double wall = 0, cpu = 0;
  long switches = 0;
};

sample Take() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  s.cpu = u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  s.switches = u.ru_nvcsw;
  return s;
}

void ResetDoor(bool local) {
  DoorStateReset();
  pc::HeapInit(600000);
  pc::CrtReset();
  pc::BiosReset();
  pc::BiosInstall();
  pc::ClockSetReal();
  HotKeySetup();
  door.localmode = local;
  door.firstname = "IDLE";
  door.lastname = "CALLER";
  door.progname = "Quibrix 93";
  door.timelimit = 120;
  door.statuson = true;
  pc::DosTime t = pc::ClockTimeOfDay();
  door.logonhour = t.hour;
  door.logonmin = t.min;
  door.logonsec = t.sec;
  pc::Window(1, 1, 80, 24);
}

void Report(const char* name, const sample& a, const sample& b, char got) {
  double secs = b.wall - a.wall;
  std::printf("%-22s %5.2f s waited  CPU %6.3f %%  %6.1f wake-ups/s  (key %d)\n", name, secs,
              100.0 * (b.cpu - a.cpu) / secs, (b.switches - a.switches) / secs, got);
}

void Local(int seconds) {
  ResetDoor(true);
  std::string script = "<wait " + std::to_string(seconds * 1000) + ">x";
  pc::KeyScriptLoad(script, "bench");
  char ch = 0;
  sample a = Take();
  DoorGetKey(ch);
  sample b = Take();
  pc::KeyScriptReset();
  Report("local call", a, b, ch);
}

void Line(uint8_t driver, const char* name, int seconds) {
  bench::ResetSerial();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
  std::string err = pc::SerialLineStart("fd:" + std::to_string(sv[0]), false);
  if (!err.empty()) {
    std::fprintf(stderr, "waitkeybench: %s\n", err.c_str());
    return;
  }
  ResetDoor(false);
  door.comport = 1;
  portswitch.portdriver = driver;
  PortOpen(1);
  PortSetBaud(38400);
  PortFlow(false, true, false);
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    char k = 'y';
    ssize_t w = write(sv[1], &k, 1);
    (void)w;
  });
  char ch = 0;
  sample a = Take();
  DoorGetKey(ch);
  sample b = Take();
  caller.join();
  Report(name, a, b, ch);
  PortClose();
  pc::SerialLineStop();
  close(sv[0]);
  close(sv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (seconds < 1) seconds = 1;
  Local(seconds);
  Line(PORT_INTERNAL, "built-in UART port", seconds);
  Line(PORT_FOSSIL, "FOSSIL port", seconds);
  return 0;
}

// linebench: 1 MiB through PortSend to a loopback TCP peer, and 1 MiB from
// the peer back through PortReceive, for each driver; then an idle open port.
// Reports bytes per second and the door thread's CPU seconds per MiB.
//
//   build/bench/linebench            (a Release build gives the real figures)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/uart.h"

namespace {

constexpr size_t MIB = 1 << 20;

double ThreadCpu() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct loopback {
  int listener = -1;
  int port = 0;
  int peer = -1;
};

loopback Listen() {
  loopback l;
  l.listener = bench::ListenLoopback(l.port);
  return l;
}

void Run(uint8_t driver, const char* name) {
  bench::ResetSerial();
  loopback l = Listen();
  std::string err = pc::SerialLineStart("tcp:127.0.0.1:" + std::to_string(l.port), false);
  if (!err.empty()) {
    std::fprintf(stderr, "linebench: %s\n", err.c_str());
    return;
  }
  l.peer = accept(l.listener, nullptr, nullptr);
  close(l.listener);
  portswitch.portdriver = driver;
  PortOpen(1);
  PortSetBaud(19200);
  PortFlow(false, true, false);

  // Door to peer: the peer reads and counts.
  std::atomic<size_t> got{0};
  std::thread sink([&] {
    std::vector<uint8_t> buf(65536);
    while (got < MIB) {
      ssize_t r = read(l.peer, buf.data(), buf.size());
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
  });
  double t0 = Now(), c0 = ThreadCpu();
  for (size_t i = 0; i < MIB; i++) PortSend(static_cast<uint8_t>(i * 7));
  while (got < MIB) pc::IdleWait(1);
  double t1 = Now(), c1 = ThreadCpu();
  sink.join();
  std::printf("%-8s send     %8.2f MB/s  %.3f CPU s/MiB  (%.1f hardware steps, %.2f interrupts a byte)\n", name,
              MIB / (t1 - t0) / 1e6, c1 - c0, double(pc::serialhw.steps) / MIB, double(pc::serialhw.dispatched) / MIB);
  pc::serialhw.steps = pc::serialhw.dispatched = 0;

  // Peer to door.
  std::thread source([&] {
    std::vector<uint8_t> buf(MIB);
    for (size_t i = 0; i < MIB; i++) buf[i] = static_cast<uint8_t>(i * 13);
    size_t off = 0;
    while (off < MIB) {
      ssize_t w = write(l.peer, buf.data() + off, MIB - off);
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
  });
  size_t n = 0, bad = 0;
  pc::serialhw.steps = pc::serialhw.dispatched = 0;
  t0 = Now();
  c0 = ThreadCpu();
  while (n < MIB) {
    if (!PortReady()) {
      pc::IdleWait(1);
      continue;
    }
    uint8_t b = 0;
    PortReceive(b);
    if (b != static_cast<uint8_t>(n * 13)) bad++;
    n++;
  }
  t1 = Now();
  c1 = ThreadCpu();
  source.join();
  std::printf("%-8s receive  %8.2f MB/s  %.3f CPU s/MiB  (%.1f hardware steps, %.2f interrupts a byte)%s\n", name,
              MIB / (t1 - t0) / 1e6, c1 - c0, double(pc::serialhw.steps) / MIB, double(pc::serialhw.dispatched) / MIB,
              bad ? "  (DAMAGED)" : "");

  // An open port with nothing coming: the door's key wait, one second.
  t0 = Now();
  c0 = ThreadCpu();
  int passes = 0;
  while (Now() - t0 < 1.0) {
    if (!PortReady()) pc::IdleWait(1);
    passes++;
  }
  c1 = ThreadCpu();
  std::printf("%-8s idle     %6.2f %% of a CPU (%d passes in 1 s)\n", name, (c1 - c0) * 100.0, passes);

  // A receive that waits a second for its byte (the built-in driver waits in
  // the driver; FOSSIL's receive answers at once, so the caller polls).
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uint8_t one = 'z';
    ssize_t w = write(l.peer, &one, 1);
    (void)w;
  });
  t0 = Now();
  c0 = ThreadCpu();
  uint8_t z = 0;
  if (driver == PORT_INTERNAL) {
    PortReceive(z);
  } else {
    while (!PortReady()) pc::IdleWait(1);
    PortReceive(z);
  }
  t1 = Now();
  c1 = ThreadCpu();
  late.join();
  std::printf("%-8s receive wait %6.2f %% of a CPU over %.2f s (byte %s)\n", name, (c1 - c0) * 100.0 / (t1 - t0),
              t1 - t0, z == 'z' ? "ok" : "WRONG");
  PortClose();
  close(l.peer);
  bench::ResetSerial();
}

}  // namespace

// The same key-wait loop with no line at all, for comparison.
void Baseline() {
  bench::ResetSerial();
  double t0 = Now(), c0 = ThreadCpu();
  int passes = 0;
  while (Now() - t0 < 1.0) {
    pc::IdleWait(1);
    passes++;
  }
  std::printf("no line  idle     %6.2f %% of a CPU (%d passes in 1 s)\n", (ThreadCpu() - c0) * 100.0, passes);
}

int main() {
  Baseline();
  Run(PORT_FOSSIL, "FOSSIL");
  Run(PORT_INTERNAL, "built-in");
  return 0;
}

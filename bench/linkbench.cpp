// linkbench: the whole remote start sequence (tags, status, maze answer 5,
// 175 maze columns, 10 cheese blocks, roster, standings, time left, player
// record) to an instant terminal on a loopback TCP line, for each driver and
// in both framings (binary, and the text framing's code).  Reports the time
// of the whole sequence and of the maze, cheese, roster and standings blocks
// together (median and worst of several runs) and the bytes the door sent.
//
//   build/bench/linkbench            (a Release build gives the real figures)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "door/doorrec.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "visit/remotestart.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/uart.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The terminal's side, answering at once: reads blocks of known sizes and ACKs
// each, answers 5 (no maze here), then quits the remote loop.
class instantpeer {
 public:
  instantpeer(int fd, bool text) : fd_(fd), text_(text) {}
  bool Get(uint8_t* b, size_t n) {
    size_t off = 0;
    while (off < n) {
      ssize_t r = read(fd_, b + off, n - off);
      if (r <= 0) return false;
      off += static_cast<size_t>(r);
    }
    return true;
  }
  bool Put(const uint8_t* b, size_t n) { return write(fd_, b, n) == static_cast<ssize_t>(n); }
  bool Take(size_t n) {
    std::vector<uint8_t> b(text_ ? TextBlockChars(uint32_t(n)) : n + 2);
    if (!Get(b.data(), b.size())) return false;
    sent += b.size() + 1;
    uint8_t ack = text_ ? TEXT_ACK : BLOCK_ACK;
    return Put(&ack, 1);
  }
  bool Give(uint8_t v) {
    uint8_t b[4] = {v, 0, v};
    size_t n = 3;
    if (text_) {  // the code of v, 0, v
      textencoderec e;
      uint8_t c[2];
      n = 0;
      for (int i = 0; i < 3; i++) {
        uint8_t byte = i == 1 ? 0 : v;
        int k = TextEncode(e, byte, c);
        for (int j = 0; j < k; j++) b[n++] = c[j];
      }
    }
    uint8_t answer = 0;
    return Put(b, n) && Get(&answer, 1) && answer == (text_ ? TEXT_ACK : BLOCK_ACK);
  }
  void Play() {
    ok = Take(8) && Take(8) && Take(2) && Give(5);
    t0 = Now();
    for (int i = 0; ok && i < 175; i++) ok = Take(150);
    for (int i = 0; ok && i < 10; i++) ok = Take(300);
    ok = ok && Take(386) && Take(759);
    t1 = Now();
    ok = ok && Take(2) && Take(32) && Give(2);
    done = true;
  }
  bool ok = false;
  std::atomic<bool> done{false};
  double t0 = 0, t1 = 0;
  size_t sent = 0;  // bytes of the blocks taken, answers included

 private:
  int fd_;
  bool text_;
};

bool RunOnce(uint8_t driver, bool text, double& whole, double& blocks, size_t& bytes) {
  bench::ResetSerial();
  int port = 0;
  int listener = bench::ListenLoopback(port);
  std::string err = pc::SerialLineStart("tcp:127.0.0.1:" + std::to_string(port), false);
  if (!err.empty()) {
    std::fprintf(stderr, "linkbench: %s\n", err.c_str());
    return false;
  }
  int peerfd = accept(listener, nullptr, nullptr);
  close(listener);
  int one = 1;
  setsockopt(peerfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // the terminal answers at once
  portswitch.portdriver = driver;
  PortOpen(1);
  PortSetBaud(38400);
  PortFlow(false, true, false);

  GameStateReset();
  door.localmode = false;
  door.timelimit = 60;
  game.myslot = 1;
  game.callername = "BENCH MARK";
  BlockFraming(text);
  instantpeer peer(peerfd, text);
  std::thread t([&peer] { peer.Play(); });
  double s0 = Now();
  SendInfo();
  double s1 = Now();
  while (!peer.done) pc::IdleWait(1);  // the last ACK leaves with the next call into the PC layer
  t.join();
  PortClose();
  close(peerfd);
  bench::ResetSerial();
  BlockFraming(false);
  whole = s1 - s0;
  blocks = peer.t1 - peer.t0;
  bytes = peer.sent;
  return peer.ok && !game.comerror;
}

void Run(uint8_t driver, bool text, const char* name) {
  std::vector<double> whole, blocks;
  size_t bytes = 0;
  for (int i = 0; i < 9; i++) {
    double w = 0, b = 0;
    if (!RunOnce(driver, text, w, b, bytes)) {
      std::printf("%-8s %-6s the sequence FAILED\n", name, text ? "text" : "binary");
      return;
    }
    whole.push_back(w * 1000);
    blocks.push_back(b * 1000);
  }
  std::sort(whole.begin(), whole.end());
  std::sort(blocks.begin(), blocks.end());
  std::printf("%-8s %-6s whole sequence %7.1f ms (worst %7.1f)   maze+cheese+roster+standings %7.1f ms (worst %7.1f)"
              "   %zu bytes\n",
              name, text ? "text" : "binary", whole[whole.size() / 2], whole.back(), blocks[blocks.size() / 2],
              blocks.back(), bytes);
}

}  // namespace

int main() {
  pc::ClockSetManual(12, 0, 0);  // the time left stays put
  for (bool text : {false, true}) {
    Run(PORT_FOSSIL, text, "FOSSIL");
    Run(PORT_INTERNAL, text, "built-in");
  }
  return 0;
}

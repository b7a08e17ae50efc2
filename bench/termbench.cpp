// termbench: the terminal's side of the exchange on a loopback TCP line to an
// instant door, for each driver on the terminal's side: one turn's command 3
// round trip (the command block and its payload, each answered with ACK), and
// the start sequence from the answer code to game mode (every start block,
// the maze asked for, the maze cached), in both framings (binary, and the
// text framing's code).  Median and worst of several runs.
//
//   build/bench/termbench            (a Release build gives the real figures)
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "link/protocol.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "term/session.h"
#include "term/termgame.h"
#include "term/termstart.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The door's side, answering at once.
class instantdoor {
 public:
  instantdoor(int fd, bool text) : fd_(fd), text_(text) {}
  bool Get(uint8_t* b, size_t n) {
    size_t off = 0;
    while (off < n) {
      ssize_t r = read(fd_, b + off, n - off);
      if (r <= 0) return false;
      off += static_cast<size_t>(r);
    }
    return true;
  }
  bool Put(const std::vector<uint8_t>& b) { return write(fd_, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }
  // Takes a block of n bytes from the terminal and ACKs it.
  bool Take(size_t n) {
    std::vector<uint8_t> b(text_ ? TextBlockChars(uint32_t(n)) : n + 2);
    return Get(b.data(), b.size()) && Put({text_ ? TEXT_ACK : BLOCK_ACK});
  }
  // Sends a block and waits for its ACK.
  bool Give(std::vector<uint8_t> data) {
    uint16_t sum = 0;
    for (uint8_t v : data) sum = static_cast<uint16_t>(sum + v);
    data.push_back(static_cast<uint8_t>(sum >> 8));
    data.push_back(static_cast<uint8_t>(sum & 0xFF));
    if (text_) {  // the same bytes in the code's characters
      std::vector<uint8_t> chars;
      textencoderec e;
      uint8_t c[2];
      for (uint8_t v : data) chars.insert(chars.end(), c, c + TextEncode(e, v, c));
      chars.insert(chars.end(), c, c + TextEncodeEnd(e, c));
      data = chars;
    }
    uint8_t a = 0;
    return Put(data) && Get(&a, 1) && a == (text_ ? TEXT_ACK : BLOCK_ACK);
  }
  void Start() {
    std::vector<uint8_t> maze(MAZE_H, CELL_WALL_N), cheese(300, 1), roster(ROSTER_SIZE, 0), slist(SLIST_SIZE, 0),
        player(PLAYERREC_SIZE, 0);
    player[0] = player[2] = 5;
    ok = Give({'B', 'E', 'N', 'C', 'H', 'B', 'B', 'S'}) && Give({'B', 'E', 'N', 'C', 'H', 'M', 'A', 'R'}) &&
         Give({1, 1}) && Take(1);
    for (int i = 0; ok && i < MAZE_W; i++) ok = Give(maze);
    for (int i = 0; ok && i < 10; i++) ok = Give(cheese);
    ok = ok && Give(roster) && Give(slist) && Give({60, 0}) && Give(player);
    done = true;
  }
  void Commands(int n) {
    ok = true;
    for (int i = 0; ok && i < n; i++) ok = Take(1) && Take(STATE_BLOCK);
    done = true;
  }
  bool ok = false;
  std::atomic<bool> done{false};

 private:
  int fd_;
  bool text_;
};

struct line {
  int peerfd = -1;
  bool Open(uint8_t driver) {
    bench::ResetSerial();
    int port = 0;
    int listener = bench::ListenLoopback(port);
    std::string err = pc::SerialLineStart("tcp:127.0.0.1:" + std::to_string(port), false);
    if (!err.empty()) {
      std::fprintf(stderr, "termbench: %s\n", err.c_str());
      return false;
    }
    peerfd = accept(listener, nullptr, nullptr);
    close(listener);
    int one = 1;
    setsockopt(peerfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    portswitch.portdriver = driver;
    PortOpen(1);
    PortSetBaud(38400);
    PortFlow(false, true, false);
    return true;
  }
  void Close() {
    PortClose();
    close(peerfd);
    bench::ResetSerial();
  }
};

void Report(const char* what, const char* name, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("%-8s %-45s %8.3f %s (worst %8.3f)\n", name, what, v[v.size() / 2], unit, v.back());
}

void Run(uint8_t driver, bool text, const char* name) {
  std::vector<double> start, turn;
  for (int run = 0; run < 9; run++) {
    line l;
    if (!l.Open(driver)) return;
    SessionReset();
    GameStateReset();
    BlockFraming(text);
    instantdoor door(l.peerfd, text);
    std::thread t([&door] { door.Start(); });
    const double s0 = Now();
    const bool ok = TermTakeStart();
    const double s1 = Now();
    while (!door.done) pc::IdleWait(1);
    t.join();
    if (!ok || !door.ok) {
      std::printf("%-8s the start sequence FAILED\n", name);
      return;
    }
    start.push_back((s1 - s0) * 1000);

    // Command 3 round trips, one after the other as turns make them.
    constexpr int kTurns = 200;
    instantdoor loop(l.peerfd, text);
    std::thread u([&loop] { loop.Commands(kTurns); });
    const uint8_t state[STATE_BLOCK] = {10, 10, 3, 0, 1, 0xE8, 0x03};
    for (int i = 0; i < kTurns; i++) {
      const double c0 = Now();
      if (!TermCommand(CMD_STATE, state, STATE_BLOCK)) {
        std::printf("%-8s a command FAILED\n", name);
        u.join();
        return;
      }
      turn.push_back((Now() - c0) * 1e6);
    }
    while (!loop.done) pc::IdleWait(1);
    u.join();
    BlockFraming(false);
    l.Close();
  }
  const std::string what = text ? " (text)" : " (binary)";
  Report(("start sequence, answer code to game" + what).c_str(), name, start, "ms");
  Report(("command 3 round trip" + what).c_str(), name, turn, "us");
}

}  // namespace

int main() {
  pc::ClockSetManual(12, 0, 0);
  const auto dir = std::filesystem::temp_directory_path() / ("termbench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);  // the maze cache goes here
  for (bool text : {false, true}) {
    Run(PORT_FOSSIL, text, "FOSSIL");
    Run(PORT_INTERNAL, text, "built-in");
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}

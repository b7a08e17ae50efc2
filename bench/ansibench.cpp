// ansibench: a scripted ANSI play visit in-process: a maze made with a fixed
// seed, the door's line a socket pair whose far end reads everything, and a
// fixed walk of 200 steps (each step the first of right, down, left, up, in
// an order that turns every 12 steps, that the cell's walls let through).
// Reports the first full screen in bytes, the bytes of a step that does not
// page and of one that pages (mean, 90th percentile, worst), the mean over
// the walk, and the door's time per step (the turn from the key to the last
// byte handed to the driver); once for a CP437 terminal, once for a UTF-8 one.
//
//   build/bench/ansibench [seed]     (a Release build gives the real figures)
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "comm/portswitch.h"
#include "display/ansiscreen.h"
#include "display/ansiview.h"
#include "door/doorrec.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "game/maze.h"
#include "game/play.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/random.h"
#include "pc/uart.h"
#include "visit/ansiplay.h"

namespace {

constexpr int STEPS = 200;

struct steprec {
  uint64_t bytes = 0;
  double us = 0;
  bool paged = false;
};

struct benchrec {
  std::vector<steprec> steps;
  uint64_t firstscreen = 0;
  uint64_t sentbefore = 0;
  int views = 0, viewsbefore = 0;
  int given = 0;
  std::chrono::steady_clock::time_point keyat;
  bool first = true;
} b;

double Now() { return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The walk's next key: the first direction of the turning order that the
// mouse's cell lets through.
int WalkKey() {
  static const int order[4] = {KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP};
  static const uint8_t wall[4] = {CELL_WALL_E, CELL_WALL_S, CELL_WALL_W, CELL_WALL_N};
  const uint8_t here = GetCell(game.mapgrid.data(), game.posx, game.posy);
  const int turn = (b.given / 12) % 4;
  for (int i = 0; i < 4; i++) {
    const int d = (turn + i) % 4;
    if (!(here & wall[d])) return order[d];
  }
  return '5';
}

// The key source of the walk: each call ends the turn before it (the
// screen sent), then hands out the next key.
int BenchKey() {
  AnsiRefresh();
  const double t = Now();
  const uint64_t sent = ansiscreen.sent;
  if (b.first) {
    b.firstscreen = sent;
    b.first = false;
  } else {
    steprec s;
    s.bytes = sent - b.sentbefore;
    s.us = t - std::chrono::duration<double, std::micro>(b.keyat.time_since_epoch()).count();
    s.paged = b.views != b.viewsbefore;
    b.steps.push_back(s);
  }
  b.sentbefore = sent;
  b.viewsbefore = b.views;
  if (b.given >= STEPS) return 'q';
  b.given++;
  const int k = WalkKey();
  b.keyat = std::chrono::steady_clock::now();
  return k;
}

void Report(const char* what, std::vector<double> v, const char* unit) {
  if (v.empty()) {
    std::printf("%-28s none\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  const double p90 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.9))];
  std::printf("%-28s n=%-4zu mean %8.1f  median %8.1f  p90 %8.1f  worst %8.1f %s\n", what, v.size(), sum / v.size(),
              v[v.size() / 2], p90, v.back(), unit);
}

// One walk with the caller's characters in charset; false when the line
// could not start.
bool Walk(uint64_t seed, uint8_t charset) {
  b = benchrec{};
  bench::ResetSerial();
  pc::CrtReset();
  pc::ClockSetManual(12, 0, 0);
  DoorStateReset();
  GameStateReset();
  door.localmode = false;
  door.ansi = true;
  door.statuson = false;
  door.moreprompt = false;
  door.timelimit = 60;
  door.logonhour = 12;
  door.charset = charset;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  std::atomic<uint64_t> received{0};
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      const ssize_t r = read(sv[1], buf, sizeof buf);
      if (r <= 0) return;
      received += static_cast<uint64_t>(r);
    }
  });
  const std::string err = pc::SerialLineStart("fd:" + std::to_string(sv[0]), false);
  if (!err.empty()) {
    std::fprintf(stderr, "ansibench: %s\n", err.c_str());
    close(sv[0]);
    close(sv[1]);
    reader.join();
    return false;
  }
  UseFossil();
  PortOpen(1);
  PortSetBaud(38400);

  pc::rnd.fixed = true;
  pc::rnd.fixedseed = seed;
  static uint8_t rec[MAZEREC_SIZE];
  game.mazerec = rec;
  makemaze();
  std::copy(game.mapgrid.begin(), game.mapgrid.end(), rec);
  game.newplayer = true;
  game.callername = "BENCH";
  game.player.name.set("BENCH");
  game.player.x = game.player.homex = 88;
  game.player.y = game.player.homey = 75;
  game.roster.slots[0] = game.player;
  game.roster.numslots = 1;
  game.myslot = 1;
  game.facing = 2;

  AnsiPlayReset();
  AnsiPlayStart();
  lscreen.pollkey = BenchKey;
  lscreen.drawview = [] {
    b.views++;
    ::AnsiDrawView();
  };
  placecats();
  playlocal();
  PortClose();
  pc::SerialLineStop();
  close(sv[0]);
  reader.join();
  close(sv[1]);

  std::vector<double> still, paging, all, us;
  for (const steprec& s : b.steps) {
    (s.paged ? paging : still).push_back(static_cast<double>(s.bytes));
    all.push_back(static_cast<double>(s.bytes));
    us.push_back(s.us);
  }
  std::printf("ANSI play in %s, seed %llu, %d steps, mouse at %d,%d at the end\n",
              charset == CHARSET_UTF8 ? "UTF-8" : "CP437", static_cast<unsigned long long>(seed), STEPS, game.posx,
              game.posy);
  std::printf("%-28s %llu bytes\n", "first full screen", static_cast<unsigned long long>(b.firstscreen));
  Report("step, no page (bytes)", still, "");
  Report("step that pages (bytes)", paging, "");
  Report("every step (bytes)", all, "");
  Report("door's time per step", us, "us");
  std::printf("%-28s %llu bytes (the caller read %llu)\n", "sent in all", static_cast<unsigned long long>(ansiscreen.sent),
              static_cast<unsigned long long>(received.load()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 93;
  // The same walk for a CP437 terminal and for a UTF-8 one (CHARSET set, so
  // no probe waits for an answer).
  for (uint8_t charset : {CHARSET_CP437, CHARSET_UTF8}) {
    if (!Walk(seed, charset)) return 1;
    std::printf("\n");
  }
  return 0;
}

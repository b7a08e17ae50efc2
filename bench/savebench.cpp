// The save of a visit when several nodes share one game directory (run by
// hand: savebench [DIR]).  First the time one save takes on its own, which
// bounds the time it holds the game files' lock (the save outside the lock
// is only copying the live values), and the bare lock's own cost; then 32
// node processes, each playing 100 visits (load, one piece taken, one
// stored, save) in the same directory, with the merged result checked.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/ranks.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/system.h"

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

namespace {

// The counts are chosen to make nodes collide: with 12 names for 32 nodes, PLAYER 0 to 7 are each
// played by three nodes and PLAYER 8 to 11 by two, and 3200 visits over 800 pieces try each piece
// four times.
constexpr int NODES = 32, VISITS = 100, PLAYERS = 12, PIECES = 800;

double Us(clk::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void WriteGame() {
  std::vector<uint8_t> maze(MAZEREC_SIZE, 0);
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) maze[CellIndex(x, y)] = 0;
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  // Pieces are laid row by row, 175 to a row: index 174 lands at 175,1 and index 175 at 1,2.
  for (int i = 0; i < NUM_CHEESE; i++) cheese[i] = Cheezrec{uint8_t(i % 175 + 1), uint8_t(i / 175 + 1), 1};
  StoreCheese(cheese, maze.data() + CHEESELIST_OFFSET);
  // The count is kept low byte first, so 1000 (0x3E8) is stored as E8 03; main puts it together
  // the same way. It has to agree with the pieces laid above, or the final check fails.
  maze[CHEESE_OFFSET] = 1000 & 0xFF;
  maze[CHEESE_OFFSET + 1] = 1000 >> 8;
  std::ofstream("QBXMAZE.DAT", std::ios::binary).write(reinterpret_cast<const char*>(maze.data()), MAZEREC_SIZE);
  rosterrec r;
  for (int i = 0; i < NUM_SLOTS; i++) {
    r.slots[i].name.set("PLAYER " + std::to_string(i));
    r.slots[i].x = r.slots[i].homex = int16_t(i + 1);
    r.slots[i].y = r.slots[i].homey = 1;
  }
  r.numslots = NUM_SLOTS;
  uint8_t buf[ROSTER_SIZE];
  StoreRoster(r, buf);
  std::ofstream("QBXUSERS.DAT", std::ios::binary).write(reinterpret_cast<const char*>(buf), ROSTER_SIZE);
}

// One visit: the caller takes piece `piece` and stores one.
void Visit(const std::string& name, int piece, bool timesave, double& saveus) {
  // The buffer pointer is carried over the reset, so the one block from Setup serves every visit
  // of the process.
  uint8_t* rec = game.mazerec;
  GameStateReset();
  game.mazerec = rec;
  game.callername = name;
  loadroster();
  loadmaze();
  sortranks();
  game.posx = game.player.x;
  game.posy = game.player.y;
  game.stored = static_cast<uint16_t>(game.player.stored + 1);
  // A piece that an earlier save already took is left alone, so cheeseleft drops only along with a
  // present flag. Two nodes can still both load a piece as present before either saves; the count
  // then stays right only if savegame merges the two takings.
  if (game.cheeselist[piece].present) {
    game.cheeselist[piece].present = 0;
    game.cheeseleft--;
  }
  // The clock starts after the load, so saveus covers savegame alone.
  const auto t0 = clk::now();
  savegame(false);
  if (timesave) saveus = Us(clk::now() - t0);
}

// This runs before any fork, so each node process gets its own copy of the maze buffer and they
// share only the files.
void Setup() {
  pc::SystemReset();
  pc::CrtReset();
  pc::HeapInit(600000);
  game.mazerec = static_cast<uint8_t*>(pc::GetMem(MAZEREC_SIZE));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  fs::path dir = base / ("savebench." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  Setup();
  std::printf("game directory: %s\n", dir.c_str());

  // One node alone.
  WriteGame();
  std::vector<double> saves, locks;
  for (int i = 0; i < 300; i++) {
    double us = 0;
    // 300 is below PIECES, so each of these visits finds its piece still present and saves a real
    // change.
    Visit("PLAYER 0", i % PIECES, true, us);
    saves.push_back(us);
    // The lock lives only in the inner braces, so the time covers both its constructor and its
    // destructor.
    const auto t0 = clk::now();
    { gamelock lock; }
    locks.push_back(Us(clk::now() - t0));
  }
  std::sort(saves.begin(), saves.end());
  std::sort(locks.begin(), locks.end());
  std::printf("one save alone (holds the lock for at most this): median %.0f us, 90%% %.0f us, max %.0f us\n",
              saves[saves.size() / 2], saves[saves.size() * 9 / 10], saves.back());
  std::printf("taking and letting go of the lock alone: median %.1f us\n", locks[locks.size() / 2]);

  // 32 nodes, 100 visits each.
  WriteGame();
  const auto t0 = clk::now();
  std::vector<pid_t> kids;
  int out[2];
  // Each node sends one short line of figures, small enough for the pipe to hold all 32 until the
  // parent has finished waiting.
  if (pipe(out) != 0) return 1;
  for (int n = 0; n < NODES; n++) {
    pid_t pid = fork();
    if (pid == 0) {
      double worst = 0, sum = 0;
      for (int v = 0; v < VISITS; v++) {
        double us = 0;
        const auto s0 = clk::now();
        try {
          // Neighbouring nodes start 25 pieces apart and run over each other's ranges: node 0
          // takes 0 to 99, node 1 takes 25 to 124, and node 31 starts at 775 and wraps to 0 at its
          // 26th visit.
          Visit("PLAYER " + std::to_string(n % PLAYERS), (n * 25 + v) % PIECES, false, us);
        } catch (const pc::HaltSignal& h) {
          std::fprintf(stderr, "node %d stopped with %d\n", n, h.code);
          _exit(1);
        }
        const double t = Us(clk::now() - s0);
        worst = std::max(worst, t);
        sum += t;
      }
      char line[128];
      int len = std::snprintf(line, sizeof line, "%f %f\n", sum / VISITS, worst);
      if (write(out[1], line, size_t(len)) != len) _exit(1);
      // _exit skips the stdio flush; a plain exit could print again whatever the parent still had
      // buffered at the fork.
      _exit(0);
    }
    kids.push_back(pid);
  }
  // The parent's own write end must be closed, or the fscanf loop below would never see the end of
  // the pipe.
  close(out[1]);
  bool ok = true;
  for (pid_t k : kids) {
    int status = 0;
    waitpid(k, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double total = Us(clk::now() - t0);
  double meanvisit = 0, worstvisit = 0;
  {
    FILE* f = fdopen(out[0], "r");
    double m = 0, w = 0;
    int got = 0;
    while (std::fscanf(f, "%lf %lf", &m, &w) == 2) {
      meanvisit += m;
      worstvisit = std::max(worstvisit, w);
      got++;
    }
    fclose(f);
    // Every node makes the same number of visits, so the mean of the node means is the mean over
    // all visits.
    if (got) meanvisit /= got;
  }
  std::printf("%d nodes x %d visits: %.2f s in all, %.0f saves/s; a visit's load and save took %.1f ms on average, "
              "%.1f ms at worst (waiting for the lock included)\n",
              NODES, VISITS, total / 1e6, NODES * VISITS / (total / 1e6), meanvisit / 1000, worstvisit / 1000);

  // Nothing lost: every visit's stored piece, every piece taken once.
  std::vector<uint8_t> maze(MAZEREC_SIZE), users(ROSTER_SIZE);
  pc::DosReadRecord("QBXMAZE.DAT", maze.data(), MAZEREC_SIZE);
  pc::DosReadRecord("QBXUSERS.DAT", users.data(), ROSTER_SIZE);
  rosterrec r;
  LoadRoster(users.data(), r);
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  LoadCheese(maze.data() + CHEESELIST_OFFSET, cheese);
  long stored = 0;
  for (const playerrec& p : r.slots) stored += p.stored;
  int present = 0;
  for (const Cheezrec& c : cheese) present += c.present;
  const int left = maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8);
  // Each visit stores one, so 3200 are wanted; a lower sum means one node's save overwrote
  // another's. The count in the file must also match the pieces actually flagged present.
  const bool right = ok && stored == NODES * VISITS && present == NUM_CHEESE - PIECES && left == present;
  std::printf("stored in all %ld (want %d), pieces left %d, cheeseleft %d (want %d): %s\n", stored, NODES * VISITS,
              present, left, NUM_CHEESE - PIECES, right ? "nothing lost" : "WRONG");
  fs::current_path(base);
  fs::remove_all(dir);
  return right ? 0 : 1;
}

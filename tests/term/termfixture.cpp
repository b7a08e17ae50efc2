/*
 * Sets up the state a terminal test runs in and plays the door at the other end of its line. SetUp
 * resets the shared global records, joins the two ends by a socket pair and opens the port on one
 * of them. A test's door script then calls DoorAnswer, DoorStart and, in game mode, DoorCommand on
 * the peer, while Activate runs the terminal itself. TearDown puts the globals back, so one case
 * does not colour the next.
 */
#include "termfixture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "comm/portswitch.h"
#include "display/displaytest.h"
#include "game/localscreen.h"
#include "link/block.h"
#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/random.h"
#include "pc/signals.h"
#include "pc/system.h"
#include "support/serialline.h"
#include "term/session.h"

namespace termtest {

std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == PORT_FOSSIL ? "Fossil" : "Uart";
}

startblocks PlainGame() {
  startblocks s;
  s.bbstag = bytes{'T', 'e', 's', 't', 'X', 'B', 'B', 'S'};
  s.usertag = bytes{'J', 'O', 'A', 'N', 'X', 'X', 'X', 'X'};
  s.status = {1, 2};
  s.maze.assign(GRID_BYTES, 0);
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) {
      // Only border cells get walls, and a corner gets two: (1, 1) has north and west.
      uint8_t v = 0;
      if (y == 1) v |= CELL_WALL_N;
      if (y == MAZE_H) v |= CELL_WALL_S;
      if (x == 1) v |= CELL_WALL_W;
      if (x == MAZE_W) v |= CELL_WALL_E;
      s.maze[CellIndex(x, y)] = v;
    }
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  // Filler entries lie on distinct cells in rows of 70, marked as not present: entry 75 is at
  // (105, 101). Only the two set below can be taken.
  for (int i = 0; i < NUM_CHEESE; i++) cheese[size_t(i)] = Cheezrec{uint8_t(100 + i % 70), uint8_t(100 + i / 70), 0};
  cheese[0] = Cheezrec{11, 10, 1};
  cheese[1] = Cheezrec{30, 30, 1};
  s.cheese.assign(NUM_CHEESE * 3, 0);
  StoreCheese(cheese, s.cheese.data());
  rosterrec r;
  for (playerrec& p : r.slots) p.name.set("NOPLAYER");
  r.slots[0].name.set("OTHER ONE");
  r.slots[0].homex = 50;
  r.slots[0].homey = 50;
  r.slots[0].stored = 7;
  playerrec me;
  me.x = 10;
  me.y = 10;
  me.homex = 12;
  me.homey = 10;
  me.stored = 3;
  me.name.set("JO AN");
  r.slots[1] = me;
  r.numslots = 2;
  s.roster.assign(ROSTER_SIZE, 0);
  StoreRoster(r, s.roster.data());
  slistrec sl;
  sl.winners[0].set("Nobody");
  sl.numwinners = 1;
  s.slist.assign(SLIST_SIZE, 0);
  StoreSlist(sl, s.slist.data());
  s.time = {60, 0};
  // The same record as roster slot 2, so the two blocks agree about the caller.
  s.player.assign(PLAYERREC_SIZE, 0);
  StorePlayer(me, s.player.data());
  return s;
}

std::string DoorAnswer(termpeer& p, const std::string& before) {
  std::string got;
  for (;;) {
    uint8_t b = p.Get();
    if (b == 13) break;
    got += char(b);
  }
  p.SendText(before + "10205039 ");
  // As the door does: the second greeting code asks for the text framing.
  p.text = got == "93050202";
  return got;
}

namespace {
faults At(const std::map<int, faults>& f, int n) {
  auto it = f.find(n);
  return it == f.end() ? faults{} : it->second;
}
}  // namespace

doorstart DoorStart(termpeer& p, const startblocks& s, const std::map<int, faults>& f) {
  doorstart r;
  auto send = [&](const bytes& b, int n) {
    // A block that needed more than five tries counts as failed even if it got through in the end.
    if (p.SendBlock(b, At(f, n)) && p.lasttries <= 5) return true;
    r.failedblock = n;
    return false;
  };
  if (!send(s.bbstag, 1) || !send(s.usertag, 2) || !send(s.status, 3)) return r;
  linktest::rxblock a = p.RecvBlock(1, At(f, BLK_ANSWER));
  // An answer that never arrives gives -1 and leaves failedblock at 0, since only send sets it.
  r.answer = a.data.empty() ? -1 : a.data[0];
  if (r.answer != 5 && r.answer != 10) return r;
  if (r.answer == 5)
    for (int x = 0; x < MAZE_W; x++)
      if (!send(bytes(s.maze.begin() + x * MAZE_H, s.maze.begin() + (x + 1) * MAZE_H), BLK_MAZE1 + x)) return r;
  for (int k = 0; k < 10; k++)
    if (!send(bytes(s.cheese.begin() + k * 300, s.cheese.begin() + (k + 1) * 300), BLK_CHEESE1 + k)) return r;
  if (!send(s.roster, BLK_ROSTER)) return r;
  send(s.slist, BLK_SLIST);
  if (!send(s.time, BLK_TIME) || !send(s.player, BLK_PLAYER)) return r;
  // Clears the number a failed standings block may have left, as that failure does not stop the
  // sequence.
  r.failedblock = 0;
  r.completed = true;
  return r;
}

command DoorCommand(termpeer& p) {
  command c;
  linktest::rxblock b = p.RecvBlock(1);
  // at() throws on an empty block, so a code that never arrived is not taken for a command 0.
  c.code = b.data.at(0);
  size_t n = c.code == 1 ? 2 : c.code == 3 ? 7 : 0;
  if (n) c.payload = p.RecvBlock(n).data;
  if (c.code == 4)
    for (int k = 0; k < 10; k++) {
      bytes part = p.RecvBlock(300).data;
      c.payload.insert(c.payload.end(), part.begin(), part.end());
    }
  return c;
}

void ClockRunsOnIdle(int64_t ms, const std::atomic<bool>* from) {
  // Static because the timer's lambda captures nothing. A later call therefore changes the step
  // and gate of timers added earlier too, and the flag behind the gate must outlive the waits.
  static int64_t step;
  static const std::atomic<bool>* gate;
  step = ms;
  gate = from;
  // A timer that is always due a step ahead: with the manual clock every
  // wait moves the clock on by the time it asked for, without sleeping.
  pc::IdleAddTimer([]() -> int64_t { return gate && !*gate ? -1 : pc::ClockMs() + step; });
}

void termfixture::SetUp() {
  // Comes first because console.log below is opened by a relative name and has to land in the
  // scratch directory.
  dir = std::make_unique<qbxtest::ScratchDir>();
  qbxtest::SerialReset();
  qbxtest::ResetDisplayWorld();
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  blocklink = blocklinkrec{};
  LocalScreenReset();
  session = sessionrec{};
  // The exchange's tests speak the binary framing unless they turn text on.
  session.textframing = false;
  pc::ClockSetManual(12, 0, 0);
  // The cats of game mode are placed as --seed places them, whatever the
  // clock read when graphics started.
  pc::rnd.fixed = true;
  pc::rnd.fixedseed = 1;
  pc::crt.logfd = open("console.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  termfd = sv[0];
  peerfd = sv[1];
  ASSERT_EQ(pc::SerialLineStart("fd:" + std::to_string(termfd), false), "");
  // The driver is chosen before PortOpen, so that the port opens on the one under test.
  if (GetParam() == PORT_FOSSIL)
    UseFossil();
  else
    UseInternal();
  PortOpen(1);
  ASSERT_TRUE(portswitch.portopened);
  PortSetBaud(38400);
  PortFlow(false, true, false);
  peer = std::make_unique<termpeer>(peerfd);
}

void termfixture::CloseTermEnd() {
  // Closes from the port down to the descriptor. The -1 makes a second call harmless, so a test
  // may close this end early and TearDown can still call it.
  if (termfd >= 0) {
    PortClose();
    pc::SerialLineStop();
    close(termfd);
    termfd = -1;
  }
}

void termfixture::TearDown() {
  CloseTermEnd();
  peer.reset();
  close(peerfd);
  qbxtest::SerialReset();
  pc::StopClear();
  if (pc::crt.logfd >= 0) close(pc::crt.logfd);
  pc::crt.logfd = -1;
  pc::ClockSetReal();
  pc::rnd = pc::randrec{};
  blocklink = blocklinkrec{};
  session = sessionrec{};  // a session ended by a halt (a signal) is left marked active
  LocalScreenReset();
  dir.reset();
}

std::string termfixture::ConsoleLog() {
  std::ifstream f("console.log", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// When a halt ends TermActivate, result keeps the value the caller gave it.
int termfixture::Activate(bool* result) {
  return qbxtest::ExitCodeOf([&] {
    bool r = TermActivate();
    if (result) *result = r;
  });
}

}  // namespace termtest

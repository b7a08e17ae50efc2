// Several nodes in one game directory: door processes (the built program)
// with local visits typed from key scripts and remote visits played by the
// scripted terminal, whose visits overlap.  Every node stops at the pause
// points of its save (before the lock, holding it, between the two files'
// replacements) until the test lets it go on, so each order of saves is
// played exactly; afterwards every caller's slot and stored count is there,
// every piece taken is taken, cheeseleft follows the merge rule and the
// files load.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "pc/host/hostlock.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "visit/remoteloop.h"
#include "visit/visit.h"
#include "support/execargs.h"
#include "support/halting.h"
#include "support/runexe.h"
#include "termpeer.h"

#include <nlohmann/json.hpp>

namespace linktest {
namespace {

namespace fs = std::filesystem;

constexpr int SAFETY_MS = 30000;  // only ever reached when a node is broken
// The same for a node that waits while the test steps every other node
// through its save: its wait adds up all of theirs.
constexpr int HOLD_MS = 240000;

bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const fs::path& p) {
  bytes b = ReadFile(p);
  return std::string(b.begin(), b.end());
}

// The test's end of a node's pause points: a socket the node connects to at
// each point, waiting for a byte before it goes on.
class pausehub {
 public:
  explicit pausehub(const fs::path& p) : path(p.string()) {
    unlink(path.c_str());  // the hub of an earlier round in the same directory
    lfd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    EXPECT_EQ(listen(lfd_, 4), 0);
  }
  ~pausehub() {
    if (cfd_ >= 0) close(cfd_);
    close(lfd_);
  }
  // Waits for the node to reach its next pause point; returns the point's
  // name ("" when the node did not get there).
  std::string Reach(int boundms = SAFETY_MS) {
    pollfd p{lfd_, POLLIN, 0};
    if (poll(&p, 1, boundms) <= 0) return "";
    cfd_ = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::string name;
    char c = 0;
    pollfd q{cfd_, POLLIN, 0};
    while (poll(&q, 1, SAFETY_MS) > 0 && recv(cfd_, &c, 1, 0) == 1 && c != '\n') name += c;
    return name;
  }
  // Lets the node go on from the point it reached.
  void Go() {
    if (cfd_ < 0) return;
    char b = 1;
    EXPECT_EQ(send(cfd_, &b, 1, MSG_NOSIGNAL), 1);
    close(cfd_);
    cfd_ = -1;
  }
  void Pass(const std::string& point, int boundms = SAFETY_MS) {
    EXPECT_EQ(Reach(boundms), point);
    Go();
  }
  std::string path;

 private:
  int lfd_ = -1, cfd_ = -1;
};

// The game every test starts from.  Every cell is a closed box except a
// walled pen for the cats (x 100..175, y 100..150) and one corridor per
// slot k at y = 10 + 2k, x 1..20, open east and west only.  Slot k's player
// lives at (2, y) with the hole there; cheese entries 2k and 2k + 1 lie at
// (3, y) and (4, y); the other entries lie in the pen.  All 1000 present.
int Row(int k) { return 10 + 2 * k; }

struct gamefixture {
  std::vector<uint8_t> maze = std::vector<uint8_t>(MAZEREC_SIZE, 0);
  rosterrec roster;
};

gamefixture StartingGame(const std::vector<std::string>& players) {
  gamefixture g;
  uint8_t* grid = g.maze.data();
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) {
      uint8_t v = 0x0F;
      if (x >= 100 && y >= 100) {
        v = 0;
        if (x == 100) v |= CELL_WALL_W;
        if (x == MAZE_W) v |= CELL_WALL_E;
        if (y == 100) v |= CELL_WALL_N;
        if (y == MAZE_H) v |= CELL_WALL_S;
      }
      grid[CellIndex(x, y)] = v;
    }
  for (int k = 0; k < NUM_SLOTS; k++)
    for (int x = 1; x <= 20; x++) {
      uint8_t v = CELL_WALL_N | CELL_WALL_S;
      if (x == 1) v |= CELL_WALL_W;
      if (x == 20) v |= CELL_WALL_E;
      grid[CellIndex(x, Row(k))] = v;
    }
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  for (int i = 0; i < NUM_CHEESE; i++) {
    if (i < 2 * NUM_SLOTS)
      cheese[i] = Cheezrec{uint8_t(3 + i % 2), uint8_t(Row(i / 2)), 1};
    else
      cheese[i] = Cheezrec{uint8_t(100 + i % 76), uint8_t(100 + i / 76), 1};
  }
  g.maze[CHEESE_OFFSET] = 1000 & 0xFF;
  g.maze[CHEESE_OFFSET + 1] = 1000 >> 8;
  StoreCheese(cheese, g.maze.data() + CHEESELIST_OFFSET);
  slistrec s;
  s.winners[0].set("Nobody");
  s.numwinners = 1;
  for (rankrec& r : s.topten) r.name.set("                  ");
  StoreSlist(s, g.maze.data() + SLIST_OFFSET);
  playerrec free;
  free.name.set(FREESLOT);
  g.roster.slots.fill(free);
  for (size_t k = 0; k < players.size(); k++) {
    playerrec& p = g.roster.slots[k];
    p.name.set(players[k]);
    p.x = p.homex = 2;
    p.y = p.homey = int16_t(Row(int(k)));
    p.stored = uint16_t(10 * (k + 1));
  }
  g.roster.numslots = uint16_t(players.size());
  return g;
}

// One node: a door process in the game directory.
struct node {
  int n = 0;              // node number (1..)
  std::string first, last;
  bool remote = false;
  std::vector<int> takes;  // remote: the cheese entries the terminal reports taken
  int stores = 0;          // remote: pieces it reports stored
  std::unique_ptr<pausehub> hub;
  pid_t pid = -1;
  int code = -1;
  int doorfd = -1, peerfd = -1;
  std::unique_ptr<termpeer> peer;
  bytes closing;           // remote: the closing block (C1)
  bytes startcheese;       // remote: the cheese list the door sent at the start
  bytes startplayer;       // remote: the player record the door sent
  bytes startroster;       // remote: the player file the door sent
  std::string lockwait = "300";  // the bound of its lock waits, in seconds
  bool held = true;              // stops at its pause points for the test
  std::string play;              // local: the keys after the start, when not the corridor walk
  std::string name() const { return first + " " + last; }
};

class nodes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The nodes are held at their save's pause points, which only a build
    // with the test hooks has.
    if (!pc::host::TEST_HOOKS) GTEST_SKIP() << "built without QBX_TEST_HOOKS (./run-tests turns them on)";
    d = dir.path();
    std::ofstream(d / "QBX93.CTL") << "BBSTYPE QUICK\r\nSYSOPFIRST Doram\r\nSYSOPLAST Kelve\r\n"
                                      "BBSNAME The Cheese Cellar BBS\r\nMAXTIME 999\r\n";
    fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "SVGA256.BGI", d / "SVGA256.BGI");
    for (const auto& e : fs::directory_iterator(fs::path(QBX_BINARY_DIR) / "data"))
      if (e.path().extension() == ".BIT") fs::copy_file(e.path(), d / e.path().filename());
  }

  void WriteGame(const gamefixture& g) {
    std::ofstream(d / "QBXMAZE.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(g.maze.data()), std::streamsize(g.maze.size()));
    uint8_t buf[ROSTER_SIZE];
    StoreRoster(g.roster, buf);
    std::ofstream(d / "QBXUSERS.DAT", std::ios::binary).write(reinterpret_cast<const char*>(buf), ROSTER_SIZE);
  }

  node& Local(const std::string& first, const std::string& last) {
    auto nd = std::make_unique<node>();
    nd->n = int(all.size()) + 1;
    nd->first = first;
    nd->last = last;
    all.push_back(std::move(nd));
    return *all.back();
  }
  node& Remote(const std::string& first, const std::string& last, std::vector<int> takes, int stores) {
    node& nd = Local(first, last);
    nd.remote = true;
    nd.takes = std::move(takes);
    nd.stores = stores;
    return nd;
  }

  // Starts the node's door; it plays its visit and stops at its first pause
  // point, the save.
  void Start(node& nd) {
    if (nd.held) nd.hub = std::make_unique<pausehub>(d / ("pause" + std::to_string(nd.n)));
    const std::string log = (d / ("log" + std::to_string(nd.n) + ".txt")).string();
    // A fixed seed per node: the cats and a new player's home replay the same.
    std::vector<std::string> args{"--console=none", "--console-log=" + log,
                                  "--seed=" + std::to_string(90 + nd.n)};
    if (nd.remote) {
      std::ofstream(d / ("DORINFO" + std::to_string(nd.n) + ".DEF"))
          << "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n" << nd.first << "\r\n"
          << nd.last << "\r\nSpringfield, IL\r\n1\r\n100\r\n45\r\n-1\r\n";
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      nd.doorfd = sv[0];
      nd.peerfd = sv[1];
      args.push_back("--line=fd:100");
      args.push_back("/N" + std::to_string(nd.n));
      nd.peer = std::make_unique<termpeer>(nd.peerfd);
      node* np = &nd;
      nd.peer->Run([np](termpeer& p) { PlayTerminal(*np, p); });
    } else {
      const fs::path keys = d / ("keys" + std::to_string(nd.n) + ".txt");
      // Right twice takes the corridor's two pieces, left twice brings them home.
      std::ofstream(keys) << "<until leave blank for>" << nd.name() << "<Enter><until Press any key to start!>x"
                          << (nd.play.empty() ? "<Right><Right><Left><Left>q" : nd.play);
      args.push_back("--keys=" + keys.string());
      args.push_back("/L");
    }
    const std::string where = d.string();
    const int doorfd = nd.doorfd;
    // A node that waits for another's lock waits while the test steps the
    // other one through its save, which on a loaded machine may take longer
    // than the door's own 30 seconds: the test's bounds (SAFETY_MS per step,
    // HOLD_MS for a node held through all the others) end a broken run, not
    // the door's.
    std::vector<std::string> env = {"QBX_TEST_LOCKWAIT=" + nd.lockwait};
    if (nd.hub && !nd.hub->path.empty()) env.push_back("QBX_TEST_PAUSE=" + nd.hub->path);
    // Made before the fork: the peers of the nodes already started run on.
    const qbxtest::execargs run(QBX_EXE, args, env);
    nd.pid = fork();
    if (nd.pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // Without close-on-exec: the only line the door gets.
      if (doorfd == 100) fcntl(doorfd, F_SETFD, 0);
      else if (doorfd >= 0) dup2(doorfd, 100);
      setsid();
      if (chdir(where.c_str()) != 0) _exit(126);
      run.Exec();
      _exit(127);
    }
  }

  // The terminal's side of a remote visit: the start sequence, a state
  // report, the cheese list with the node's pieces taken, quit, the closing
  // blocks.
  static void PlayTerminal(node& nd, termpeer& p) {
    p.ReadUntil("Please activate QBX-TERM NOW, or press [ESC]!");
    p.SendText("93050201\r");
    p.ReadUntil("10205039 ");
    p.RecvBlock(8);
    p.RecvBlock(8);
    p.RecvBlock(2);
    p.SendBlock({10});  // the terminal has the maze
    for (int k = 0; k < 10; k++) {
      bytes b = p.RecvBlock(300).data;
      nd.startcheese.insert(nd.startcheese.end(), b.begin(), b.end());
    }
    nd.startroster = p.RecvBlock(ROSTER_SIZE).data;
    p.RecvBlock(SLIST_SIZE);
    p.RecvBlock(2);
    nd.startplayer = p.RecvBlock(PLAYERREC_SIZE).data;
    playerrec me;
    LoadPlayer(nd.startplayer.data(), me);
    bytes cheese = nd.startcheese;
    int present = 0;
    for (int i = 0; i < NUM_CHEESE; i++) present += cheese[i * 3 + 2];
    for (int i : nd.takes) cheese[i * 3 + 2] = 0;
    const int left = present - int(nd.takes.size());
    const int stored = me.stored + nd.stores;
    p.SendBlock({CMD_STATE});
    p.SendBlock({7, 8, uint8_t(stored & 0xFF), uint8_t(stored >> 8), 1, uint8_t(left & 0xFF), uint8_t(left >> 8)});
    p.SendBlock({CMD_CHEESE});
    for (int k = 0; k < 10; k++) p.SendBlock(bytes(cheese.begin() + k * 300, cheese.begin() + (k + 1) * 300));
    p.SendBlock({CMD_QUIT});
    // The door saves now, held at the test's pause points as long as the
    // test likes: wait for the closing block without the peer's own limit.
    pollfd w{nd.peerfd, POLLIN, 0};
    poll(&w, 1, HOLD_MS);
    bytes c;
    for (int i = 0; i < 3; i++) c.push_back(p.Get());
    nd.closing = bytes{c[0]};
    p.Send({6});
    if (c[0] == 1) p.RecvBlock(SLIST_SIZE);
    p.Drain();
  }

  // Waits for the node to end (a bound only a broken node reaches).
  void Finish(node& nd) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SAFETY_MS);
    while (waitpid(nd.pid, &status, WNOHANG) != nd.pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(nd.pid, SIGKILL);
        waitpid(nd.pid, &status, 0);
        ADD_FAILURE() << "node " << nd.n << " did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    nd.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (nd.doorfd >= 0) close(nd.doorfd);
    nd.doorfd = -1;
    if (nd.peer) {
      bool ok = nd.peer->Join();
      if (nd.code != 128 + SIGKILL) {
        EXPECT_TRUE(ok) << "node " << nd.n << ": " << nd.peer->error;
      }
      close(nd.peerfd);
    }
  }

  // Lets a node that waits at its save go through it.
  void SaveThrough(node& nd) {
    nd.hub->Pass("locked");
    nd.hub->Pass("replace");
    Finish(nd);
    EXPECT_EQ(nd.code, 0) << "node " << nd.n << "\n" << Text(d / ("log" + std::to_string(nd.n) + ".txt"));
  }

  // Both nodes play until their save, which neither begins before both are
  // there; then first saves, then second.
  void SaveInTurn(node& local, node& remote, bool localfirst) {
    Start(local);
    Start(remote);
    ASSERT_EQ(local.hub->Reach(), "save");
    ASSERT_EQ(remote.hub->Reach(), "save");
    node& a = localfirst ? local : remote;
    node& b = localfirst ? remote : local;
    a.hub->Go();
    SaveThrough(a);
    b.hub->Go();
    SaveThrough(b);
  }

  // Waits (bounded) until the node's console shows text.
  bool ConsoleShows(const node& nd, const std::string& text) {
    const fs::path log = d / ("log" + std::to_string(nd.n) + ".txt");
    for (int i = 0; i < SAFETY_MS / 5; i++) {
      if (Text(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  struct saved {
    rosterrec roster;
    std::array<Cheezrec, NUM_CHEESE> cheese{};
    uint16_t cheeseleft = 0;
  };
  saved Files() {
    saved s;
    bytes maze = ReadFile(d / "QBXMAZE.DAT"), users = ReadFile(d / "QBXUSERS.DAT");
    EXPECT_EQ(maze.size(), MAZEREC_SIZE);
    EXPECT_EQ(users.size(), ROSTER_SIZE);
    if (maze.size() != MAZEREC_SIZE || users.size() != ROSTER_SIZE) return s;
    LoadRoster(users.data(), s.roster);
    LoadCheese(maze.data() + CHEESELIST_OFFSET, s.cheese);
    s.cheeseleft = uint16_t(maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8));
    return s;
  }
  static const playerrec* Slot(const saved& s, const std::string& name) {
    for (const playerrec& p : s.roster.slots)
      if (p.name.str() == name) return &p;
    return nullptr;
  }

  // What the game must hold after the given nodes saved, from the starting
  // game with its players: each local caller took their corridor's two
  // pieces and stored them, each remote one reported its pieces taken and
  // stored as it said.
  void ExpectMerged(const gamefixture& start, const std::vector<node*>& savedby) {
    saved s = Files();
    std::set<int> taken;
    for (node* nd : savedby) {
      const playerrec* p = Slot(s, nd->name());
      ASSERT_NE(p, nullptr) << nd->name() << " has a slot";
      int before = 0;
      int k = -1;
      for (int i = 0; i < NUM_SLOTS; i++)
        if (start.roster.slots[i].name.str() == nd->name()) k = i;
      if (k >= 0) before = start.roster.slots[k].stored;
      if (nd->remote) {
        EXPECT_EQ(p->stored, before + nd->stores) << nd->name();
        EXPECT_EQ(p->x, 7) << nd->name();
        for (int i : nd->takes) taken.insert(i);
      } else {
        ASSERT_GE(k, 0);
        EXPECT_EQ(p->stored, before + 2) << nd->name();
        EXPECT_EQ(p->x, 2) << nd->name() << " back home";
        taken.insert(2 * k);
        taken.insert(2 * k + 1);
      }
    }
    // Nobody lost a slot, nobody appears twice.
    for (const playerrec& p : start.roster.slots) {
      if (p.name.str() == FREESLOT) continue;
      EXPECT_NE(Slot(s, p.name.str()), nullptr) << p.name.str();
    }
    std::set<std::string> names;
    for (const playerrec& p : s.roster.slots)
      if (p.name.str() != FREESLOT) {
        EXPECT_TRUE(names.insert(p.name.str()).second) << p.name.str();
      }
    int present = 0;
    for (int i = 0; i < NUM_CHEESE; i++) {
      present += s.cheese[i].present;
      EXPECT_EQ(s.cheese[i].present, taken.count(i) ? 0 : 1) << "entry " << i;
    }
    EXPECT_EQ(s.cheeseleft, 1000 - int(taken.size())) << "every piece counted once";
    EXPECT_EQ(s.cheeseleft, present);
    EXPECT_FALSE(fs::exists(d / JOURNALFILE)) << "no save left half done";
    // The standings in the maze file are those of the merged roster.
    bytes maze = ReadFile(d / "QBXMAZE.DAT");
    slistrec sl;
    LoadSlist(maze.data() + SLIST_OFFSET, sl);
    std::vector<int> order;
    for (int i = 0; i < s.roster.numslots; i++) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return s.roster.slots[a].stored > s.roster.slots[b].stored; });
    for (size_t p = 0; p < order.size(); p++) {
      EXPECT_EQ(sl.ranklist[p].name.str(), s.roster.slots[order[p]].name.str()) << "rank " << p;
      EXPECT_EQ(sl.ranklist[p].score, s.roster.slots[order[p]].stored) << "rank " << p;
    }
  }

  qbxtest::ScratchDir dir;
  fs::path d;
  std::vector<std::unique_ptr<node>> all;
};

// Two callers play at once, one at the console, one through the terminal;
// both have loaded the game before either saves.  Both orders of saving.
TEST_F(nodes, TwoOverlappingVisitsKeepBothResultsInEitherOrder) {
  for (bool localfirst : {true, false}) {
    SCOPED_TRACE(localfirst ? "local saves first" : "remote saves first");
    all.clear();
    const gamefixture g = StartingGame({"ANN LEE", "JOHN SMITH"});
    WriteGame(g);
    node& local = Local("ANN", "LEE");
    node& remote = Remote("JOHN", "SMITH", {0, 500, 501}, 3);  // entry 0 is also the local caller's
    ASSERT_NO_FATAL_FAILURE(SaveInTurn(local, remote, localfirst));
    ExpectMerged(g, {&local, &remote});
    EXPECT_EQ(remote.closing, bytes{0});
  }
}

// The same caller on two nodes at once, at the console and through the
// terminal: one slot, both visits' stored cheese added to it, the piece both
// took counted once, the position of the visit that saved last.
TEST_F(nodes, TheSameCallerOnTwoNodesKeepsOneSlotWithBothResults) {
  for (bool localfirst : {true, false}) {
    SCOPED_TRACE(localfirst ? "local saves first" : "remote saves first");
    all.clear();
    const gamefixture g = StartingGame({"BEA KOHL", "ANN LEE"});
    WriteGame(g);
    node& local = Local("ANN", "LEE");
    node& remote = Remote("ANN", "LEE", {2, 500}, 3);  // entry 2 is also the local visit's
    ASSERT_NO_FATAL_FAILURE(SaveInTurn(local, remote, localfirst));
    saved s = Files();
    int slots = 0;
    for (const playerrec& p : s.roster.slots) slots += p.name.str() == "ANN LEE";
    EXPECT_EQ(slots, 1) << "one slot for the caller";
    const playerrec* ann = Slot(s, "ANN LEE");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(&s.roster.slots[1], ann) << "the slot the caller had";
    EXPECT_EQ(ann->stored, 20 + 2 + 3) << "both visits' stored cheese";
    EXPECT_EQ(ann->x, localfirst ? 7 : 2) << "where the visit that saved last left the mouse";
    EXPECT_EQ(Slot(s, "BEA KOHL")->stored, 10);
    for (int i = 0; i < NUM_CHEESE; i++)
      EXPECT_EQ(s.cheese[i].present, (i == 2 || i == 3 || i == 500) ? 0 : 1) << "entry " << i;
    EXPECT_EQ(s.cheeseleft, 997) << "the piece both took counted once";
    EXPECT_EQ(s.roster.numslots, 2);
  }
}

// One node holds the lock while another comes to save: the second waits,
// says so on its console, and saves once the first has let go.
TEST_F(nodes, ASecondSaveWaitsForTheLockAndThenMerges) {
  const gamefixture g = StartingGame({"ANN LEE", "BEA KOHL"});
  WriteGame(g);
  node& a = Local("ANN", "LEE");
  node& b = Local("BEA", "KOHL");
  Start(a);
  Start(b);
  // Both have loaded the game (which takes the lock too) before a takes it
  // to save: b must not still be loading while the test holds a.
  ASSERT_EQ(a.hub->Reach(), "save");
  ASSERT_EQ(b.hub->Reach(), "save");
  a.hub->Go();
  ASSERT_EQ(a.hub->Reach(), "locked");  // a holds the lock
  b.hub->Go();
  EXPECT_TRUE(ConsoleShows(b, "Waiting for the lock file ")) << "b waits for a's lock";
  EXPECT_NE(Text(d / "log2.txt").find("QBX93.LCK"), std::string::npos);
  a.hub->Go();
  a.hub->Pass("replace");
  Finish(a);
  EXPECT_EQ(a.code, 0);
  SaveThrough(b);
  ExpectMerged(g, {&a, &b});
}

// A node killed while it holds the lock, before it wrote anything and half
// way through replacing the files: the next node saves, and a save that was
// half done is finished, not lost.
TEST_F(nodes, ANodeKilledHoldingTheLockDoesNotStopTheNext) {
  for (const char* where : {"locked", "replace"}) {
    SCOPED_TRACE(where);
    all.clear();
    const gamefixture g = StartingGame({"ANN LEE", "JOHN SMITH"});
    WriteGame(g);
    node& killed = Remote("JOHN", "SMITH", {600, 601}, 2);
    node& next = Local("ANN", "LEE");
    Start(killed);
    Start(next);
    ASSERT_EQ(next.hub->Reach(), "save");
    killed.hub->Pass("save");
    if (std::string(where) == "replace") killed.hub->Pass("locked");
    ASSERT_EQ(killed.hub->Reach(), where);
    kill(killed.pid, SIGKILL);
    Finish(killed);
    EXPECT_EQ(killed.code, 128 + SIGKILL);
    next.hub->Go();
    SaveThrough(next);
    if (std::string(where) == "replace")
      ExpectMerged(g, {&killed, &next});  // its save was finished by the next node
    else
      ExpectMerged(g, {&next});
  }
}

// A visit that begins while another node is half way through replacing the
// files waits for the lock before it reads them, and so reads both files of
// the finished save; one that begins after that node was killed there
// finds its save finished.
TEST_F(nodes, LoadingWaitsForAHalfDoneSave) {
  for (bool kill9 : {false, true}) {
    SCOPED_TRACE(kill9 ? "killed half way" : "waited for");
    all.clear();
    const gamefixture g = StartingGame({"ANN LEE", "JOHN SMITH"});
    WriteGame(g);
    node& a = Local("ANN", "LEE");
    node& b = Remote("JOHN", "SMITH", {300}, 1);
    Start(a);
    a.hub->Pass("save");
    a.hub->Pass("locked");
    ASSERT_EQ(a.hub->Reach(), "replace");  // the maze file replaced, the player file not yet
    Start(b);
    if (kill9) {
      kill(a.pid, SIGKILL);
      Finish(a);
    } else {
      EXPECT_TRUE(ConsoleShows(b, "Waiting for the lock file ")) << "b waits before it reads";
      a.hub->Go();
      Finish(a);
      EXPECT_EQ(a.code, 0);
    }
    ASSERT_EQ(b.hub->Reach(), "save");
    // What b was sent at its start is the game after a's save, both files of it.
    EXPECT_EQ(b.startcheese[0 * 3 + 2], 0) << "a's pieces are gone from the maze";
    EXPECT_EQ(b.startcheese[1 * 3 + 2], 0);
    ASSERT_EQ(b.startroster.size(), ROSTER_SIZE);
    playerrec annslot;
    LoadPlayer(b.startroster.data(), annslot);
    EXPECT_EQ(annslot.stored, 10 + 2) << "and a's stored cheese is in the player file b read";
    b.hub->Go();
    SaveThrough(b);
    ExpectMerged(g, {&a, &b});
  }
}

// Two new callers are both given the one free slot when they arrive; the
// second to save takes the next free one, or, when there is none, loses the
// visit's results without touching anyone else's slot.
TEST_F(nodes, NewPlayersWhoseSlotWasTakenMeanwhile) {
  for (int players : {2, 11}) {
    SCOPED_TRACE(players);
    all.clear();
    std::vector<std::string> names;
    for (int i = 0; i < players; i++) names.push_back("PLAYER NUMBER" + std::to_string(i));
    const gamefixture g = StartingGame(names);
    WriteGame(g);
    node& a = Remote("KIM", "PARK", {700}, 1);
    node& b = Remote("LEO", "QUINN", {701, 702}, 2);
    Start(a);
    Start(b);
    ASSERT_EQ(a.hub->Reach(), "save");
    ASSERT_EQ(b.hub->Reach(), "save");
    playerrec pa, pb;
    LoadPlayer(a.startplayer.data(), pa);
    LoadPlayer(b.startplayer.data(), pb);
    a.hub->Go();
    SaveThrough(a);
    b.hub->Go();
    if (players == 2) {
      SaveThrough(b);
      ExpectMerged(g, {&a, &b});
      saved s = Files();
      EXPECT_EQ(s.roster.slots[2].name.str(), "KIM PARK");
      EXPECT_EQ(s.roster.slots[3].name.str(), "LEO QUINN") << "the next free slot";
      EXPECT_EQ(s.roster.slots[3].homex, pb.homex) << "with the hole it played with";
      EXPECT_EQ(s.roster.numslots, 4);
    } else {
      ASSERT_EQ(b.hub->Reach(), "locked");
      b.hub->Go();
      Finish(b);  // nothing is written: no pause between replacements
      EXPECT_EQ(b.code, 0);
      EXPECT_NE(Text(d / "log2.txt").find("No player slot is free any more for LEO QUINN"), std::string::npos);
      ExpectMerged(g, {&a});
      EXPECT_EQ(Slot(Files(), "LEO QUINN"), nullptr);
    }
  }
}

// A node wins the game while another caller is still playing: the reset
// happens once, and the other caller's results are dropped instead of
// bringing the old game back.
TEST_F(nodes, AGameWonOnAnotherNodeIsResetOnce) {
  gamefixture g = StartingGame({"ANN LEE", "JOHN SMITH"});
  // 150 pieces left; the remote caller takes 60 of them: the game is won.
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  LoadCheese(g.maze.data() + CHEESELIST_OFFSET, cheese);
  for (int i = 24; i < 874; i++) cheese[i].present = 0;
  StoreCheese(cheese, g.maze.data() + CHEESELIST_OFFSET);
  g.maze[CHEESE_OFFSET] = 150;
  g.maze[CHEESE_OFFSET + 1] = 0;
  WriteGame(g);
  std::vector<int> takes;
  for (int i = 900; i < 960; i++) takes.push_back(i);
  node& winner = Remote("JOHN", "SMITH", takes, 60);
  node& late = Local("ANN", "LEE");
  Start(winner);
  Start(late);
  ASSERT_EQ(winner.hub->Reach(), "save");
  ASSERT_EQ(late.hub->Reach(), "save");
  winner.hub->Go();
  SaveThrough(winner);
  EXPECT_EQ(winner.closing, bytes{1});
  const bytes newmaze = ReadFile(d / "QBXMAZE.DAT"), newusers = ReadFile(d / "QBXUSERS.DAT");
  late.hub->Go();
  late.hub->Pass("locked");
  Finish(late);
  EXPECT_EQ(late.code, 0);
  EXPECT_NE(Text(d / "log2.txt").find("This game was won and a new one begun on another node while ANN LEE played"),
            std::string::npos);
  EXPECT_EQ(Text(d / "log2.txt").find("reset by the sysop"), std::string::npos) << "a win is no reset";
  EXPECT_EQ(ReadFile(d / "QBXMAZE.DAT"), newmaze) << "the new game is left as it is";
  EXPECT_EQ(ReadFile(d / "QBXUSERS.DAT"), newusers);
  saved s = Files();
  EXPECT_EQ(s.cheeseleft, 1000);
  for (const playerrec& p : s.roster.slots) EXPECT_EQ(p.name.str(), FREESLOT);
}

// Neither visit alone brings the cheese left below 100, the two together
// do: the second save finds the game won, on the merged game.
TEST_F(nodes, TheWinIsDecidedOnTheMergedGame) {
  gamefixture g = StartingGame({"JOHN SMITH", "KIM PARK"});
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  LoadCheese(g.maze.data() + CHEESELIST_OFFSET, cheese);
  for (int i = 24; i < 874; i++) cheese[i].present = 0;
  StoreCheese(cheese, g.maze.data() + CHEESELIST_OFFSET);
  g.maze[CHEESE_OFFSET] = 150;
  g.maze[CHEESE_OFFSET + 1] = 0;
  WriteGame(g);
  std::vector<int> first, second;
  for (int i = 900; i < 930; i++) first.push_back(i);
  for (int i = 930; i < 960; i++) second.push_back(i);
  node& a = Remote("JOHN", "SMITH", first, 30);
  node& b = Remote("KIM", "PARK", second, 31);
  Start(a);
  Start(b);
  ASSERT_EQ(a.hub->Reach(), "save");
  ASSERT_EQ(b.hub->Reach(), "save");
  a.hub->Go();
  SaveThrough(a);
  EXPECT_EQ(a.closing, bytes{0});
  EXPECT_EQ(Files().cheeseleft, 120);
  b.hub->Go();
  SaveThrough(b);
  EXPECT_EQ(b.closing, bytes{1}) << "90 left in the merged game";
  bytes maze = ReadFile(d / "QBXMAZE.DAT");
  slistrec s;
  LoadSlist(maze.data() + SLIST_OFFSET, s);
  EXPECT_EQ(s.numwinners, 1);
  EXPECT_EQ(s.winners[0].str(), "KIM PARK") << "20 + 31 stored against 10 + 30";
  EXPECT_EQ(s.topten[0].score, 51);
  EXPECT_EQ(Files().cheeseleft, 1000) << "the new game";
}

// Eight nodes, four at the console and four through terminals (one a new
// player), all in the game at once; every remote caller also takes one
// piece that all the others take too.  Saved in order, in reverse order,
// and all let go at once to fight for the lock.
TEST_F(nodes, EightOverlappingVisits) {
  for (int order = 0; order < 3; order++) {
    SCOPED_TRACE(order);
    all.clear();
    const gamefixture g =
        StartingGame({"ANN LEE", "BEA KOHL", "CID MARS", "DOT NASH", "JOHN SMITH", "KIM PARK", "LEO QUINN"});
    WriteGame(g);
    Local("ANN", "LEE");
    Local("BEA", "KOHL");
    Local("CID", "MARS");
    Local("DOT", "NASH");
    Remote("JOHN", "SMITH", {100, 101, 102, 999}, 4);
    Remote("KIM", "PARK", {110, 111, 999}, 3);
    Remote("LEO", "QUINN", {120, 999, 0}, 2);  // entry 0 is also ANN LEE's
    Remote("MAX", "ROSS", {130, 131, 132, 133, 999}, 5);
    for (auto& nd : all) Start(*nd);
    for (auto& nd : all) ASSERT_EQ(nd->hub->Reach(), "save") << nd->name();
    std::vector<node*> savedby;
    for (auto& nd : all) savedby.push_back(nd.get());
    if (order == 1) std::reverse(savedby.begin(), savedby.end());
    if (order < 2) {
      for (node* nd : savedby) {
        nd->hub->Go();
        SaveThrough(*nd);
      }
    } else {
      for (node* nd : savedby) nd->hub->Go();
      // Each holds the lock in turn; serve whichever comes.
      std::vector<std::thread> serve;
      for (node* nd : savedby)
        serve.emplace_back([nd] {
          nd->hub->Pass("locked", HOLD_MS);  // after the saves of those that won the lock before it
          nd->hub->Pass("replace");
        });
      for (std::thread& t : serve) t.join();
      for (node* nd : savedby) {
        Finish(*nd);
        EXPECT_EQ(nd->code, 0) << nd->name();
      }
    }
    ExpectMerged(g, savedby);
    saved s = Files();
    EXPECT_EQ(Slot(s, "MAX ROSS"), &s.roster.slots[7]) << "the new player in the first free slot";
    EXPECT_EQ(s.roster.numslots, 8);
  }
}

// ---- The sysop's tools beside visits in progress. ----

// A game whose last winner and top ten a reset must keep.
gamefixture WonBefore(const std::vector<std::string>& players) {
  gamefixture g = StartingGame(players);
  slistrec s;
  LoadSlist(g.maze.data() + SLIST_OFFSET, s);
  s.winners[0].set("OLD WINNER");
  s.numwinners = 1;
  s.topten[0].name.set("OLD WINNER");
  s.topten[0].score = 500;
  StoreSlist(s, g.maze.data() + SLIST_OFFSET);
  return g;
}

// A line of the standings: the rank, the name from column 9, the score from column 38.
std::string Ranked(int rank, const std::string& name, int score) {
  return std::to_string(rank) + (rank < 10 ? " " : "") + "      " + name + std::string(29 - name.size(), ' ') +
         std::to_string(score) + "\r\n";
}

// A sysop tool started beside the nodes, read as it goes.
struct toolrun {
  pid_t pid = -1;
  int errfd = -1;
  std::string err;
  // Reads its standard error until text is there (a bound only a broken tool reaches).
  bool Says(const std::string& text) {
    pollfd p{errfd, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SAFETY_MS);
    while (err.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, SAFETY_MS) <= 0) return false;
      char buf[512];
      ssize_t r = read(errfd, buf, sizeof buf);
      if (r <= 0) return false;
      err.append(buf, size_t(r));
    }
    return true;
  }
  int End() {
    int status = 0;
    waitpid(pid, &status, 0);
    close(errfd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The same within boundms; a tool still running then is killed (-1).
  int EndWithin(int boundms) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundms);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(errfd);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(errfd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

toolrun StartTool(const fs::path& where, std::vector<std::string> args) {
  toolrun t;
  int errp[2];
  if (pipe2(errp, O_CLOEXEC) != 0) return t;  // no other child holds it open
  const std::string dirs = where.string();
  const qbxtest::execargs run(QBX_EXE, std::move(args));
  t.pid = fork();
  if (t.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errp[1], 2);  // dup2 clears close-on-exec
    setsid();
    if (chdir(dirs.c_str()) != 0) _exit(126);
    run.Exec();
    _exit(127);
  }
  close(errp[1]);
  t.errfd = errp[0];
  return t;
}

// After every save that wrote the game, the bulletins hold the game as the
// files do: after a local visit, then after a remote one.
TEST_F(nodes, TheScoreBulletinsFollowALocalAndARemoteVisit) {
  WriteGame(StartingGame({"ANN LEE", "JOHN SMITH"}));  // 10 and 20 stored
  node& local = Local("ANN", "LEE");
  node& remote = Remote("JOHN", "SMITH", {500, 501, 502}, 5);
  Start(local);
  ASSERT_EQ(local.hub->Reach(), "save");
  local.hub->Go();
  SaveThrough(local);
  std::string asc = Text(d / "QBXSCORE.ASC");
  EXPECT_EQ(asc.rfind("Quibrix 93 at The Cheese Cellar BBS\r\n", 0), 0u) << asc;
  EXPECT_NE(asc.find(Ranked(1, "JOHN SMITH", 20) + Ranked(2, "ANN LEE", 12)), std::string::npos) << asc;
  EXPECT_NE(asc.find("Cheese left in the maze: 998 of 1000      Players: 2 of 12\r\n"), std::string::npos) << asc;
  Start(remote);
  ASSERT_EQ(remote.hub->Reach(), "save");
  remote.hub->Go();
  SaveThrough(remote);
  asc = Text(d / "QBXSCORE.ASC");
  EXPECT_NE(asc.find(Ranked(1, "JOHN SMITH", 25) + Ranked(2, "ANN LEE", 12)), std::string::npos) << asc;
  EXPECT_NE(asc.find("Cheese left in the maze: 995 of 1000"), std::string::npos) << asc;
  const std::string ans = Text(d / "QBXSCORE.ANS");
  EXPECT_NE(ans.find("JOHN SMITH"), std::string::npos);
  EXPECT_NE(ans.find("\x1b[0;1;37;40m995"), std::string::npos) << "the cheese left in colour";
}

TEST_F(nodes, SCOREFILESOFFLeavesTheBulletinsToTheSysop) {
  std::ofstream(d / "QBX93.CTL", std::ios::app) << "SCOREFILES OFF\r\n";
  WriteGame(StartingGame({"ANN LEE"}));
  node& local = Local("ANN", "LEE");
  Start(local);
  local.hub->Pass("save");
  SaveThrough(local);
  EXPECT_FALSE(fs::exists(d / "QBXSCORE.ASC"));
  EXPECT_FALSE(fs::exists(d / "QBXSCORE.ANS"));
  const qbxtest::exeresult r = qbxtest::RunExe({"--scores"}, d.string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(Text(d / "QBXSCORE.ASC").find(Ranked(1, "ANN LEE", 12)), std::string::npos) << "--scores writes them";
  EXPECT_NE(r.out.find("QBXSCORE.ANS"), std::string::npos) << r.out;
}

// --status sees the nodes whose visits are in progress, whatever they are
// doing, and stops seeing a visit when its process ends, however it ends.
TEST_F(nodes, TheStatusNamesTheNodesPlayingNow) {
  WriteGame(StartingGame({"ANN LEE", "JOHN SMITH"}));
  node& local = Local("ANN", "LEE");                 // node 1: a local logon
  node& remote = Remote("JOHN", "SMITH", {500}, 1);  // node 2
  Start(local);
  Start(remote);
  ASSERT_EQ(local.hub->Reach(), "save");
  ASSERT_EQ(remote.hub->Reach(), "save");
  qbxtest::exeresult r = qbxtest::RunExe({"--status", "--json"}, d.string());
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["playing_nodes"], nlohmann::json({1, 2}));
  EXPECT_EQ(j["bbs"], "The Cheese Cellar BBS");
  EXPECT_EQ(j["cheese_left"], 1000);
  EXPECT_EQ(j["slots"][0]["name"], "ANN LEE");
  EXPECT_EQ(j["slots"][1]["stored"], 20);
  EXPECT_EQ(j["slots"][1]["y"], Row(1));
  EXPECT_TRUE(j["slots"][2]["name"].is_null());
  EXPECT_EQ(j["standings"][0]["name"], "JOHN SMITH");
  r = qbxtest::RunExe({"--status"}, d.string());
  EXPECT_NE(r.out.find("\nPlaying now: node 1, 2\n"), std::string::npos) << r.out;
  kill(local.pid, SIGKILL);
  Finish(local);
  j = nlohmann::json::parse(qbxtest::RunExe({"--status", "--json"}, d.string()).out);
  EXPECT_EQ(j["playing_nodes"], nlohmann::json({2})) << "the killed visit's mark went with it";
  remote.hub->Go();
  SaveThrough(remote);
  j = nlohmann::json::parse(qbxtest::RunExe({"--status", "--json"}, d.string()).out);
  EXPECT_EQ(j["playing_nodes"], nlohmann::json::array());
  EXPECT_EQ(j["slots"][1]["stored"], 21);
}

// A reset while a caller plays is refused; forced, it begins the new game and
// the caller's save finds the old game gone.
TEST_F(nodes, AResetIsRefusedWhileAVisitIsInProgressAndForcedDropsItsResults) {
  const gamefixture g = WonBefore({"ANN LEE", "JOHN SMITH"});
  WriteGame(g);
  node& remote = Remote("JOHN", "SMITH", {500}, 4);
  Start(remote);
  ASSERT_EQ(remote.hub->Reach(), "save");
  const bytes maze0 = ReadFile(d / "QBXMAZE.DAT"), users0 = ReadFile(d / "QBXUSERS.DAT");
  qbxtest::exeresult r = qbxtest::RunExe({"--reset", "--yes", "--seed=7"}, d.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("A visit is in progress on node 1: no new game was begun"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(d / "QBXMAZE.DAT"), maze0);
  EXPECT_EQ(ReadFile(d / "QBXUSERS.DAT"), users0);

  r = qbxtest::RunExe({"--reset", "--yes", "--force", "--seed=7"}, d.string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 node (1) had a visit in progress; its results are lost at its save."), std::string::npos)
      << r.out;
  const bytes fresh = ReadFile(d / "QBXMAZE.DAT");
  saved s = Files();
  for (const playerrec& p : s.roster.slots) EXPECT_EQ(p.name.str(), FREESLOT);
  EXPECT_EQ(s.roster.numslots, 0);
  EXPECT_EQ(s.cheeseleft, 1000);
  std::array<Cheezrec, NUM_CHEESE> old{};
  LoadCheese(g.maze.data() + CHEESELIST_OFFSET, old);
  int moved = 0;
  for (int i = 0; i < NUM_CHEESE; i++) {
    EXPECT_EQ(s.cheese[i].present, 1);
    moved += s.cheese[i].x != old[i].x || s.cheese[i].y != old[i].y;
  }
  EXPECT_GT(moved, 900) << "new cheese";
  EXPECT_TRUE(std::equal(g.maze.begin(), g.maze.begin() + GRID_BYTES, fresh.begin())) << "the walls stay, as a win's";
  slistrec sl;
  LoadSlist(fresh.data() + SLIST_OFFSET, sl);
  EXPECT_EQ(sl.numwinners, 1);
  EXPECT_EQ(sl.winners[0].str(), "OLD WINNER") << "a reset is not a win";
  EXPECT_EQ(sl.topten[0].score, 500);
  EXPECT_NE(Text(d / "QBXSCORE.ASC").find("Nobody has played this game yet."), std::string::npos);

  remote.hub->Go();
  remote.hub->Pass("locked");
  Finish(remote);
  EXPECT_EQ(remote.code, 0);
  EXPECT_TRUE(ConsoleShows(remote, "This game was reset by the sysop while JOHN SMITH played; this visit's results "
                                   "are dropped."))
      << Text(d / "log1.txt");
  EXPECT_EQ(Text(d / "log1.txt").find("This game was won"), std::string::npos) << "a reset is no win";
  EXPECT_EQ(ReadFile(d / "QBXMAZE.DAT"), fresh);
}

// --wait begins the new game once the visit in progress has saved and ended.
TEST_F(nodes, AResetThatWaitsBeginsOnceTheVisitHasEnded) {
  WriteGame(WonBefore({"ANN LEE", "JOHN SMITH"}));
  node& remote = Remote("JOHN", "SMITH", {500}, 4);
  Start(remote);
  ASSERT_EQ(remote.hub->Reach(), "save");
  toolrun t = StartTool(d, {"--reset", "--yes", "--wait", "--seed=7"});
  ASSERT_TRUE(t.Says("Waiting for the visits in progress to end")) << t.err;
  remote.hub->Go();
  SaveThrough(remote);
  EXPECT_EQ(t.End(), 0) << t.err;
  saved s = Files();
  for (const playerrec& p : s.roster.slots) EXPECT_EQ(p.name.str(), FREESLOT);
  EXPECT_EQ(s.cheeseleft, 1000);
  EXPECT_EQ(Text(d / "log1.txt").find("dropped"), std::string::npos) << "the visit saved into its own game first";
}

class resetting : public nodes {
 protected:
  // The game of two players; the remote visit held at its save while a
  // reset with --wait waits for it.
  void ResetWaitingFor(node& remote, toolrun& t) {
    WriteGame(WonBefore({"ANN LEE", "JOHN SMITH"}));
    Start(remote);
    ASSERT_EQ(remote.hub->Reach(), "save");
    t = StartTool(d, {"--reset", "--yes", "--wait", "--seed=7"});
    ASSERT_TRUE(t.Says("Waiting for the visits in progress to end")) << t.err;
  }
};

// A visit that starts while a reset waits for the visit in progress waits
// at its start (the caller is told), so the reset begins as soon as that
// visit has ended; then the new visit plays the new game.  --status meanwhile
// names only the visit in progress.
TEST_F(resetting, AVisitStartingWhileAResetWaitsWaitsForItAndPlaysTheNewGame) {
  node& remote = Remote("JOHN", "SMITH", {500}, 4);
  toolrun t;
  ResetWaitingFor(remote, t);
  if (HasFatalFailure()) return;
  node& late = Local("ANN", "LEE");
  Start(late);
  ASSERT_TRUE(ConsoleShows(late, RESET_AHEAD)) << Text(d / "log2.txt");
  const qbxtest::exeresult st = qbxtest::RunExe({"--status", "--json"}, d.string());
  ASSERT_EQ(st.code, 0) << st.err;
  EXPECT_EQ(nlohmann::json::parse(st.out)["playing_nodes"], nlohmann::json({1}))
      << "the waiting visit has no mark yet, and the turnstile is no node";
  remote.hub->Go();
  SaveThrough(remote);
  EXPECT_EQ(t.EndWithin(SAFETY_MS), 0) << "the reset waited on for the visit that started behind it\n" << t.err;
  const saved fresh = Files();
  EXPECT_EQ(fresh.cheeseleft, 1000);
  EXPECT_EQ(Slot(fresh, "JOHN SMITH"), nullptr) << "the new game";
  late.hub->Pass("save");
  SaveThrough(late);
  const std::string log = Text(d / "log2.txt");
  EXPECT_EQ(log.find(RESET_STILL_WAITING), std::string::npos) << log;
  EXPECT_EQ(log.find("dropped"), std::string::npos) << "the visit played the new game\n" << log;
  EXPECT_NE(Slot(Files(), "ANN LEE"), nullptr);
}

// A visit whose wait for a reset outlasts the lock's bound asks the caller
// to call again and ends normally; the reset goes on waiting and begins.
TEST_F(resetting, AVisitThatWaitsForAResetTooLongAsksTheCallerToCallAgain) {
  node& remote = Remote("JOHN", "SMITH", {500}, 4);
  toolrun t;
  ResetWaitingFor(remote, t);
  if (HasFatalFailure()) return;
  node& late = Local("ANN", "LEE");
  late.lockwait = "1";  // the bound of its wait, made short for the test
  Start(late);
  Finish(late);
  EXPECT_EQ(late.code, 0);
  const std::string log = Text(d / "log2.txt");
  EXPECT_NE(log.find(RESET_AHEAD), std::string::npos) << log;
  EXPECT_NE(log.find(RESET_STILL_WAITING), std::string::npos) << log;
  EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
  remote.hub->Go();
  SaveThrough(remote);
  EXPECT_EQ(t.EndWithin(SAFETY_MS), 0) << t.err;
  EXPECT_EQ(Files().cheeseleft, 1000);
}

// Two nodes loop visits of about two seconds, a second apart; a reset that
// waits, asked in the middle of them, begins soon after the end of the
// longest visit in progress when it was asked, however many visits start
// meanwhile.  (A test of timing, with a wide margin.)
TEST_F(nodes, AResetThatWaitsIsNotStarvedByNodesThatKeepCalling) {
  WriteGame(WonBefore({"ANN LEE", "JOHN SMITH"}));
  using clock = std::chrono::steady_clock;
  struct visitrun {
    clock::time_point start, end;
    int code;
  };
  std::mutex m;
  std::vector<visitrun> runs;
  std::atomic<bool> stop{false};
  auto loop = [&](int n, const std::string& first) {
    while (!stop) {
      node nd;
      nd.n = n;
      nd.first = first;
      nd.last = "LOOP";
      nd.held = false;
      nd.play = "<wait 2000>q";
      const clock::time_point start = clock::now();
      Start(nd);
      Finish(nd);
      {
        std::lock_guard<std::mutex> g(m);
        runs.push_back({start, clock::now(), nd.code});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
  };
  std::thread a(loop, 1, "ANN"), b;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  b = std::thread(loop, 2, "BEA");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const clock::time_point asked = clock::now();
  toolrun t = StartTool(d, {"--reset", "--yes", "--wait", "--seed=7"});
  const int code = t.EndWithin(15000);
  const clock::time_point done = clock::now();
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(code, 0) << "the reset did not begin while the nodes kept calling\n" << t.err;
  clock::time_point longest = asked;
  int inprogress = 0;
  for (const visitrun& r : runs) {
    EXPECT_EQ(r.code, 0);
    if (r.start < asked && r.end > asked) {
      inprogress++;
      longest = std::max(longest, r.end);
    }
  }
  EXPECT_GE(inprogress, 1) << "the reset was asked between visits: nothing shown";
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(done - longest).count();
  // A starved reset does not end at all while the nodes keep calling (the
  // code above); this bound holds its start near the end of those visits,
  // with room for the lock's once-a-second look and for the tool making the
  // new game and ending on a loaded machine.
  EXPECT_LE(late, 5000) << inprogress << " visit(s) in progress when the reset was asked; it began " << late
                        << " ms after the last of them ended";
  // The new game: the old players are gone, and the only pieces missing are
  // those the visits that began after the reset was asked took in it (each
  // stands still, so at most the one of its home cell when the new cheese
  // fell there).
  int after = 0;
  for (const visitrun& r : runs)
    if (r.start >= asked) after++;
  const saved s = Files();
  EXPECT_EQ(Slot(s, "ANN LEE"), nullptr) << "the old game's players are still there";
  EXPECT_EQ(Slot(s, "JOHN SMITH"), nullptr) << "the old game's players are still there";
  int present = 0;
  for (const Cheezrec& c : s.cheese) present += c.present ? 1 : 0;
  EXPECT_EQ(s.cheeseleft, present) << "the count of the new game keeps to its list";
  EXPECT_GE(s.cheeseleft, 1000 - after) << after << " visit(s) began after the reset was asked";
  EXPECT_FALSE(fs::exists(d / JOURNALFILE)) << "no save left half done";
}

TEST_F(nodes, AResetThatWaitsTooLongGivesUpWithExit33) {
  WriteGame(WonBefore({"ANN LEE", "JOHN SMITH"}));
  node& remote = Remote("JOHN", "SMITH", {500}, 4);
  Start(remote);
  ASSERT_EQ(remote.hub->Reach(), "save");
  const bytes maze0 = ReadFile(d / "QBXMAZE.DAT");
  setenv("QBX_TEST_LOCKWAIT", "1", 1);  // the bound of the wait, made short for the test
  const qbxtest::exeresult r = qbxtest::RunExe({"--reset", "--yes", "--wait"}, d.string());
  unsetenv("QBX_TEST_LOCKWAIT");
  EXPECT_EQ(r.code, 33);
  EXPECT_NE(r.err.find("visits still in progress on node 1"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(d / "QBXMAZE.DAT"), maze0);
  remote.hub->Go();
  SaveThrough(remote);
  EXPECT_EQ(Slot(Files(), "JOHN SMITH")->stored, 24);
}

}  // namespace
}  // namespace linktest

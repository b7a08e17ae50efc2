// Whole remote visits of the built program: a QuickBBS caller on COM1 whose
// line is one end of a socket pair (--line=fd:N), the scripted terminal at the
// other end, once with the FOSSIL driver and once with the door's own UART
// driver.  Three visits share one game directory: a new caller moves, reports
// a state and sends the cheese list; he comes back and gives up his player; a
// third visit wins the game.  At each closing block the terminal checks that
// the game files were already saved as its commands said.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/gamestate.h"
#include "visit/remoteloop.h"
#include "support/halting.h"
#include "support/runexe.h"
#include "termpeer.h"

namespace linktest {
namespace {

namespace fs = std::filesystem;

bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Str(const bytes& b) { return std::string(b.begin(), b.end()); }

uint16_t Get16(const bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// The cheese list the terminal sends with command 4, made from the list the
// door sent: every third piece taken; entry 1 moved to another cell, entry 4
// taken at another cell and entry 7 outside the maze, which the door must
// not believe.
bytes TerminalCheese(const std::vector<bytes>& sent) {
  bytes b;
  for (const bytes& block : sent) b.insert(b.end(), block.begin(), block.end());
  for (int k = 0; k < NUM_CHEESE; k += 3) b[k * 3 + 2] = 0;
  b[1 * 3] = static_cast<uint8_t>(b[1 * 3] % 170 + 2);
  b[4 * 3 + 1] = static_cast<uint8_t>(b[4 * 3 + 1] % 140 + 2);
  b[4 * 3 + 2] = 0;
  b[7 * 3] = 200;
  return b;
}

// How many entries of a cheese list (3 bytes each) say their piece still lies there.
int Present(const bytes& list, size_t at = 0) {
  int n = 0;
  for (int i = 0; i < NUM_CHEESE; i++) n += list[at + static_cast<size_t>(i) * 3 + 2] != 0;
  return n;
}

// What the terminal got of one visit.
struct visitlog {
  std::string greetingreply;
  bytes status, player, roster, slist, closing, standings;
  std::vector<bytes> columns, cheese;
  bytes savedusers, savedmaze;  // the game files as they stood when the closing block came
  bytes after;                  // what the door sent after the closing blocks
  bool allsums = true;
};

class remotevisit : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::ofstream(dir.path() / "QBX93.CTL") << "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n"
                                            << (GetParam() ? "INTERNAL\r\n" : "");
    std::ofstream(dir.path() / "DORINFO1.DEF") << "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n"
                                                  "38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\nSpringfield, IL\r\n"
                                                  "1\r\n100\r\n45\r\n-1\r\n";
  }

  // Runs one visit: the program in the game directory, the script on the
  // terminal's side.  Returns the program's exit status.
  int Visit(std::function<void(termpeer&, visitlog&)> commands, visitlog& log, uint8_t answer) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int peerfd = sv[1];
    fcntl(peerfd, F_SETFD, FD_CLOEXEC);  // only the door's end goes to the program
    termpeer peer(peerfd);
    fs::path d = dir.path();
    peer.Run([&, d](termpeer& p) {
      p.ReadUntil("Please activate QBX-TERM NOW, or press [ESC]!");
      p.SendText("93050201\r");
      log.greetingreply = p.ReadUntil("10205039 ");
      auto take = [&](size_t n) {
        rxblock b = p.RecvBlock(n);
        for (bool ok : b.sumok) log.allsums = log.allsums && ok;
        return b.data;
      };
      take(8);
      take(8);
      log.status = take(2);
      p.SendBlock({answer});
      if (answer == 5)
        for (int i = 0; i < MAZE_W; i++) log.columns.push_back(take(MAZE_H));
      for (int k = 0; k < 10; k++) log.cheese.push_back(take(300));
      log.roster = take(ROSTER_SIZE);
      log.slist = take(SLIST_SIZE);
      take(2);
      log.player = take(PLAYERREC_SIZE);
      commands(p, log);
      p.SendBlock({CMD_QUIT});
      // The closing block: read it, look at the files, then acknowledge it.
      bytes c;
      for (int i = 0; i < 3; i++) c.push_back(p.Get());
      log.savedusers = ReadFile(d / "QBXUSERS.DAT");
      log.savedmaze = ReadFile(d / "QBXMAZE.DAT");
      log.closing = bytes{c[0]};
      log.allsums = log.allsums && c[1] == 0 && c[2] == c[0];
      p.Send({6});
      if (c[0] == 1) log.standings = take(SLIST_SIZE);
      log.after = p.Drain();
    });
    qbxtest::exeresult r = qbxtest::RunExe({"--console=none", "--console-log=" + (d / "log.txt").string(),
                                            "--line=fd:" + std::to_string(sv[0]), "/N1"},
                                           d.string());
    close(sv[0]);
    EXPECT_FALSE(r.timedout);
    EXPECT_TRUE(peer.Join()) << peer.error << "\n" << r.err;
    close(peerfd);
    return r.code;
  }

  qbxtest::ScratchDir dir;
};

TEST_P(remotevisit, ThreeVisitsPlayGiveUpAndWinThroughTheTerminal) {
  // Visit 1: a new caller, no maze file yet (answer 5: send the maze).
  visitlog v1;
  int code = Visit(
      [](termpeer& p, visitlog& log) {
        p.SendBlock({CMD_MOVE});
        p.SendBlock({10, 11});
        p.SendBlock({CMD_STATE});
        p.SendBlock({12, 34, 0x2C, 0x01, 3, 0x10, 0x02});  // stored 300, carried 3, 528 left
        p.SendBlock({CMD_CHEESE});
        bytes cheese = TerminalCheese(log.cheese);
        for (int k = 0; k < 10; k++) p.SendBlock(bytes(cheese.begin() + k * 300, cheese.begin() + (k + 1) * 300));
      },
      v1, 5);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(v1.allsums);
  // After the prompt's line end the answer code is all the door says to the greeting.
  EXPECT_EQ(v1.greetingreply, "\r\n10205039 ");
  EXPECT_EQ(v1.status, (bytes{0, 1}));  // a new player in slot 1
  ASSERT_EQ(v1.columns.size(), 175u);
  ASSERT_EQ(v1.savedmaze.size(), MAZEREC_SIZE);
  ASSERT_EQ(v1.savedusers.size(), ROSTER_SIZE);
  for (int x = 1; x <= MAZE_W; x++)
    ASSERT_EQ(v1.columns[x - 1], bytes(v1.savedmaze.begin() + CellIndex(x, 1), v1.savedmaze.begin() + CellIndex(x, 1) + 150))
        << "column " << x;
  EXPECT_EQ(Str(bytes(v1.player.begin() + 12, v1.player.begin() + 22)), "JOHN SMITH");
  // Saved before the closing block: the state of command 3 in slot 1, the
  // cheese of command 4 in the maze file, and as the cheese left the pieces
  // its list leaves (334 taken where they lay), not the 528 command 3 said.
  playerrec slot;
  LoadPlayer(v1.savedusers.data(), slot);
  EXPECT_EQ(slot.x, 12);
  EXPECT_EQ(slot.y, 34);
  EXPECT_EQ(slot.stored, 300);
  EXPECT_EQ(slot.carried, 3);
  EXPECT_EQ(slot.name.str(), "JOHN SMITH");
  EXPECT_EQ(Get16(v1.savedusers, 384), 1);
  EXPECT_EQ(Get16(v1.savedmaze, CHEESE_OFFSET), 666);
  EXPECT_EQ(Get16(v1.savedmaze, CHEESE_OFFSET), Present(v1.savedmaze, CHEESELIST_OFFSET));
  // Of the terminal's list only the pieces taken where they lay count.
  bytes want;
  for (const bytes& block : v1.cheese) want.insert(want.end(), block.begin(), block.end());
  for (int k = 0; k < NUM_CHEESE; k += 3) want[k * 3 + 2] = 0;
  EXPECT_EQ(v1.savedmaze[CHEESELIST_OFFSET + 1 * 3 + 2], 1) << "entry 1 moved: not taken";
  EXPECT_EQ(v1.savedmaze[CHEESELIST_OFFSET + 4 * 3 + 2], 1) << "entry 4 taken at another cell: not taken";
  EXPECT_EQ(v1.savedmaze[CHEESELIST_OFFSET + 7 * 3 + 2], 1) << "entry 7 outside the maze: not taken";
  EXPECT_EQ(bytes(v1.savedmaze.begin() + CHEESELIST_OFFSET, v1.savedmaze.begin() + CHEESELIST_OFFSET + 3000), want);
  EXPECT_EQ(v1.closing, bytes{0});
  EXPECT_TRUE(v1.standings.empty());
  EXPECT_EQ(Str(v1.after), "") << "nothing follows the closing block of a game still running";

  // Visit 2: he comes back; the terminal holds the maze (answer 10); he gives up.
  visitlog v2;
  code = Visit(
      [](termpeer& p, visitlog&) { p.SendBlock({CMD_GIVEUP}); }, v2, 10);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(v2.allsums);
  EXPECT_EQ(v2.status, (bytes{1, 1}));
  EXPECT_TRUE(v2.columns.empty());
  bytes sent2;
  for (const bytes& b : v2.cheese) sent2.insert(sent2.end(), b.begin(), b.end());
  EXPECT_EQ(sent2, want) << "the cheese list of the first visit was kept";
  playerrec p2;
  LoadPlayer(v2.player.data(), p2);
  EXPECT_EQ(p2.x, 12);
  EXPECT_EQ(p2.stored, 300);
  EXPECT_EQ(p2.carried, 0) << "carried cheese is lost between visits";
  LoadPlayer(v2.savedusers.data(), slot);
  EXPECT_EQ(slot.name.str(), "NOPLAYER");
  EXPECT_EQ(slot.stored, 0);
  EXPECT_EQ(slot.carried, 0);
  EXPECT_EQ(v2.closing, bytes{0});
  EXPECT_EQ(Str(v2.after), "");

  // Visit 3: a new player again (the slot was freed), who takes all but 50
  // pieces: the game is won.
  visitlog v3;
  code = Visit(
      [](termpeer& p, visitlog& log) {
        p.SendBlock({CMD_STATE});
        p.SendBlock({5, 6, 40, 0, 0, 50, 0});  // stored 40, 50 left
        bytes cheese;
        for (const bytes& block : log.cheese) cheese.insert(cheese.end(), block.begin(), block.end());
        int keep = 50;
        for (int i = 0; i < NUM_CHEESE; i++)
          if (cheese[i * 3 + 2] != 0 && keep-- <= 0) cheese[i * 3 + 2] = 0;
        p.SendBlock({CMD_CHEESE});
        for (int k = 0; k < 10; k++) p.SendBlock(bytes(cheese.begin() + k * 300, cheese.begin() + (k + 1) * 300));
      },
      v3, 10);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(v3.allsums);
  EXPECT_EQ(v3.status, (bytes{0, 1}));
  EXPECT_EQ(v3.closing, bytes{1});
  // The win is decided, and the game reset, inside the save, before the
  // closing block: the files already hold the new game, and the standings
  // in the maze file name the winner.
  LoadPlayer(v3.savedusers.data(), slot);
  EXPECT_EQ(slot.name.str(), "NOPLAYER") << "the reset game was saved before the closing block";
  ASSERT_EQ(v3.savedmaze.size(), MAZEREC_SIZE);
  EXPECT_EQ(Get16(v3.savedmaze, CHEESE_OFFSET), 1000);
  EXPECT_EQ(Str(bytes(v3.savedmaze.begin() + SLIST_OFFSET + 507, v3.savedmaze.begin() + SLIST_OFFSET + 517)),
            "JOHN SMITH");
  ASSERT_EQ(v3.standings.size(), SLIST_SIZE);
  EXPECT_EQ(v3.standings[758], 1);  // one winner
  EXPECT_EQ(Str(v3.after), "") << "the standings are the last block";
  EXPECT_EQ(Str(bytes(v3.standings.begin() + 507, v3.standings.begin() + 517)), "JOHN SMITH");
  // After the win: new cheese, every slot free.
  bytes users = ReadFile(dir.path() / "QBXUSERS.DAT");
  bytes maze = ReadFile(dir.path() / "QBXMAZE.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  EXPECT_EQ(Get16(users, 384), 0);
  for (int s = 0; s < NUM_SLOTS; s++) {
    LoadPlayer(users.data() + s * PLAYERREC_SIZE, slot);
    EXPECT_EQ(slot.name.str(), "NOPLAYER") << s;
  }
  EXPECT_EQ(Get16(maze, CHEESE_OFFSET), 1000);
}

TEST_P(remotevisit, ClosingBlockFollowsTheSaveAlsoWhenTheStartSequenceEndedEarly) {
  // A first visit leaves the caller at (12, 34) with 300 pieces stored.
  visitlog v1;
  EXPECT_EQ(Visit(
                [](termpeer& p, visitlog&) {
                  p.SendBlock({CMD_STATE});
                  p.SendBlock({12, 34, 0x2C, 0x01, 3, 0x10, 0x02});
                },
                v1, 5),
            0);
  // On his next visit the terminal gives an answer about the maze that means
  // nothing: the start sequence ends there, the game is saved all the same
  // (keeping what he had) and the closing block follows.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[1], F_SETFD, FD_CLOEXEC);
  termpeer peer(sv[1]);
  fs::path d = dir.path();
  visitlog log;
  bool savedfirst = false;
  peer.Run([&, d](termpeer& p) {
    p.ReadUntil("Please activate QBX-TERM NOW, or press [ESC]!");
    p.SendText("93050201\r");
    p.ReadUntil("10205039 ");
    p.RecvBlock(8);
    p.RecvBlock(8);
    log.status = p.RecvBlock(2).data;
    p.SendBlock({7});
    bytes c;
    for (int i = 0; i < 3; i++) c.push_back(p.Get());
    savedfirst = ReadFile(d / "QBXUSERS.DAT").size() == ROSTER_SIZE &&
                 ReadFile(d / "QBXMAZE.DAT").size() == MAZEREC_SIZE;
    log.closing = c;
    p.Send({6});
    log.after = p.Drain();
  });
  qbxtest::exeresult r = qbxtest::RunExe({"--console=none", "--console-log=" + (d / "log2.txt").string(),
                                          "--line=fd:" + std::to_string(sv[0]), "/N1"},
                                         d.string());
  close(sv[0]);
  EXPECT_FALSE(r.timedout);
  EXPECT_TRUE(peer.Join()) << peer.error << "\n" << r.err;
  close(sv[1]);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(log.status, (bytes{1, 1}));
  EXPECT_TRUE(savedfirst) << "the game files were written before the closing block";
  EXPECT_EQ(log.closing, (bytes{0, 0, 0})) << "closing block 0 with its checksum";
  EXPECT_EQ(Str(log.after), "");
  std::string console = Str(ReadFile(d / "log2.txt"));
  EXPECT_NE(console.find("Illegal response from remote on maze file presence!"), std::string::npos);
  EXPECT_EQ(console.find("is playing Quibrix 93."), std::string::npos) << "the remote loop is not entered";
  bytes users = ReadFile(d / "QBXUSERS.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  playerrec slot;
  LoadPlayer(users.data(), slot);
  EXPECT_EQ(slot.name.str(), "JOHN SMITH");
  EXPECT_EQ(slot.x, 12) << "a failed start does not move the player";
  EXPECT_EQ(slot.y, 34);
  EXPECT_EQ(slot.stored, 300) << "a failed start does not lose the cheese stored";
}

// A visit cut short after the terminal reported a turn: the caller hangs up,
// the BBS sends SIGHUP, or the system SIGTERM.  However it ends, the game
// files hold the turn the terminal reported (position, counts, the pieces
// taken), and the way out is the one of that ending.
TEST_P(remotevisit, AVisitCutShortKeepsTheLastReportedTurn) {
  struct row {
    const char* ending;
    int signal;  // 0: the caller's line closes
    int code;
    const char* says;
    bool list = true;  // false: the line goes between the turn's counts and its cheese list
  } rows[] = {
      {"hang-up", 0, 232, "Carrier dropped!: Halting program NOW!"},
      {"SIGHUP", SIGHUP, 232, "Carrier dropped!: Halting program NOW!"},
      {"SIGTERM", SIGTERM, 0, "Door ended by the system, returning to BBS."},
      {"hang-up between the counts and the list", 0, 232, "Carrier dropped!: Halting program NOW!", false},
  };
  int visit = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.ending);
    for (const char* f : {"QBXUSERS.DAT", "QBXMAZE.DAT"}) fs::remove(dir.path() / f);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFD, FD_CLOEXEC);
    termpeer peer(sv[1]);
    std::atomic<int> door{0};
    std::vector<bytes> sentcheese;
    peer.Run([&](termpeer& p) {
      p.ReadUntil("Please activate QBX-TERM NOW, or press [ESC]!");
      p.SendText("93050201\r");
      p.ReadUntil("10205039 ");
      p.RecvBlock(8);
      p.RecvBlock(8);
      p.RecvBlock(2);
      p.SendBlock({5});
      for (int i = 0; i < MAZE_W; i++) p.RecvBlock(MAZE_H);
      for (int k = 0; k < 10; k++) sentcheese.push_back(p.RecvBlock(300).data);
      p.RecvBlock(ROSTER_SIZE);
      p.RecvBlock(SLIST_SIZE);
      p.RecvBlock(2);
      p.RecvBlock(PLAYERREC_SIZE);
      p.SendBlock({CMD_STATE});
      p.SendBlock({12, 34, 0x2C, 0x01, 3, 0x10, 0x02});  // stored 300, carried 3, 528 left
      if (r.list) {
        p.SendBlock({CMD_CHEESE});
        bytes cheese = TerminalCheese(sentcheese);
        for (int k = 0; k < 10; k++) p.SendBlock(bytes(cheese.begin() + k * 300, cheese.begin() + (k + 1) * 300));
      }
      if (r.signal == 0)
        p.HangUp();
      else
        kill(door.load(), r.signal);
    });
    const std::string logname = "cut" + std::to_string(++visit) + ".txt";
    qbxtest::exeresult x = qbxtest::RunExe({"--console=none", "--console-log=" + (dir.path() / logname).string(),
                                            "--line=fd:" + std::to_string(sv[0]), "--seed=7", "/N1"},
                                           dir.path().string(), 20000, &door);
    close(sv[0]);
    EXPECT_FALSE(x.timedout);
    EXPECT_TRUE(peer.Join()) << peer.error << "\n" << x.err;
    close(sv[1]);
    EXPECT_EQ(x.code, r.code) << x.err;
    const std::string console = Str(ReadFile(dir.path() / logname));
    EXPECT_NE(console.find("Saving what JOHN SMITH played so far"), std::string::npos) << console;
    EXPECT_NE(console.find(r.says), std::string::npos) << console;
    EXPECT_LT(console.find("Saving what"), console.find(r.says)) << "saved before the end";
    bytes users = ReadFile(dir.path() / "QBXUSERS.DAT");
    bytes maze = ReadFile(dir.path() / "QBXMAZE.DAT");
    ASSERT_EQ(users.size(), ROSTER_SIZE);
    ASSERT_EQ(maze.size(), MAZEREC_SIZE);
    playerrec slot;
    LoadPlayer(users.data(), slot);
    EXPECT_EQ(slot.name.str(), "JOHN SMITH");
    EXPECT_EQ(slot.x, 12);
    EXPECT_EQ(slot.y, 34);
    EXPECT_EQ(slot.stored, 300);
    EXPECT_EQ(slot.carried, 3);
    EXPECT_EQ(Get16(maze, CHEESE_OFFSET), Present(maze, CHEESELIST_OFFSET)) << "the count its list leaves";
    // The pieces the terminal took where they lay are taken (every third),
    // the moved one is not; without the list nothing is taken.
    EXPECT_EQ(maze[CHEESELIST_OFFSET + 0 * 3 + 2], r.list ? 0 : sentcheese[0][0 * 3 + 2]);
    EXPECT_EQ(maze[CHEESELIST_OFFSET + 1 * 3 + 2], sentcheese[0][1 * 3 + 2]);
    EXPECT_EQ(maze[CHEESELIST_OFFSET + 3 * 3 + 2], r.list ? 0 : sentcheese[0][3 * 3 + 2]);
    EXPECT_FALSE(fs::exists(dir.path() / "QBX93.JNL"));
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, remotevisit, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Uart" : "Fossil"; });

}  // namespace
}  // namespace linktest

// A whole activation against a scripted door: greeting, start sequence, game
// mode in graphics (headless) on the rules of local play, the commands that
// report each turn, and the closing blocks.
#include "term/termgame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <random>

#include <poll.h>
#include <sys/socket.h>

#include "display/displaytest.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "link/protocol.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/random.h"
#include "pc/signals.h"
#include "support/watchdog.h"
#include "term/hotkeys.h"
#include "term/session.h"
#include "term/termmode.h"
#include "termfixture.h"

namespace termtest {
namespace {

// Keys typed in game mode, one whenever the game has read the previous one;
// "\x01" lets two of the granted minutes pass instead (on the terminal's
// game clock alone, so that no block wait sees a quiet line).
std::deque<uint8_t> script;
bool Feed() {
  if (!session.ingame || !pc::crt.keys.empty() || script.empty()) return false;
  const uint8_t k = script.front();
  script.pop_front();
  if (k == 1)
    session.minutesat -= 120000;
  else
    pc::CrtPushKey(k);
  return true;
}

struct doorrun {
  doorstart start;
  std::vector<command> commands;
  bool closed = false;
};

class termgame : public termfixture {
 protected:
  void SetUp() override {
    termfixture::SetUp();
    qbxtest::CopyGameData(dir->path());
    script.clear();
    pc::IdleAddPoller(Feed);
    // The cats' places come from randomize, which would take the clock: how
    // far the clock ran during the block waits differs from run to run, and a
    // cat placed beside the mouse changes the game.  One seed, one game.
    pc::rnd.fixed = true;
    pc::rnd.fixedseed = 93;
  }
  void TearDown() override {
    pc::rnd = pc::randrec{};
    termfixture::TearDown();
  }
  // The door: the check, the start sequence, its loop until quit or a failed
  // command block, the closing block (and the standings after a win).
  void Door(const startblocks& s, uint8_t won = 0, const bytes& standings = {}) {
    peer->Run([this, s, won, standings](termpeer& p) {
      DoorAnswer(p);
      run.start = DoorStart(p, s);
      if (run.start.completed) {
        for (;;) {
          command c = DoorCommand(p);
          run.commands.push_back(c);
          if (c.code == CMD_QUIT) break;
        }
      }
      run.closed = p.SendBlock({won});
      if (won) p.SendBlock(standings);
    });
  }
  doorrun run;
};

TEST_P(termgame, MovesCheeseTakenAndStoredAndQuitAreReportedAsTheyHappen) {
  script = {'6', '6', '8', 'x', 'q'};
  Door(PlainGame());
  bool ok = false;
  EXPECT_EQ(Activate(&ok), -1);
  ASSERT_TRUE(peer->Join()) << peer->error;
  EXPECT_TRUE(ok);
  EXPECT_TRUE(run.closed);
  ASSERT_EQ(run.commands.size(), 5u);
  // (11, 10): the piece taken; the counts first, then the list.
  EXPECT_EQ(run.commands[0].code, CMD_STATE);
  EXPECT_EQ(run.commands[0].payload, (bytes{11, 10, 3, 0, 1, 1, 0}));
  EXPECT_EQ(run.commands[1].code, CMD_CHEESE);
  ASSERT_EQ(run.commands[1].payload.size(), 3000u);
  EXPECT_EQ(run.commands[1].payload[2], 0) << "entry 1 is taken";
  EXPECT_EQ(run.commands[1].payload[5], 1) << "entry 2 is still there";
  // (12, 10): home, the piece stored.
  EXPECT_EQ(run.commands[2].code, CMD_STATE);
  EXPECT_EQ(run.commands[2].payload, (bytes{12, 10, 4, 0, 0, 1, 0}));
  // (12, 9): a move only; "x" changes nothing and sends nothing.
  EXPECT_EQ(run.commands[3].code, CMD_MOVE);
  EXPECT_EQ(run.commands[3].payload, (bytes{12, 9}));
  EXPECT_EQ(run.commands[4].code, CMD_QUIT);
  // The mini-map of this caller on this BBS holds the cells seen.
  std::string map;
  ASSERT_EQ(pc::DosReadFile("TestXBBSJOANXXXX.MAP", map, 30000), 0);
  ASSERT_EQ(map.size(), GRID_BYTES);
  EXPECT_TRUE(map[CellIndex(11, 10)] & CELL_SEEN);
  EXPECT_TRUE(map[CellIndex(12, 9)] & CELL_SEEN);
  EXPECT_FALSE(map[CellIndex(13, 9)] & CELL_SEEN);
  EXPECT_FALSE(pc::bgi.graphics);
  const std::string log = ConsoleLog();
  EXPECT_NE(log.find("Starting the game"), std::string::npos);
  EXPECT_NE(log.find(BACK_TEXT), std::string::npos);
}

// A cell named by two entries and one named by three, walked over in one
// activation after another, each starting from the cheese list the last one
// reported: each cell gives as many pieces as it has entries, and every
// count reported equals the entries present in the list reported with it.
TEST_P(termgame, ACellOfSeveralEntriesGivesOnePiecePerEntryOverVisits) {
  startblocks s = PlainGame();
  std::array<Cheezrec, NUM_CHEESE> list{};
  LoadCheese(s.cheese.data(), list);
  list[2] = Cheezrec{11, 10, 1};                        // (11, 10): entries 0 and 2
  list[3] = list[4] = list[5] = Cheezrec{13, 10, 1};    // (13, 10): three entries
  StoreCheese(list, s.cheese.data());
  // Per activation: the present bytes of entries 0 and 2..5 afterwards.
  const std::vector<bytes> after = {{0, 1, 0, 1, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
  for (size_t v = 0; v < after.size(); v++) {
    SCOPED_TRACE(v);
    if (v > 0) Restart();
    run = doorrun{};
    // Over both cells (the hole between them), back, and over them again.
    script = {'6', '6', '6', '4', '4', '4', '6', '6', '6', 'q'};
    Door(s);
    EXPECT_EQ(Activate(), -1);
    ASSERT_TRUE(peer->Join()) << peer->error;
    int left = -1;
    for (const command& c : run.commands) {
      if (c.code == CMD_STATE) left = c.payload[5] | (c.payload[6] << 8);
      if (c.code != CMD_CHEESE) continue;
      ASSERT_EQ(c.payload.size(), 3000u);
      int present = 0;
      for (int i = 0; i < NUM_CHEESE; i++) present += c.payload[size_t(i) * 3 + 2];
      EXPECT_EQ(left, present) << "the count reported follows the list";
      s.cheese = c.payload;
    }
    const bytes got{s.cheese[2], s.cheese[8], s.cheese[11], s.cheese[14], s.cheese[17]};
    EXPECT_EQ(got, after[v]);
  }
}

TEST_P(termgame, AMiniMapOfTheWrongSizeIsReplacedNotReadAndAWholeOneIsKept) {
  struct mapcase {
    size_t bytes;
    bool kept;  // the cell marked seen in the old map is still seen
  } cases[] = {{100, false}, {GRID_BYTES + 5, false}, {GRID_BYTES, true}};
  for (const mapcase& c : cases) {
    Restart();
    qbxtest::CopyGameData(dir->path());
    pc::IdleAddPoller(Feed);
    std::vector<uint8_t> old(c.bytes, 0);
    if (c.bytes == GRID_BYTES) {
      old = PlainGame().maze;
      old[CellIndex(90, 90)] |= CELL_SEEN;
    }
    pc::DosWriteRecord("TestXBBSJOANXXXX.MAP", old.data(), old.size());
    script = {'q'};
    run = doorrun{};
    Door(PlainGame());
    EXPECT_EQ(Activate(), -1) << c.bytes;
    ASSERT_TRUE(peer->Join()) << peer->error;
    std::string map;
    ASSERT_EQ(pc::DosReadFile("TestXBBSJOANXXXX.MAP", map, 30000), 0);
    ASSERT_EQ(map.size(), GRID_BYTES) << c.bytes;
    EXPECT_EQ(bool(map[CellIndex(90, 90)] & CELL_SEEN), c.kept) << c.bytes;
    EXPECT_TRUE(map[CellIndex(10, 10)] & CELL_SEEN) << c.bytes;
  }
}

TEST_P(termgame, ZGivesThePlayerUpAndThenQuits) {
  script = {'Z'};
  Door(PlainGame());
  EXPECT_EQ(Activate(), -1);
  ASSERT_TRUE(peer->Join()) << peer->error;
  ASSERT_EQ(run.commands.size(), 2u);
  EXPECT_EQ(run.commands[0].code, CMD_GIVEUP);
  EXPECT_EQ(run.commands[1].code, CMD_QUIT);
}

TEST_P(termgame, TheMinutesSentRunDownAndPlayEndsUnderSix) {
  startblocks s = PlainGame();
  s.time = {7, 0};
  // 7 minutes for the first turn, then 5: the turn of the change (or, when
  // the change fell into a block wait, the next key's) is the last.
  script = {'6', 1, 'x', 'x', 'x'};
  Door(s);
  EXPECT_EQ(Activate(), -1);
  ASSERT_TRUE(peer->Join()) << peer->error;
  ASSERT_EQ(run.commands.size(), 3u);
  EXPECT_EQ(run.commands[0].code, CMD_STATE);
  EXPECT_EQ(run.commands[1].code, CMD_CHEESE);
  EXPECT_EQ(run.commands[2].code, CMD_QUIT);
  EXPECT_GE(script.size(), 2u) << "play ended at the first turn under six minutes";
  EXPECT_EQ(TermMinutesLeft(), 5);
}

TEST_P(termgame, ACommandTheDoorNeverTakesEndsPlayAndTheClosingBlockIsStillTaken) {
  script = {'8', '8', '8', 'q'};
  peer->Run([this](termpeer& p) {
    DoorAnswer(p);
    run.start = DoorStart(p, PlainGame());
    p.RecvBlock(1, linktest::FailAll());  // the first command: six bad tries, the door's loop ends
    run.closed = p.SendBlock({0});
  });
  bool ok = true;
  EXPECT_EQ(Activate(&ok), -1);
  ASSERT_TRUE(peer->Join()) << peer->error;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(game.posy, 9) << "play ended after the first turn";
  EXPECT_GE(script.size(), 1u);
  EXPECT_NE(ConsoleLog().find("The BBS did not take the game's report; the game ends."), std::string::npos);
}

TEST_P(termgame, AWonGameShowsTheStandingsOfTheClosingBlocks) {
  slistrec sl;
  sl.ranklist[0].name.set("JO AN");
  sl.ranklist[0].score = 950;
  sl.ranklist[1].name.set("OTHER ONE");
  sl.ranklist[1].score = 7;
  sl.topten[0].name.set("JO AN");
  sl.topten[0].score = 950;
  sl.winners[0].set("JO AN");
  sl.numwinners = 1;
  bytes standings(SLIST_SIZE);
  StoreSlist(sl, standings.data());
  script = {'q'};
  Door(PlainGame(), 1, standings);
  // The four keys for the win and the three standings screens, after game mode.
  pc::IdleAddPoller([] {
    if (session.active && !session.ingame && session.won && pc::crt.keys.empty()) pc::CrtPushKey(' ');
    return false;
  });
  bool ok = false;
  EXPECT_EQ(Activate(&ok), -1);
  ASSERT_TRUE(peer->Join()) << peer->error;
  EXPECT_TRUE(ok);
  EXPECT_TRUE(session.won);
  const std::string log = ConsoleLog();
  for (const char* want : {"This game has been WON!", "Rankings for this game:", "Winner(s) of the last game:",
                           "Top Ten Winners", "1       JO AN                        950"})
    EXPECT_NE(log.find(want), std::string::npos) << want;
}

TEST_P(termgame, MissingGraphicsFilesLeaveTheGameWithAQuit) {
  std::filesystem::remove("SVGA256.BGI");
  Door(PlainGame());
  bool ok = false;
  EXPECT_EQ(Activate(&ok), -1);
  ASSERT_TRUE(peer->Join()) << peer->error;
  ASSERT_EQ(run.commands.size(), 1u);
  EXPECT_EQ(run.commands[0].code, CMD_QUIT);
  EXPECT_NE(ConsoleLog().find("SVGA256.BGI or a sprite file (.BIT) is missing"), std::string::npos);
}

TEST_P(termgame, EscWhileTheDoorIsQuietEndsTheExchangeAndOtherKeysStay) {
  peer->Run([](termpeer& p) { DoorAnswer(p); });  // then nothing
  pc::CrtPushKey('a');
  pc::CrtPushKey(0, 0x4B);
  pc::CrtPushKey(27);
  pc::CrtPushKey('b');
  bool ok = true;
  EXPECT_EQ(Activate(&ok), -1);
  ASSERT_TRUE(peer->Join());
  EXPECT_FALSE(ok);
  EXPECT_EQ(pc::crt.keys, (std::deque<uint8_t>{'a', 0, 0x4B, 'b'}));
  EXPECT_NE(ConsoleLog().find(ESCAPE_TEXT), std::string::npos);
}

TEST_P(termgame, AQuietMinuteInTheMiddleOfTheMazeEndsTheExchange) {
  static std::atomic<bool> silent;
  silent = false;
  ClockRunsOnIdle(250, &silent);
  startblocks s = PlainGame();
  peer->Run([&](termpeer& p) {
    DoorAnswer(p);
    p.SendBlock(s.bbstag);
    p.SendBlock(s.usertag);
    p.SendBlock(s.status);
    p.RecvBlock(1);
    p.SendBlock(bytes(s.maze.begin(), s.maze.begin() + 150));
    p.Send({1, 2, 3});  // column 2 cut short, then silence
    silent = true;
  });
  bool ok = true;
  EXPECT_EQ(Activate(&ok), -1);
  ASSERT_TRUE(peer->Join());
  EXPECT_FALSE(ok);
  EXPECT_NE(ConsoleLog().find(QUIET_TEXT), std::string::npos);
}

// The BBS hangs up while the caller is thinking: no key comes, yet the
// session ends at the next look at the line, with its message, the mini-map
// kept.  (Left unnoticed, the game would wait on until the granted hour ran
// out on its clock and learn of it only at the closing quit.)
TEST_P(termgame, AHangUpWhileTheCallerThinksEndsTheSessionAtOnce) {
  static termpeer* door;
  static int doorfd;
  static int64_t hungat;
  static std::atomic<bool> hung;
  hung = false;
  door = peer.get();
  doorfd = peerfd;
  hungat = -1;
  peer->Run([this](termpeer& p) {
    DoorAnswer(p);
    run.start = DoorStart(p, PlainGame());
  });
  // On the first wait of game mode the door is done: the BBS hangs up.
  pc::IdleAddPoller([] {
    if (session.ingame && hungat == -1) {
      hungat = -2;  // Join waits on the idle wait too: once only
      EXPECT_TRUE(door->Join());
      shutdown(doorfd, SHUT_RDWR);
      hungat = pc::ClockMs();
      hung = true;
    } else if (hungat >= 0 && pc::ClockMs() - hungat >= 60000 && pc::crt.keys.empty()) {
      pc::CrtPushKey('q');  // not seen after a minute: the caller quits, and the test ends
      return true;
    }
    return false;
  });
  ClockRunsOnIdle(250, &hung);  // the waits after it: no real sleeping
  EXPECT_EQ(Activate(), 0);
  ASSERT_GE(hungat, 0) << "game mode was reached";
  EXPECT_TRUE(run.start.completed);
  EXPECT_LT(pc::ClockMs() - hungat, 60000) << "the hang-up was seen within the first minute of waiting";
  EXPECT_NE(ConsoleLog().find(HANGUP_TEXT), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("TestXBBSJOANXXXX.MAP"));
  EXPECT_FALSE(pc::bgi.graphics);
}

// Alt-X and Alt-H in game mode: taken by the terminal before the game sees
// them, wherever the game waits for a key (the turn's wait, the standings'
// key after "?").  Alt-H hangs up (the door's side sees the line close) and
// the terminal stays; Alt-X leaves; either way the mini-map is saved and
// graphics are left.  Should the key reach the game instead, the caller
// quits after a minute, so that the test ends with a message.
struct gamehotkeycase {
  const char* what;
  std::vector<uint8_t> before;  // game keys typed first
  uint8_t scan;                 // then this hot key
  bool leaves;
};

TEST_P(termgame, AltXAndAltHActWhereverTheGameWaitsForAKey) {
  const gamehotkeycase cases[] = {
      {"Alt-X at the turn's wait", {}, TERM_KEY_LEAVE, true},
      {"Alt-H at the turn's wait", {}, TERM_KEY_HANGUP, false},
      {"Alt-X at the standings' key", {'?'}, TERM_KEY_LEAVE, true},
      {"Alt-H at the standings' key", {'?'}, TERM_KEY_HANGUP, false},
  };
  for (const gamehotkeycase& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    TermModeReset();  // the hot keys, as the session has them
    static std::deque<uint8_t> keys;
    static int64_t typedat;
    static std::atomic<bool> typed;
    typed = false;
    keys.assign(c.before.begin(), c.before.end());
    keys.push_back(0);
    keys.push_back(c.scan);
    typedat = -1;
    peer->Run([this](termpeer& p) {
      DoorAnswer(p);
      run.start = DoorStart(p, PlainGame());
    });
    pc::IdleAddPoller([] {
      if (!session.ingame || !pc::crt.keys.empty()) return false;
      if (!keys.empty()) {
        const uint8_t k = keys.front();
        keys.pop_front();
        if (k == 0) {
          pc::CrtPushKey(0, keys.front());
          keys.pop_front();
          typedat = pc::ClockMs();
          typed = true;
        } else {
          pc::CrtPushKey(k);
        }
        return true;
      }
      if (typedat >= 0 && pc::ClockMs() - typedat >= 60000) {
        pc::CrtPushKey(27);  // out of the standings, if there
        pc::CrtPushKey('q');
        typedat = -1;
        return true;
      }
      return false;
    });
    ClockRunsOnIdle(250, &typed);  // once the hot key is typed: no real sleeping
    bool ok = true;
    EXPECT_EQ(Activate(&ok), -1);
    ASSERT_TRUE(peer->Join()) << peer->error;
    EXPECT_TRUE(run.start.completed);
    EXPECT_FALSE(ok);
    EXPECT_EQ(termmode.leave, c.leaves);
    EXPECT_EQ(termmode.hungup, !c.leaves);
    EXPECT_LT(pc::ClockMs() - typedat, 60000) << "the hot key acted at once";
    EXPECT_TRUE(std::filesystem::exists("TestXBBSJOANXXXX.MAP")) << "the mini-map is saved";
    EXPECT_FALSE(pc::bgi.graphics);
    EXPECT_FALSE(session.ingame);
    EXPECT_NE(ConsoleLog().find(c.leaves ? LEAVE_TEXT : HUNGUP_TEXT), std::string::npos);
    // The door's end: the line closed by the hang-up, still up after Alt-X
    // (the terminal hangs up as it leaves).
    char b;
    pollfd pf{peerfd, POLLIN, 0};
    const bool closed = poll(&pf, 1, 0) == 1 && recv(peerfd, &b, 1, MSG_DONTWAIT) == 0;
    EXPECT_EQ(closed, !c.leaves);
    HotKeysReset();
    termmode = termmoderec{};
  }
}

// The terminal's window closed in the middle of the game: SIGHUP ends the
// terminal at once, the mini-map saved.
TEST_P(termgame, SighupInGameModeEndsTheTerminalWithTheMapSaved) {
  peer->Run([this](termpeer& p) {
    DoorAnswer(p);
    run.start = DoorStart(p, PlainGame());
  });
  pc::stopsignals.hangup = pc::STOP_TERMINATE;  // as the terminal has it
  pc::StopSignalsInstall();
  static bool raised;
  raised = false;
  pc::IdleAddPoller([] {
    if (session.ingame && !raised) {
      raised = true;
      raise(SIGHUP);
    }
    return false;
  });
  qbxtest::watchdog dog(20);
  EXPECT_EQ(Activate(), 0);
  pc::StopSignalsRemove();
  pc::stopsignals = pc::stopsignalsrec{};
  ASSERT_FALSE(dog.fired) << "the signal did not end game mode within 20 s";
  ASSERT_TRUE(peer->Join()) << peer->error;
  EXPECT_TRUE(raised);
  EXPECT_TRUE(std::filesystem::exists("TestXBBSJOANXXXX.MAP"));
  EXPECT_FALSE(pc::bgi.graphics);
  EXPECT_NE(ConsoleLog().find(TERMINATE_TEXT), std::string::npos);
}

TERM_TEST_DRIVERS(termgame);

}  // namespace
}  // namespace termtest

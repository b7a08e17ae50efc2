// The remote start sequence against the scripted terminal.
#include "visit/remotestart.h"

#include <gtest/gtest.h>

#include "door/doorrec.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "visit/remoteloop.h"
#include "linkfixture.h"
#include "pc/clock.h"

namespace linktest {
namespace {

// Fills the game with recognisable values: cell (x, y) holds x + y, cheese
// entry i lies at (i % 175 + 1, i % 150 + 1), and so on.
void FillGame() {
  // Both loops count from 1. The sum goes past 255 in the far corner and wraps: cell (175, 150)
  // holds 325 - 256 = 69, and the checks build their expected bytes with the same cast.
  for (int x = 1; x <= MAZE_W; x++)
    for (int y = 1; y <= MAZE_H; y++) SetCell(game.mapgrid.data(), x, y, static_cast<uint8_t>(x + y));
  for (int i = 0; i < NUM_CHEESE; i++)
    game.cheeselist[i] = Cheezrec{static_cast<uint8_t>(i % 175 + 1), static_cast<uint8_t>(i % 150 + 1),
                                  static_cast<uint8_t>(i % 2)};
  // The slots all have the same name, so the stored count tells them apart: slot index 1 holds 3.
  // The caller is set only in game.player, not in the roster.
  for (int s = 0; s < NUM_SLOTS; s++) {
    game.roster.slots[s].name.set("NOPLAYER");
    game.roster.slots[s].stored = static_cast<uint16_t>(s * 3);
  }
  game.roster.numslots = 3;
  game.slist.topten[0].name.set("Top Mouse");
  game.slist.topten[0].score = 777;
  game.slist.numwinners = 1;
  game.player.x = 17;
  game.player.y = 23;
  game.player.homex = 100;
  game.player.homey = 101;
  game.player.stored = 260;
  game.player.name.set("JO AN");
  game.myslot = 3;
  game.newplayer = false;
  game.callername = "JO AN";
  // The user tag is made from these two run together, JOAN, and not from callername, whose space
  // would turn into an X.
  door.firstname = "JO";
  door.lastname = "AN";
  door.bbsname = "The Not-Yet-Named bbs";
}

bytes Text(const std::string& s) { return bytes(s.begin(), s.end()); }

// What the terminal received of the start sequence.
struct startlog {
  bytes bbstag, usertag, status, timeleft, player, roster, slist;
  std::vector<bytes> columns, cheese;
  bool allsums = true;
};

// As it stands a plan asks for the maze, lets every block through and quits. The blocks are
// counted from 1, so 0 in failcolumn or failcheese matches none.
struct startplan {
  uint8_t answer = 5;
  faults answerfaults;
  int failcolumn = 0;     // 1..175: this maze block fails every try
  int failcheese = 0;     // 1..10
  bool failroster = false, failslist = false, failtime = false, failplayer = false;
  bool quit = true;       // after the player record, send the quit command
};

// Plays the terminal's side of the start sequence; stops where the door
// should stop after a failure.
void PlayStart(termpeer& p, startlog& log, const startplan& plan) {
  // Receives one block of n bytes, refusing every try if fail is set. allsums can only go from
  // true to false, so one bad checksum in any try of the whole run is remembered.
  auto take = [&](size_t n, bool fail) {
    rxblock b = p.RecvBlock(n, fail ? FailAll() : faults{});
    for (bool ok : b.sumok) log.allsums = log.allsums && ok;
    return b.data;
  };
  log.bbstag = take(8, false);
  log.usertag = take(8, false);
  log.status = take(2, false);
  p.SendBlock({plan.answer}, plan.answerfaults);
  // 5 asks for the maze and 10 goes without it; after anything else the door sends no more of the
  // sequence.
  if (plan.answer != 5 && plan.answer != 10) return;
  if (plan.answer == 5) {
    for (int i = 1; i <= MAZE_W; i++) {
      log.columns.push_back(take(MAZE_H, i == plan.failcolumn));
      if (i == plan.failcolumn) return;
    }
  }
  for (int k = 1; k <= 10; k++) {
    log.cheese.push_back(take(300, k == plan.failcheese));
    if (k == plan.failcheese) return;
  }
  log.roster = take(ROSTER_SIZE, plan.failroster);
  if (plan.failroster) return;
  // Unlike the roster, a refused list does not end the script: the door goes on to the time left
  // when the standings do not get through.
  log.slist = take(SLIST_SIZE, plan.failslist);
  log.timeleft = take(2, plan.failtime);
  if (plan.failtime) return;
  log.player = take(PLAYERREC_SIZE, plan.failplayer);
  if (plan.failplayer) return;
  // Once the player record is through, the door is in Remoteloop, and SendInfo would not return
  // without this.
  if (plan.quit) p.SendBlock({CMD_QUIT});
}

class remotestarttest : public linkfixture {};

struct tagcase {
  std::string name, tag;
};

TEST(fittag, TagsAreFileSafeAndFittedToEightCharacters) {
  // Characters such as space, dot, ? and * turn into X, and the tag is cut or filled with X to
  // eight. The five characters of the fifth name give XXXXx and three more X.
  const tagcase cases[] = {
      {"The Not-Yet-Named bbs", "TheXNot-"},
      {"JOAN", "JOANXXXX"},
      {"", "XXXXXXXX"},
      {"A.B?C:D-", "AXBXC:D-"},
      {"*/\\ x", "XXXXxXXX"},
      {"EXACTLY8", "EXACTLY8"},
      {"mixedCase", "mixedCas"},
  };
  for (const tagcase& c : cases) EXPECT_EQ(fittag(c.name), c.tag) << c.name;
}

TEST_P(remotestarttest, WholeSequenceSendsEveryBlockByteForByte) {
  FillGame();
  door.timelimit = 300;
  startlog log;
  peer->Run([&](termpeer& p) { PlayStart(p, log, {}); });
  SendInfo();
  ASSERT_TRUE(peer->Join()) << peer->error;
  EXPECT_FALSE(game.comerror);
  EXPECT_TRUE(log.allsums);
  EXPECT_EQ(log.bbstag, Text("TheXNot-"));
  EXPECT_EQ(log.usertag, Text("JOANXXXX"));
  // The first byte is 1 for a known caller; with newplayer set it is 0, as AnswerTenSkipsTheMaze
  // shows.
  EXPECT_EQ(log.status, (bytes{1, 3}));
  ASSERT_EQ(log.columns.size(), 175u);
  for (int x = 1; x <= MAZE_W; x++) {
    bytes want;
    for (int y = 1; y <= MAZE_H; y++) want.push_back(static_cast<uint8_t>(x + y));
    ASSERT_EQ(log.columns[x - 1], want) << "column " << x;
  }
  ASSERT_EQ(log.cheese.size(), 10u);
  // Entry 101 (index 100) opens block 2: x 101, y 101, present 0.
  EXPECT_EQ(log.cheese[1][0], 101);
  EXPECT_EQ(log.cheese[1][1], 101);
  EXPECT_EQ(log.cheese[1][2], 0);
  EXPECT_EQ(log.cheese[9][299], 1);  // entry 1000 is present
  ASSERT_EQ(log.roster.size(), ROSTER_SIZE);
  EXPECT_EQ(log.roster[8], 0);  // slot 1 stored 0
  // A slot takes 32 bytes with its stored count at offset 8. The roster's numslots follows at 384,
  // which is 12 * 32, low byte first.
  EXPECT_EQ(log.roster[32 + 8], 3);  // slot 2 stored 3
  EXPECT_EQ(log.roster[11], 8);  // name length of "NOPLAYER"
  EXPECT_EQ(log.roster[384], 3);
  EXPECT_EQ(log.roster[385], 0);
  ASSERT_EQ(log.slist.size(), SLIST_SIZE);
  EXPECT_EQ(log.slist[276], 9);  // topten 1 name length
  EXPECT_EQ(log.slist[276 + 21], 777 & 0xFF);
  EXPECT_EQ(log.slist[276 + 22], 777 >> 8);
  EXPECT_EQ(log.slist[758], 1);
  EXPECT_EQ(log.timeleft, (bytes{0x2C, 0x01})) << "300 minutes, low byte first";
  // Four 16-bit values for position and hole, then stored as 4 + 1 * 256 = 260, one byte carried,
  // and the name as its length and text. What follows the name is not compared.
  bytes wantplayer = {17, 0, 23, 0, 100, 0, 101, 0, 4, 1, 0, 5, 'J', 'O', ' ', 'A', 'N'};
  ASSERT_EQ(log.player.size(), PLAYERREC_SIZE);
  EXPECT_EQ(bytes(log.player.begin(), log.player.begin() + 17), wantplayer);
  EXPECT_FALSE(door.localecho);
}

TEST_P(remotestarttest, ConsoleLogOfASequenceWithMaze) {
  FillGame();
  startlog log;
  peer->Run([&](termpeer& p) { PlayStart(p, log, {}); });
  SendInfo();
  ASSERT_TRUE(peer->Join());
  std::string columns;
  for (int i = 1; i <= 175; i++) columns += std::to_string(i) + (i < 175 ? "," : "");
  std::string want =
      "Sending info to remote\r\n"
      "Sending BBSNAME:TheXNot-\r\n"
      "Sent BBS name (TheXNot-)\r\n"
      "Sending user name:JOANXXXX\r\n"
      "Sent user name\r\n"
      "Sending user/game status\r\n"
      "Waiting for remote response!\r\n"
      "Remote responed!\r\n"
      "Sending Maze to remote!\r\n"
      "Sending Column:" + columns + "\r\n"
      "Sending Cheese:..........Sending Rank file\r\n"
      "Sending High Score list\r\n"
      "Sending time left\r\n"
      "Sending player!\r\n";
  // Only the beginning is compared, since Remoteloop writes its own lines to the same log after
  // the player is sent.
  EXPECT_EQ(ConsoleLog().substr(0, want.size()), want);
}

TEST_P(remotestarttest, AnswerTenSkipsTheMaze) {
  FillGame();
  game.newplayer = true;
  door.timelimit = 0;
  pc::ClockSetManual(12, 5, 0);  // five minutes over the limit
  startlog log;
  startplan plan;
  plan.answer = 10;
  peer->Run([&](termpeer& p) { PlayStart(p, log, plan); });
  SendInfo();
  ASSERT_TRUE(peer->Join()) << peer->error;
  EXPECT_FALSE(game.comerror);
  EXPECT_EQ(log.status, (bytes{0, 3}));
  EXPECT_TRUE(log.columns.empty());
  EXPECT_EQ(log.cheese.size(), 10u);
  // -5 as a 16-bit two's complement number is 0xFFFB, sent low byte first.
  EXPECT_EQ(log.timeleft, (bytes{0xFB, 0xFF})) << "minus five minutes";
  EXPECT_EQ(log.player.size(), PLAYERREC_SIZE);
  EXPECT_NE(ConsoleLog().find("Remote responed!\r\nRemote says it has maze for this bbs!\r\nSending Cheese:"),
            std::string::npos);
}

TEST_P(remotestarttest, IllegalMazeAnswerEndsTheSequenceWithoutComError) {
  FillGame();
  startlog log;
  startplan plan;
  plan.answer = 7;
  bytes after;
  peer->Run([&](termpeer& p) {
    PlayStart(p, log, plan);
    after = p.Drain();
  });
  SendInfo();
  CloseDoorEnd();
  ASSERT_TRUE(peer->Join());
  // The block with the 7 arrived whole; only its meaning is wrong, so this does not count as a
  // line failure.
  EXPECT_FALSE(game.comerror);
  EXPECT_TRUE(after.empty()) << "nothing is sent after the illegal answer";
  std::string con = ConsoleLog();
  EXPECT_NE(con.find("Remote responed!\r\nIllegal response from remote on maze file presence!\r\n"), std::string::npos);
  EXPECT_EQ(con.find("Sending Cheese"), std::string::npos);
}

TEST_P(remotestarttest, FailedAnswerBlockStillJudgesTheByteReceived) {
  FillGame();
  startlog log;
  startplan plan;
  plan.answer = 10;
  // The terminal spoils every try, yet the door still acts on the 10 it read, so the ten cheese
  // blocks must follow.
  plan.answerfaults = FailAll();
  peer->Run([&](termpeer& p) { PlayStart(p, log, plan); });
  SendInfo();
  ASSERT_TRUE(peer->Join()) << peer->error;
  std::string con = ConsoleLog();
  EXPECT_NE(con.find("Error in readblock from remote!\r\nRemote says it has maze for this bbs!\r\n"),
            std::string::npos);
  EXPECT_EQ(log.cheese.size(), 10u);
}

TEST_P(remotestarttest, FailingColumnTwelveLeavesOneLogLine) {
  FillGame();
  startlog log;
  startplan plan;
  plan.failcolumn = 12;
  bytes after;
  peer->Run([&](termpeer& p) {
    PlayStart(p, log, plan);
    after = p.Drain();
  });
  SendInfo();
  CloseDoorEnd();
  ASSERT_TRUE(peer->Join());
  EXPECT_TRUE(game.comerror);
  EXPECT_TRUE(after.empty());
  // The number is written before the outcome of the block is known, so 12 and its comma stand
  // ahead of the error.
  EXPECT_NE(ConsoleLog().find("\r\nSending Column:1,2,3,4,5,6,7,8,9,10,11,12,Error sending column:12 to many "
                              "retries!\r\n"),
            std::string::npos);
}

struct failcase {
  const char* name;
  startplan plan;
  std::string message;  // the last console line
  bool comerror;
  bool loopentered;
};

// Changes a default plan through f, so that a table row names only the field it is about.
startplan Plan(void (*f)(startplan&)) {
  startplan p;
  f(p);
  return p;
}

TEST_P(remotestarttest, FailuresOfTheLaterBlocks) {
  // 301 is the first entry of the fourth cheese block, 3 * 100 + 1. A failed time left sets
  // comerror without a message of its own, so the log ends with the line that announced it.
  const failcase cases[] = {
      {"cheese block 4", Plan([](startplan& p) { p.failcheese = 4; }),
       "Sending Cheese:...\r\nCom Error sending Cheezrec:301\r\n", true, false},
      {"roster", Plan([](startplan& p) { p.failroster = true; }), "Sending Rank file\r\nError sending rank file!\r\n",
       true, false},
      {"time left", Plan([](startplan& p) { p.failtime = true; }), "Sending time left\r\n", true, false},
      {"player", Plan([](startplan& p) { p.failplayer = true; }), "Sending player!\r\nError sending player!\r\n", true,
       false},
      {"standings: the sequence goes on",
       Plan([](startplan& p) { p.failslist = true; }),
       "Sending High Score list\r\nError sending SLIST\r\nSending time left\r\nSending player!\r\n", false, true},
  };
  for (const failcase& c : cases) {
    // The case before has closed the door's end and may have left comerror set, so every case
    // needs a new link before the game is filled.
    Restart();
    FillGame();
    startlog log;
    bytes after;
    peer->Run([&](termpeer& p) {
      PlayStart(p, log, c.plan);
      after = p.Drain();
    });
    SendInfo();
    CloseDoorEnd();
    ASSERT_TRUE(peer->Join()) << c.name;
    EXPECT_EQ(game.comerror, c.comerror) << c.name;
    std::string con = ConsoleLog();
    bool entered = con.find("is playing Quibrix 93.") != std::string::npos;
    EXPECT_EQ(entered, c.loopentered) << c.name;
    if (!entered) {
      EXPECT_TRUE(after.empty()) << c.name;
      // What the game saves next is the caller's record as it was.
      EXPECT_EQ(game.posx, 17) << c.name;
      EXPECT_EQ(game.posy, 23) << c.name;
      EXPECT_EQ(game.stored, 260) << c.name;
      EXPECT_GE(con.size(), c.message.size());
      // min keeps the start from wrapping round on a log shorter than the message, where substr
      // would throw; the comparison then just fails.
      EXPECT_EQ(con.substr(con.size() - std::min(con.size(), c.message.size())), c.message) << c.name;
    } else {
      EXPECT_NE(con.find(c.message), std::string::npos) << c.name;
      EXPECT_EQ(log.player.size(), PLAYERREC_SIZE) << c.name;
    }
  }
}

LINK_TEST_DRIVERS(remotestarttest);

}  // namespace
}  // namespace linktest

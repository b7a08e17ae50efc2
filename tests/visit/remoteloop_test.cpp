// The remote loop against the scripted terminal.
#include "visit/remoteloop.h"

#include <gtest/gtest.h>

#include "game/gamestate.h"
#include "game/ranks.h"
#include "link/block.h"
#include "linkfixture.h"
#include "pc/crt.h"

namespace linktest {
namespace {

// Remoteloop is run against a scripted terminal that sends command blocks, and the tests then
// compare the live values, the cheese list and the console log with what was sent. SetUp fills the
// player record and the cheese list with known values, so a refused or failed command shows as a
// value that did not move. Serve starts the script and then runs the loop itself, so a script has
// to end in CMD_QUIT or in a block that fails. The closing block and the standings are tested
// without the loop.
class remotelooptest : public linkfixture {
 protected:
  void SetUp() override {
    linkfixture::SetUp();
    game.callername = "JO AN";
    game.player.name.set("JO AN");
    game.player.x = 17;
    game.player.y = 23;
    game.player.homex = 100;
    game.player.homey = 101;
    game.player.stored = 260;
    game.player.carried = 2;
    game.cheeseleft = 700;
    for (int i = 0; i < NUM_CHEESE; i++) game.cheeselist[i] = Cheezrec{5, 5, 1};
  }
  // Runs the loop against a script of command blocks.
  void Serve(std::function<void(termpeer&)> script) {
    // The script must already be running when Remoteloop starts, since the loop returns only after
    // a quit or a failure. A failed ASSERT leaves only Serve, and the calling test goes on to its
    // own checks.
    peer->Run(script);
    Remoteloop();
    ASSERT_TRUE(peer->Join()) << peer->error;
  }
};

// Builds one block of 100 equal entries of three bytes, 300 bytes in all; ten such blocks cover
// the 1000 entries of the list.
bytes CheeseBlock(uint8_t x, uint8_t y, uint8_t present) {
  bytes b;
  for (int i = 0; i < 100; i++) {
    b.push_back(x);
    b.push_back(y);
    b.push_back(present);
  }
  return b;
}

TEST_P(remotelooptest, EntryTakesTheLiveValuesFromThePlayerRecord) {
  Serve([](termpeer& p) { p.SendBlock({CMD_QUIT}); });
  EXPECT_EQ(game.posx, 17);
  EXPECT_EQ(game.posy, 23);
  EXPECT_EQ(game.stored, 260);
  EXPECT_EQ(game.carried, 2);
  EXPECT_FALSE(game.comerror);
}

TEST_P(remotelooptest, StateCommandTakesAllFiveValues) {
  Serve([](termpeer& p) {
    p.SendBlock({CMD_STATE});
    // Position, stored, carried and cheese left, the two counts low byte first: 0x2C + 0x01 * 256
    // = 300 and 0x10 + 0x02 * 256 = 528.
    p.SendBlock({12, 34, 0x2C, 0x01, 3, 0x10, 0x02});
    p.SendBlock({CMD_QUIT});
  });
  EXPECT_EQ(game.posx, 12);
  EXPECT_EQ(game.posy, 34);
  EXPECT_EQ(game.stored, 300);
  EXPECT_EQ(game.carried, 3);
  EXPECT_EQ(game.cheeseleft, 528);
  EXPECT_FALSE(game.comerror);
}

TEST_P(remotelooptest, MoveCommandSetsThePosition) {
  Serve([](termpeer& p) {
    p.SendBlock({CMD_MOVE});
    p.SendBlock({175, 150});
    p.SendBlock({CMD_QUIT});
  });
  EXPECT_EQ(game.posx, 175);
  EXPECT_EQ(game.posy, 150);
}

struct badcase {
  const char* name;
  uint8_t code;
  bytes payload;
};

TEST_P(remotelooptest, ValuesOutsideTheGameAreIgnored) {
  // Each payload has one value out of range and the rest legal, and that one value must refuse the
  // whole block: with 11 carried, the x of 10 is not taken either. 0xE9, 0x03 is 1001.
  const badcase cases[] = {
      {"move to x 0", CMD_MOVE, {0, 10}},
      {"move to x 176", CMD_MOVE, {176, 10}},
      {"move to y 151", CMD_MOVE, {10, 151}},
      {"move to y 0", CMD_MOVE, {10, 0}},
      {"state at x 200", CMD_STATE, {200, 10, 1, 0, 1, 1, 0}},
      {"state at y 255", CMD_STATE, {10, 255, 1, 0, 1, 1, 0}},
      {"state carrying 11", CMD_STATE, {10, 10, 1, 0, 11, 1, 0}},
      {"state storing 1001", CMD_STATE, {10, 10, 0xE9, 0x03, 1, 1, 0}},
      {"state leaving 65535", CMD_STATE, {10, 10, 1, 0, 1, 0xFF, 0xFF}},
  };
  for (const badcase& c : cases) {
    peer = std::make_unique<termpeer>(peerfd);
    Serve([&](termpeer& p) {
      p.SendBlock({c.code});
      p.SendBlock(c.payload);
      // The quit is understood only if the loop read the refused payload to its end, so this also
      // checks that the two sides stay in step.
      p.SendBlock({CMD_QUIT});
    });
    EXPECT_EQ(game.posx, 17) << c.name;
    EXPECT_EQ(game.posy, 23) << c.name;
    EXPECT_EQ(game.stored, 260) << c.name;
    EXPECT_EQ(game.carried, 2) << c.name;
    EXPECT_EQ(game.cheeseleft, 700) << c.name;
    EXPECT_FALSE(game.comerror) << c.name;
  }
}

TEST_P(remotelooptest, UnknownCodesAreIgnored) {
  Serve([](termpeer& p) {
    p.SendBlock({9});
    p.SendBlock({0});
    p.SendBlock({255});
    // The three codes before this carry no payload, so the loop must go straight back to reading a
    // command, or this move would be lost.
    p.SendBlock({CMD_MOVE});
    p.SendBlock({1, 2});
    p.SendBlock({CMD_QUIT});
  });
  EXPECT_EQ(game.posx, 1);
  EXPECT_EQ(game.posy, 2);
  EXPECT_FALSE(game.comerror);
}

TEST_P(remotelooptest, GiveUpFreesTheSlotAndKeepsTheHole) {
  Serve([](termpeer& p) {
    p.SendBlock({CMD_GIVEUP});
    p.SendBlock({CMD_QUIT});
  });
  EXPECT_EQ(game.player.name.str(), "NOPLAYER");
  EXPECT_EQ(game.player.x, 0);
  EXPECT_EQ(game.player.y, 0);
  EXPECT_EQ(game.player.stored, 0);
  EXPECT_EQ(game.player.carried, 0);
  EXPECT_EQ(game.player.homex, 100);
  EXPECT_EQ(game.player.homey, 101);
  EXPECT_EQ(game.carried, 0);
  EXPECT_EQ(game.stored, 0);
  EXPECT_EQ(game.posx, 17);
  EXPECT_EQ(game.posy, 23);
  EXPECT_EQ(game.cheeseleft, 700);
}

TEST_P(remotelooptest, CheeseCommandReplacesTheListBlockByBlock) {
  Serve([](termpeer& p) {
    p.SendBlock({CMD_CHEESE});
    for (int k = 1; k <= 10; k++) p.SendBlock(CheeseBlock(static_cast<uint8_t>(k), static_cast<uint8_t>(k + 1), 0));
    p.SendBlock({CMD_QUIT});
  });
  EXPECT_FALSE(game.comerror);
  for (int i = 0; i < NUM_CHEESE; i++) {
    // Integer division gives the block: index 250 is in the third one, sent with k = 3, so x is 2
    // + 1 = 3 and y is 2 + 2 = 4.
    ASSERT_EQ(game.cheeselist[i].x, i / 100 + 1) << i;
    ASSERT_EQ(game.cheeselist[i].y, i / 100 + 2) << i;
    ASSERT_EQ(game.cheeselist[i].present, 0) << i;
  }
  EXPECT_NE(ConsoleLog().find("Receiving Cheese:.........."), std::string::npos);
}

TEST_P(remotelooptest, CheeseEntriesOutsideTheMazeKeepTheirOldValues) {
  Serve([](termpeer& p) {
    p.SendBlock({CMD_CHEESE});
    bytes b = CheeseBlock(9, 9, 0);
    b[0] = 0;          // entry 1: x 0
    b[3 + 1] = 151;    // entry 2: y 151
    b[6 + 2] = 2;      // entry 3: present 2
    b[9] = 176;        // entry 4: x 176
    p.SendBlock(b);
    for (int k = 2; k <= 10; k++) p.SendBlock(CheeseBlock(9, 9, 0));
    p.SendBlock({CMD_QUIT});
  });
  // An entry is refused as a whole: the third has a legal x of 9 but keeps 5 because of its
  // present byte. Index 4 comes from the same block and is taken.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(game.cheeselist[i].x, 5) << i;
    EXPECT_EQ(game.cheeselist[i].present, 1) << i;
  }
  EXPECT_EQ(game.cheeselist[4].x, 9);
  EXPECT_EQ(game.cheeselist[4].present, 0);
}

TEST_P(remotelooptest, FailingThirdCheeseBlockKeepsTheOldEntriesAndEndsTheLoop) {
  bytes after;
  peer->Run([&](termpeer& p) {
    p.SendBlock({CMD_CHEESE});
    p.SendBlock(CheeseBlock(1, 1, 0));
    p.SendBlock(CheeseBlock(2, 2, 0));
    p.SendBlock(CheeseBlock(3, 3, 0), FailAll());
    after = p.Drain();
  });
  Remoteloop();
  // Drain reads until the line ends, so the door's end is closed before Join; the other way round
  // the script would not finish.
  CloseDoorEnd();
  ASSERT_TRUE(peer->Join());
  EXPECT_TRUE(game.comerror);
  EXPECT_TRUE(after.empty());
  for (int i = 0; i < NUM_CHEESE; i++) {
    uint8_t want = i < 100 ? 1 : i < 200 ? 2 : 5;
    ASSERT_EQ(game.cheeselist[i].x, want) << i;
  }
  std::string con = ConsoleLog();
  // Two dots for the two good blocks; 201 is the first entry of the third, 2 * 100 + 1.
  EXPECT_NE(con.find("Receiving Cheese:..\r\nCom Error receiving Cheezrec:201\r\n"), std::string::npos);
  EXPECT_EQ(con.substr(con.size() - 32), "Major comm error in Remoteloop\r\n");
}

TEST_P(remotelooptest, FailingPayloadLeavesTheValuesAndEndsTheLoop) {
  const uint8_t codes[] = {CMD_MOVE, CMD_STATE};
  for (uint8_t code : codes) {
    peer = std::make_unique<termpeer>(peerfd);
    // The first pass sets the flag, and left standing it would make the check in the second pass
    // prove nothing.
    game.comerror = false;
    Serve([&](termpeer& p) {
      p.SendBlock({code});
      // For the move, 9, 9 would be a legal position, so only the failed transfer can explain posx
      // staying 17.
      p.SendBlock(bytes(code == CMD_MOVE ? 2 : 7, 9), FailAll());
    });
    EXPECT_TRUE(game.comerror);
    EXPECT_EQ(game.posx, 17);
    EXPECT_EQ(game.carried, 2);
    std::string con = ConsoleLog();
    EXPECT_EQ(con.substr(con.size() - 32), "Major comm error in Remoteloop\r\n");
  }
}

TEST_P(remotelooptest, FailingCommandBlockEndsTheLoop) {
  Serve([](termpeer& p) { p.SendBlock({CMD_QUIT}, FailAll()); });
  EXPECT_TRUE(game.comerror);
  std::string con = ConsoleLog();
  EXPECT_EQ(con.substr(con.size() - 30), "Error reading command block!\r\n");
}

TEST_P(remotelooptest, StatusDisplayShowsTheCallerAndTheLiveValues) {
  Serve([](termpeer& p) {
    p.SendBlock({CMD_STATE});
    p.SendBlock({12, 34, 0x2C, 0x01, 3, 0x10, 0x02});
    p.SendBlock({CMD_QUIT});
  });
  EXPECT_EQ(pc::CrtRowText(1).substr(0, 45), "JO AN is playing Quibrix 93.   Time left:60 m");
  EXPECT_EQ(pc::CrtRowText(5), "Player is at: 12 34");
  EXPECT_EQ(pc::CrtRowText(6), "Cheese carried:3  Stored:300");
  EXPECT_EQ(pc::CrtRowText(7), "Cheese left in maze:528");
}

TEST_P(remotelooptest, ClosingBlockSaysWhetherTheGameWasWon) {
  for (bool won : {false, true}) {
    peer = std::make_unique<termpeer>(peerfd);
    rxblock got;
    peer->Run([&](termpeer& p) { got = p.RecvBlock(1); });
    EXPECT_TRUE(SendClosing(won));
    ASSERT_TRUE(peer->Join());
    EXPECT_EQ(got.data, bytes{static_cast<uint8_t>(won ? 1 : 0)});
  }
  peer = std::make_unique<termpeer>(peerfd);
  peer->Run([&](termpeer& p) { p.RecvBlock(1, FailAll()); });
  EXPECT_FALSE(SendClosing(false));
  ASSERT_TRUE(peer->Join());
}

TEST_P(remotelooptest, WonGameSendsTheStandingsAfterTheClosingBlock) {
  game.gamewon = true;
  game.slist.winners[0].set("JO AN");
  game.slist.numwinners = 1;
  game.slist.topten[9].score = 0x1234;
  rxblock closing, standings;
  peer->Run([&](termpeer& p) {
    closing = p.RecvBlock(1);
    standings = p.RecvBlock(SLIST_SIZE);
  });
  EXPECT_TRUE(SendClosing(true));
  sendslist();
  ASSERT_TRUE(peer->Join());
  EXPECT_FALSE(game.comerror);
  EXPECT_EQ(closing.data, bytes{1});
  ASSERT_EQ(standings.data.size(), SLIST_SIZE);
  // The ten entries of 23 bytes that start at 276 end just before 506, where the winners begin
  // with a length byte and then the text.
  EXPECT_EQ(standings.data[506], 5);  // winners entry 1: "JO AN"
  EXPECT_EQ(standings.data[507], 'J');
  EXPECT_EQ(standings.data[276 + 9 * 23 + 21], 0x34);  // topten 10 score, low byte first
  EXPECT_EQ(standings.data[276 + 9 * 23 + 22], 0x12);
  EXPECT_EQ(standings.data[758], 1);
}

LINK_TEST_DRIVERS(remotelooptest);

}  // namespace
}  // namespace linktest

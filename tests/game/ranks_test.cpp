/*
 * Checks how stored cheese becomes standings: sortranks() orders the slots into ranklist,
 * checkwin() decides whether the game is won and updates the winners and the top ten, and
 * showranks() prints all three lists. The first two are checked by filling the global game record,
 * making one call and comparing the record afterwards. The screens are compared byte for byte with
 * the console log, together with the order in which graphics is left, keys are awaited and
 * graphics returns.
 */
#include "game/ranks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "game/gamefiles.h"
#include "gametest.h"

namespace {

using gametest::GameTest;

// Slots are numbered from 1 here, as game.myslot is, while the array starts at 0. numslots is not
// touched, so each test sets it to say how many slots count.
void slot(int i, const std::string& name, uint16_t stored) {
  game.roster.slots[i - 1].name.set(name);
  game.roster.slots[i - 1].stored = stored;
}

void freeall() {
  for (int i = 1; i <= 12; i++) slot(i, "NOPLAYER", 0);
}

class SortRanks : public GameTest {};

// Slots 1 to 6 are sorted: D leads with 65535, which a signed comparison would take as -1 and put
// last. B and E tie at 9, A and C at 5, and each pair keeps its slot order.
TEST_F(SortRanks, HighestFirstWithTiesInSlotOrderAndFreeSlotsBehind) {
  freeall();
  slot(1, "A", 5);
  slot(2, "B", 9);
  slot(3, "C", 5);
  slot(4, "D", 0xFFFF);  // unsigned: the largest total
  slot(5, "E", 9);
  slot(7, "G", 50);  // above numslots: stays behind in slot order
  game.roster.numslots = 6;
  sortranks();
  const char* want[12] = {"D", "B",        "E",        "A",        "C",        "NOPLAYER",
                          "G", "NOPLAYER", "NOPLAYER", "NOPLAYER", "NOPLAYER", "NOPLAYER"};
  const uint16_t score[12] = {0xFFFF, 9, 9, 5, 5, 0, 50, 0, 0, 0, 0, 0};
  for (int p = 0; p < 12; p++) {
    EXPECT_EQ(game.slist.ranklist[p].name.str(), want[p]) << p;
    EXPECT_EQ(game.slist.ranklist[p].score, score[p]) << p;
  }
}

// B has more than A but lies outside the single slot in use, so it must not move ahead.
TEST_F(SortRanks, OneOrNoSlotLeavesSlotOrder) {
  freeall();
  slot(1, "A", 1);
  slot(2, "B", 9);
  game.roster.numslots = 1;
  sortranks();
  EXPECT_EQ(game.slist.ranklist[0].name.str(), "A");
  EXPECT_EQ(game.slist.ranklist[1].name.str(), "B");
}

class CheckWin : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    freeall();
    for (int j = 0; j < 10; j++) {
      game.slist.topten[j].name.set("T" + std::to_string(j + 1));
      game.slist.topten[j].score = uint16_t(100 - j * 10);  // 100, 90, ... 10
    }
    // Old names and a count of 7 make it visible which entries checkwin() writes and which it
    // leaves alone.
    for (int j = 0; j < 12; j++) game.slist.winners[j].set("OLD" + std::to_string(j + 1));
    game.slist.numwinners = 7;
    // One below the limit: the game counts as won with fewer than 100 pieces left.
    game.cheeseleft = 99;
  }
};

TEST_F(CheckWin, NotWonWithAHundredPiecesLeft) {
  game.cheeseleft = 100;
  slot(1, "A", 500);
  game.roster.numslots = 1;
  // Starts out true to show that checkwin() clears the flag and does not merely leave it unset.
  // A's 500 would head the top ten if the totals were entered anyway.
  game.gamewon = true;
  checkwin();
  EXPECT_FALSE(game.gamewon);
  EXPECT_EQ(game.slist.numwinners, 7);
  EXPECT_EQ(game.slist.topten[0].name.str(), "T1");
}

// The highest total is 55, held by slots 2 and 4. Both go in behind T5 with 60 and ahead of T6
// with 50, which pushes T9 and T10 off the end.
TEST_F(CheckWin, TiedPlayersBothWinAndEnterTheTopTenLowerSlotFirst) {
  slot(1, "A", 20);
  slot(2, "B", 55);
  slot(3, "NOPLAYER", 0);
  slot(4, "D", 55);
  game.roster.numslots = 4;
  checkwin();
  EXPECT_TRUE(game.gamewon);
  EXPECT_EQ(game.slist.numwinners, 2);
  EXPECT_EQ(game.slist.winners[0].str(), "B");
  EXPECT_EQ(game.slist.winners[1].str(), "D");
  EXPECT_EQ(game.slist.winners[2].str(), "OLD3");  // not shown, kept
  const char* want[10] = {"T1", "T2", "T3", "T4", "T5", "B", "D", "T6", "T7", "T8"};
  for (int j = 0; j < 10; j++) EXPECT_EQ(game.slist.topten[j].name.str(), want[j]) << j;
  EXPECT_EQ(game.slist.topten[5].score, 55);
  EXPECT_EQ(game.slist.topten[6].score, 55);
  EXPECT_EQ(game.slist.topten[7].score, 50);
}

// The highest total is 0, and all three slots in use equal it, free ones included. Entering the
// top ten takes more than an entry's score, and 0 does not beat the 0 in last place.
TEST_F(CheckWin, WonWithNothingStoredEveryTakenOrFreeSlotWinsAndNobodyEntersTheTopTen) {
  game.slist.topten[9].score = 0;
  slot(2, "B", 0);
  game.roster.numslots = 3;
  checkwin();
  EXPECT_EQ(game.slist.numwinners, 3);
  EXPECT_EQ(game.slist.winners[0].str(), "NOPLAYER");
  EXPECT_EQ(game.slist.winners[1].str(), "B");
  EXPECT_EQ(game.slist.winners[2].str(), "NOPLAYER");
  EXPECT_EQ(game.slist.topten[9].name.str(), "T10");
}

// A tie with the last entry is not enough to get in, yet A still wins the game: the two lists are
// decided separately.
TEST_F(CheckWin, ATopTenFullOfEqualTotalsStaysUnchanged) {
  for (auto& r : game.slist.topten) r.score = 40;
  slot(1, "A", 40);
  game.roster.numslots = 1;
  checkwin();
  for (int j = 0; j < 10; j++) EXPECT_EQ(game.slist.topten[j].name.str(), "T" + std::to_string(j + 1));
  EXPECT_EQ(game.slist.numwinners, 1);
  EXPECT_EQ(game.slist.winners[0].str(), "A");
}

// The win depends on the cheese alone, so gamewon is set even with nobody to name, and the old
// count of 7 drops to 0.
TEST_F(CheckWin, NoSlotsGivesNoWinners) {
  game.roster.numslots = 0;
  checkwin();
  EXPECT_TRUE(game.gamewon);
  EXPECT_EQ(game.slist.numwinners, 0);
}

// The standings screens, read from the console log; a key is typed at each
// wait, and the log up to that point is kept.
class ShowRanks : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    logfd_ = ::open("console.log", O_CREAT | O_RDWR | O_TRUNC, 0600);
    pc::crt.logfd = logfd_;
    lscreen.leavegraphics = [] { events().push_back("leave"); };
    lscreen.returngraphics = [] { events().push_back("return"); };
    events().clear();
    // Each wait is recorded with the size of the log at that moment, which shows exactly what had
    // been printed before the key was asked for.
    pc::IdleAddPoller([] {
      if (!pc::crt.keys.empty()) return true;
      events().push_back("key@" + std::to_string(Log().size()));
      pc::CrtPushKey(0, 0x3B);  // an extended key: both codes are read
      return true;
    });
  }
  void TearDown() override {
    // The console lets go of the descriptor before it is closed, so later output cannot go to a
    // closed or reused one.
    pc::crt.logfd = -1;
    ::close(logfd_);
    GameTest::TearDown();
  }
  // Static because the hooks and the poller capture nothing. The list therefore outlives a test,
  // and SetUp has to clear it.
  static std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
  }
  static std::string Log() {
    auto b = gametest::ReadBytes("console.log");
    return std::string(b.begin(), b.end());
  }
  int logfd_ = -1;
};

// Every line gets a CR LF, the last one included, so expected screens can be joined with + and
// their sizes added up.
std::string lines(std::initializer_list<std::string> l) {
  std::string s;
  for (const auto& x : l) s += x + "\r\n";
  return s;
}

TEST_F(ShowRanks, ThreeScreensWithTheirExactLinesAndAKeyAfterEach) {
  freeall();
  const char* names[12] = {"ALICE", "NOPLAYER", "BOB", "CAROL", "DAN", "EVE",
                           "FAY",   "GUS",      "HAL", "IVY",   "JO",  "KIM"};
  // Totals run from 12 down to 1 in slot order. The free slot 2 sorts second with 11 but is not
  // printed, and the numbering closes the gap: BOB with 10 is shown as rank 2, and KIM ends the
  // list as 11.
  for (int i = 0; i < 12; i++) slot(i + 1, names[i], uint16_t(12 - i));
  game.roster.numslots = 12;
  sortranks();
  game.slist.winners[0].set("Nobody");
  // Lies beyond numwinners, so it must not appear on the second screen.
  game.slist.winners[1].set("HIDDEN");
  game.slist.numwinners = 1;
  for (int j = 0; j < 10; j++) {
    game.slist.topten[j].name.set(j == 0 ? "CHAMP" : "                  ");
    game.slist.topten[j].score = j == 0 ? 321 : 0;
  }
  showranks();
  const std::string head = "Rank   Name                          Cheese Stored";
  const std::string s1 = lines({"Rankings for this game:",
                                "",
                                head,
                                "1       ALICE                        12",
                                "2       BOB                          10",
                                "3       CAROL                        9",
                                "4       DAN                          8",
                                "5       EVE                          7",
                                "6       FAY                          6",
                                "7       GUS                          5",
                                "8       HAL                          4",
                                "9       IVY                          3",
                                "10      JO                           2",
                                "11      KIM                          1",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "Press a key to see the winner(s) of the last game"});
  const std::string s2 = lines({"Winner(s) of the last game:", "", "Nobody", "", "", "", "", "",
                                "Press a key to see the Top Ten winners list"});
  std::string s3 = lines({"Top Ten Winners", "", head, "1       CHAMP                        321"});
  // These lines are built with rankline() itself, so they prove only that blank entries are
  // printed too. The literal at the end of the test pins down their layout.
  for (int p = 2; p <= 10; p++) s3 += rankline(p, std::string(18, ' '), 0) + "\r\n";
  s3 += lines({"", "", "", "", "", "Press any key"});
  EXPECT_EQ(Log(), s1 + s2 + s3);
  const std::vector<std::string> want = {
      "leave", "key@" + std::to_string(s1.size()), "key@" + std::to_string(s1.size() + s2.size()),
      "key@" + std::to_string(s1.size() + s2.size() + s3.size()), "return"};
  EXPECT_EQ(events(), want);
  // A screen that read only the first code of the extended key would leave the second one here or
  // let it answer the next wait.
  EXPECT_TRUE(pc::crt.keys.empty());
  EXPECT_EQ(rankline(2, std::string(18, ' '), 0), "2                                    0");
}

// The same five blank lines follow the heading as after a full ranking, so the screen is not
// padded to a fixed height. The 120 characters compared reach into the prompt.
TEST_F(ShowRanks, WithNoSlotsTheFirstScreenHasOnlyItsHeadings) {
  game.roster.numslots = 0;
  game.slist.numwinners = 0;
  showranks();
  const std::string log = Log();
  EXPECT_EQ(log.substr(0, 120),
            lines({"Rankings for this game:", "", "Rank   Name                          Cheese Stored", "",
                   "", "", "", "", "Press a key to see the winner(s) of the last game"})
                .substr(0, 120));
}

// The rank starts in column 0, the name in column 8 and the score in column 37, left-aligned, so 0
// and 65535 begin at the same place. A name of 20 characters is printed whole.
TEST(RankLine, RankNameAndScoreColumnsAreFixed) {
  const std::string l = rankline(12, "ABCDEFGHIJKLMNOPQRST", 65535);
  EXPECT_EQ(l.substr(0, 2), "12");
  EXPECT_EQ(l.substr(8, 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(l.substr(37), "65535");
  EXPECT_EQ(rankline(1, "A", 0).find('A'), 8u);
  EXPECT_EQ(rankline(1, "A", 0).substr(37), "0");
}

}  // namespace

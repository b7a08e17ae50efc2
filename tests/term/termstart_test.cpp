// The terminal's side of the terminal check and of the start sequence
// against a scripted door.
#include "term/termstart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/gamestate.h"
#include "link/block.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "term/session.h"
#include "term/termfiles.h"
#include "termfixture.h"

namespace termtest {
namespace {

// Each test has two sides running at once: the peer plays the door, while the test body calls the
// terminal's own functions at the near end. What the door saw is judged only after Join, when its
// script has ended.
class termstart : public termfixture {
 protected:
  // Runs the terminal's start sequence against the door's.
  bool Take(const startblocks& s, const std::map<int, faults>& f = {}) {
    // The door has to be running before TermTakeStart, which works through the blocks the door
    // sends. The faults map is keyed by block number, and a block without an entry goes through
    // undisturbed.
    peer->Run([&](termpeer& p) { door = DoorStart(p, s, f); });
    bool ok = TermTakeStart();
    EXPECT_TRUE(peer->Join()) << peer->error;
    return ok;
  }
  // Filled in by the peer's script, so it holds a result only after Join. Tests that take the
  // start sequence several times overwrite it each time.
  doorstart door;
};

// The text ends in 1020, which is also how the code 10205039 begins, so a half match must not keep
// the terminal from finding the full code after it.
TEST_P(termstart, GreetingGoesOutAndTheAnswerCodeIsFoundBehindOtherText) {
  std::string greeting;
  peer->Run([&](termpeer& p) { greeting = DoorAnswer(p, "\r\n               Please activate QBX-TERM NOW, or press [ESC]!\r\n1020"); });
  EXPECT_TRUE(TermGreet());
  ASSERT_TRUE(peer->Join());
  EXPECT_EQ(greeting, "93050201");
}

TEST_P(termstart, TheGreetingAsksForTheFramingChosenAndTheBlocksFollowInIt) {
  // The last digit of the greeting carries the choice of framing: 2 asks for text framing, 1 for
  // the other. The digits before it are the same in both cases.
  struct {
    bool text;
    const char* greeting;
  } cases[] = {{true, "93050202"}, {false, "93050201"}};
  for (const auto& c : cases) {
    Restart();
    session.textframing = c.text;
    startblocks s = PlainGame();
    s.maze[CellIndex(40, 41)] = 0x0F;
    std::string greeting;
    std::map<int, faults> f;
    // Damaged tries in both framings show that the repeat works in each. Block 1 is good on its
    // second try, and BLK_MAZE1 + 9, the tenth maze column, on its third.
    f[1] = linktest::BadSumTries({1});
    f[BLK_MAZE1 + 9] = linktest::BadSumTries({1, 2});
    peer->Run([&](termpeer& p) {
      greeting = DoorAnswer(p, "\r\nPlease activate QBX-TERM NOW, or press [ESC]!\r\n");
      door = DoorStart(p, s, f);
    });
    ASSERT_TRUE(TermGreet()) << c.greeting;
    // The framing must be in force as soon as the greeting is done, because the very first block
    // of the start sequence already arrives in it.
    EXPECT_EQ(blocklink.textframing, c.text) << c.greeting;
    EXPECT_TRUE(TermTakeStart()) << c.greeting;
    ASSERT_TRUE(peer->Join()) << peer->error;
    EXPECT_EQ(greeting, c.greeting);
    EXPECT_TRUE(door.completed) << c.greeting;
    EXPECT_EQ(session.bbstag, "TestXBBS") << c.greeting;
    EXPECT_TRUE(std::equal(s.maze.begin(), s.maze.end(), session.mazebuf.begin())) << c.greeting;
    EXPECT_EQ(game.cheeselist[1].x, 30) << c.greeting;
    EXPECT_EQ(game.player.name.str(), "JO AN") << c.greeting;
  }
}

TEST_P(termstart, WithoutTheAnswerCodeAndItsBlankAQuietMinuteEndsTheWait) {
  // Each reply misses in its own way: the right code twice but a line end where the blank belongs,
  // a blank after a code with a wrong last digit, nothing at all, and the prompt alone.
  const char* const replies[] = {"1020503910205039\r\n", "10205038 ", "", "Please activate QBX-TERM NOW"};
  ClockRunsOnIdle(5000);
  for (const char* reply : replies) {
    // This hook is what ends the wait: it throws once the clock is QUIET_MS past since. With the
    // clock run on by idling, the quiet minute passes without a real one being slept.
    blocklink.waitpass = [](int64_t since) {
      if (pc::ClockMs() - since >= QUIET_MS) throw termabort{QUIET_TEXT};
    };
    peer = std::make_unique<termpeer>(peerfd);
    peer->Run([&](termpeer& p) {
      // The door reads up to the greeting's carriage return before it replies, so the reply cannot
      // arrive ahead of the greeting it answers.
      for (;;)
        if (p.Get() == 13) break;
      p.SendText(reply);
    });
    // Stays null if TermGreet returns instead of throwing, so a reply wrongly taken as the answer
    // fails the comparison below.
    const char* why = nullptr;
    try {
      TermGreet();
    } catch (const termabort& a) {
      why = a.why;
    }
    ASSERT_TRUE(peer->Join());
    EXPECT_EQ(why, QUIET_TEXT) << reply;
  }
}

TEST_P(termstart, TheWholeSequenceFillsTheGameAndCachesTheMaze) {
  startblocks s = PlainGame();
  s.maze[CellIndex(40, 41)] = 0x0F;
  ASSERT_TRUE(Take(s));
  EXPECT_TRUE(door.completed);
  EXPECT_EQ(door.answer, 5);
  EXPECT_EQ(session.bbstag, "TestXBBS");
  EXPECT_EQ(session.usertag, "JOANXXXX");
  EXPECT_TRUE(session.hadplayer);
  EXPECT_EQ(game.myslot, 2);
  EXPECT_TRUE(std::equal(s.maze.begin(), s.maze.end(), session.mazebuf.begin()));
  EXPECT_EQ(game.cheeselist[0].x, 11);
  EXPECT_EQ(game.cheeselist[0].present, 1);
  EXPECT_EQ(game.cheeseleft, 2);
  EXPECT_EQ(game.roster.numslots, 2);
  EXPECT_EQ(game.roster.slots[0].name.str(), "OTHER ONE");
  EXPECT_EQ(game.slist.winners[0].str(), "Nobody");
  EXPECT_EQ(session.minutes, 60);
  EXPECT_EQ(TermMinutesLeft(), 60);
  // Three minutes and one millisecond, 180001 ms, take 60 down to 57: the fourth minute has begun
  // but does not count yet.
  pc::ClockAdvance(60000 * 3 + 1);
  EXPECT_EQ(TermMinutesLeft(), 57) << "the minutes run down on the terminal's own clock";
  EXPECT_EQ(game.player.homex, 12);
  EXPECT_EQ(game.player.stored, 3);
  EXPECT_EQ(game.player.name.str(), "JO AN");
  std::string cached;
  ASSERT_EQ(pc::DosReadFile("TestXBBS.MAZ", cached, 30000), 0);
  EXPECT_TRUE(std::equal(s.maze.begin(), s.maze.end(), cached.begin()));
  EXPECT_EQ(cached.size(), GRID_BYTES);
}

// The maze's cache is the terminal's own file: one that cannot be written
// costs only the cache (the game goes on), and a link in its place never
// lets the terminal write the file the link points at.
TEST_P(termstart, AMazeCacheThatCannotBeWrittenCostsOnlyTheCacheAndNoLinkIsFollowed) {
  struct faultcase {
    const char* name;
    void (*make)();
  } cases[] = {
      {"a directory in its place", [] { std::filesystem::create_directory("TestXBBS.MAZ"); }},
      {"a link to a file outside", [] { std::filesystem::create_symlink("../victim.txt", "TestXBBS.MAZ"); }},
      {"a dangling link", [] { std::filesystem::create_symlink("../made-by-the-link.txt", "TestXBBS.MAZ"); }},
  };
  // The terminal runs in the subdirectory term, so the links lead to files one level above it.
  // Take is checked with EXPECT because an ASSERT would leave the test before the working
  // directory, which belongs to the whole process, is set back.
  for (const faultcase& c : cases) {
    Restart();
    std::ofstream("victim.txt") << "mine";
    std::filesystem::create_directory("term");
    std::filesystem::current_path("term");
    c.make();
    startblocks s = PlainGame();
    EXPECT_TRUE(Take(s)) << c.name;
    EXPECT_TRUE(door.completed) << c.name;
    std::filesystem::current_path("..");
    std::ifstream v("victim.txt");
    std::string victim((std::istreambuf_iterator<char>(v)), std::istreambuf_iterator<char>());
    EXPECT_EQ(victim, "mine") << c.name;
    EXPECT_FALSE(std::filesystem::exists("made-by-the-link.txt")) << c.name;
    const std::string log = ConsoleLog();
    // symlink_status looks at the entry itself and does not follow a link. Two outcomes are
    // accepted: the link was replaced by a regular file and nothing is reported, or no regular
    // file is there and the log must say so. The directory case can only end the second way.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status("term/TestXBBS.MAZ")))
      EXPECT_EQ(log.find("could not be kept"), std::string::npos) << c.name << log;
    else
      EXPECT_NE(log.find("The maze could not be kept in TestXBBS.MAZ"), std::string::npos) << c.name << log;
  }
}

struct cachecase {
  const char* name;
  bool option;
  size_t filebytes;  // 0: no file
  // 10 means the maze on file is used, 5 that the door has to send it.
  int answer;
};

TEST_P(termstart, TheMazeOnFileIsUsedOnlyWithTheOptionAndOnlyWhenWhole) {
  const cachecase cases[] = {
      {"option and a whole file", true, GRID_BYTES, 10},
      {"a whole file without the option", false, GRID_BYTES, 5},
      {"the option without a file", true, 0, 5},
      {"a short file", true, GRID_BYTES - 1, 5},
      {"a long file", true, GRID_BYTES + 1, 5},
  };
  for (const cachecase& c : cases) {
    SessionReset();
    GameStateReset();
    session.mazecache = c.option;
    // A case answered with 5 leaves the maze it received in this file. Without the removal, the
    // case with the option but no file would find a whole one and answer 10.
    std::filesystem::remove("TestXBBS.MAZ");
    std::vector<uint8_t> file(c.filebytes, CELL_WALL_N | CELL_WALL_S);
    if (c.filebytes) pc::DosWriteRecord("TestXBBS.MAZ", file.data(), file.size());
    startblocks s = PlainGame();
    peer = std::make_unique<termpeer>(peerfd);
    ASSERT_TRUE(Take(s)) << c.name;
    EXPECT_EQ(door.answer, c.answer) << c.name;
    EXPECT_EQ(session.answer, c.answer) << c.name;
    // The cell shows which maze was taken: the file's filling of north and south walls after
    // answer 10, the door's own cell after 5.
    const uint8_t want = c.answer == 10 ? uint8_t(CELL_WALL_N | CELL_WALL_S) : s.maze[CellIndex(40, 40)];
    EXPECT_EQ(session.mazebuf[CellIndex(40, 40)], want) << c.name;
  }
}

TEST_P(termstart, TagsBecomeFileNamesOfLettersAndDigitsOnly) {
  startblocks s = PlainGame();
  // The tags come from the far end and become parts of file names, so dots and slashes must not
  // survive. Every byte that is not a letter or digit turns into X, one for one: ../etc, a zero
  // and 0xFF give XXXetcXX, still eight characters.
  s.bbstag = {'.', '.', '/', 'e', 't', 'c', 0, 0xFF};
  s.usertag = {'\\', 'A', 'z', '9', ':', '*', ' ', '~'};
  ASSERT_TRUE(Take(s));
  EXPECT_EQ(session.bbstag, "XXXetcXX");
  EXPECT_EQ(session.usertag, "XAz9XXXX");
  EXPECT_EQ(termmapname(session.bbstag, session.usertag), "XXXetcXXXAz9XXXX.MAP");
  EXPECT_TRUE(std::filesystem::exists("XXXetcXX.MAZ"));
}

TEST_P(termstart, ValuesOutsideTheGameAreLimited) {
  startblocks s = PlainGame();
  // No player, and slot 99, which is beyond the roster and comes out as slot 0.
  s.status = {0, 99};
  rosterrec r;
  LoadRoster(s.roster.data(), r);
  r.numslots = 300;
  r.slots[0].homex = -4;
  StoreRoster(r, s.roster.data());
  std::array<Cheezrec, NUM_CHEESE> c{};
  LoadCheese(s.cheese.data(), c);
  c[5] = Cheezrec{0, 10, 1};      // outside: x 0
  c[6] = Cheezrec{176, 10, 1};    // outside: x 176
  c[7] = Cheezrec{20, 151, 1};    // outside: y 151
  c[8] = Cheezrec{20, 20, 7};     // present counts as present
  StoreCheese(c, s.cheese.data());
  slistrec sl;
  LoadSlist(s.slist.data(), sl);
  sl.numwinners = 200;
  StoreSlist(sl, s.slist.data());
  s.time = {0xFB, 0xFF};  // -5 minutes
  playerrec me;
  LoadPlayer(s.player.data(), me);
  me.carried = 200;
  me.stored = 60000;
  me.x = 900;
  StorePlayer(me, s.player.data());
  ASSERT_TRUE(Take(s));
  EXPECT_FALSE(session.hadplayer);
  EXPECT_EQ(game.myslot, 0);
  EXPECT_EQ(game.roster.numslots, NUM_SLOTS);
  EXPECT_EQ(game.slist.numwinners, NUM_SLOTS);
  for (int i : {5, 6, 7}) EXPECT_EQ(game.cheeselist[size_t(i)].present, 0) << i;
  EXPECT_EQ(game.cheeselist[8].present, 1);
  // PlainGame brings two cheeses, entries 5 to 7 are dropped for lying outside the maze, and entry
  // 8 adds one: 2 + 1 = 3.
  EXPECT_EQ(game.cheeseleft, 3);
  EXPECT_EQ(session.minutes, 0);
  EXPECT_EQ(game.player.carried, 10);
  EXPECT_EQ(game.player.stored, 1000);
}

struct placecase {
  const char* name;
  int16_t x, y, homex, homey;
  int16_t wantx, wanty, wanthomex, wanthomey;
};

// The caller's position and home arrive limited to the maze.
TEST_P(termstart, ThePlayersPositionAndHomeAreLimitedOnArrival) {
  // Columns run from 1 to 175 and rows from 1 to 150. One bad coordinate discards the pair: 10,151
  // becomes the home 12,10, not 10,150. A home outside becomes 1,1, and it has to be settled
  // before the position, since the last case falls back on the corrected home.
  const placecase cases[] = {
      {"inside", 10, 10, 12, 10, 10, 10, 12, 10},
      {"x far out", 900, 10, 12, 10, 12, 10, 12, 10},
      {"y below the maze", 10, 151, 12, 10, 12, 10, 12, 10},
      {"negative", -1, -32768, 12, 10, 12, 10, 12, 10},
      {"corner cells", 175, 150, 1, 1, 175, 150, 1, 1},
      {"home outside too", 0, 0, 176, 5, 1, 1, 1, 1},
  };
  for (const placecase& c : cases) {
    Restart();
    startblocks s = PlainGame();
    playerrec me;
    LoadPlayer(s.player.data(), me);
    me.x = c.x;
    me.y = c.y;
    me.homex = c.homex;
    me.homey = c.homey;
    StorePlayer(me, s.player.data());
    ASSERT_TRUE(Take(s)) << c.name;
    EXPECT_EQ(game.player.x, c.wantx) << c.name;
    EXPECT_EQ(game.player.y, c.wanty) << c.name;
    EXPECT_EQ(game.player.homex, c.wanthomex) << c.name;
    EXPECT_EQ(game.player.homey, c.wanthomey) << c.name;
  }
}

struct failcase {
  const char* name;
  int block;
  bool sequencegoeson;  // the door carries on after it (the standings)
};

TEST_P(termstart, ABlockThatNeverArrivesIntactEndsTheSequenceInStepWithTheDoor) {
  const failcase cases[] = {
      {"BBS tag", 1, false},          {"user tag", 2, false},        {"status", 3, false},
      {"maze column 1", BLK_MAZE1, false}, {"maze column 175", BLK_MAZE1 + 174, false},
      {"cheese block 4", BLK_CHEESE1 + 3, false}, {"roster", BLK_ROSTER, false},
      {"standings", BLK_SLIST, true}, {"time", BLK_TIME, false},  {"player", BLK_PLAYER, false},
  };
  for (const failcase& c : cases) {
    SessionReset();
    GameStateReset();
    peer = std::make_unique<termpeer>(peerfd);
    bool closed = false;
    peer->Run([&](termpeer& p) {
      door = DoorStart(p, PlainGame(), {{c.block, linktest::FailAll()}});
      // The door's closing block follows whatever happened: the terminal is in step to take it.
      closed = p.SendBlock({0});
    });
    // The closing block is read before Join because the door is still busy sending it. Starting c1
    // at 9 proves that the 0 came from the door.
    const bool ok = TermTakeStart();
    uint8_t c1 = 9;
    EXPECT_TRUE(readblock(&c1, 1, BLOCK_RETRIES)) << c.name;
    ASSERT_TRUE(peer->Join()) << c.name;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(c1, 0) << c.name;
    EXPECT_EQ(ok, c.sequencegoeson) << c.name;
    EXPECT_EQ(door.completed, c.sequencegoeson) << c.name;
  }
  // The log still holds the messages of earlier cases. Block BLK_MAZE1 + 174 is reported as column
  // 175, as columns count from 1.
  EXPECT_NE(ConsoleLog().find("Error receiving column 175 of the maze from the BBS!"), std::string::npos);
  EXPECT_NE(ConsoleLog().find("The standings did not arrive; playing without them."), std::string::npos);
}

TEST_P(termstart, DamagedChecksumsOnEarlyTriesAreTakenOnALaterOne) {
  std::map<int, faults> f;
  for (int n : {1, 3, BLK_MAZE1 + 7, BLK_CHEESE1 + 9, BLK_ROSTER, BLK_SLIST, BLK_TIME, BLK_PLAYER})
    f[n] = linktest::BadSumTries({1, 2, 3, 4});
  f[BLK_ANSWER] = linktest::NakTries({1, 2});
  ASSERT_TRUE(Take(PlainGame(), f));
  EXPECT_TRUE(door.completed);
  EXPECT_EQ(game.player.homex, 12);
}

// The answer is the block that the terminal sends, so when no confirmation comes it cannot tell
// whether the byte arrived. Giving up here would leave the door sending a maze to nobody.
TEST_P(termstart, AfterAnUnconfirmedAnswerTheTerminalGoesOnAsTheDoorDoes) {
  // The door judges the byte of its last try, here the byte sent, and sends the maze.
  peer->Run([&](termpeer& p) { door = DoorStart(p, PlainGame(), {{BLK_ANSWER, linktest::FailAll()}}); });
  EXPECT_TRUE(TermTakeStart());
  ASSERT_TRUE(peer->Join());
  EXPECT_EQ(door.answer, 5);
  EXPECT_TRUE(door.completed);
  EXPECT_NE(ConsoleLog().find("The BBS did not confirm the answer about the maze; going on."), std::string::npos);
}

TERM_TEST_DRIVERS(termstart);

}  // namespace
}  // namespace termtest

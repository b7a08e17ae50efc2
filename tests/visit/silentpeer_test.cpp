// A terminal that stops answering never holds the node: every block exchange
// of the start sequence and of the remote loop, and the closing block, is
// over a minute after it began and then fails as a failed block does, while
// the wait for the next command lasts the caller's minutes left and one
// more.  Once the scripted terminal has sent all it will send, every wait
// moves the manual clock on without sleeping; times are taken from the first
// wait that saw the silence, so they hold to within a wait (a second).
#include <gtest/gtest.h>

#include <atomic>

#include "door/doorrec.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "linkfixture.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "visit/remoteloop.h"
#include "visit/remotestart.h"
#include "visit/visit.h"
#include "game/gamefiles.h"
#include "pc/random.h"
#include <filesystem>

namespace linktest {
namespace {

std::atomic<bool> silent{false};
int64_t silentat = -1;  // PC clock at the door's first wait after the silence

class silentpeer : public linkfixture {
 protected:
  void SetUp() override {
    linkfixture::SetUp();
    silent = false;
    silentat = -1;
    // The clock runs on in every wait only once the peer has fallen silent.
    timer = pc::IdleAddTimer([]() -> int64_t {
      if (!silent) return -1;
      if (silentat < 0) silentat = pc::ClockMs();
      return pc::ClockMs() + 1000;
    });
    // As the visit sets it before the start sequence.
    BlockQuietRule(BLOCK_QUIET_MS, true, BlockExchangeFails);
    game.callername = "JO AN";
    game.player.name.set("JO AN");
    game.player.x = 17;
    game.player.y = 23;
    game.myslot = 1;
  }
  void TearDown() override {
    pc::IdleRemoveTimer(timer);
    linkfixture::TearDown();
  }
  // The time since the silence, checked to be the bound to within a wait.
  void ExpectSilentFor(int64_t ms, const std::string& what) {
    ASSERT_GE(silentat, 0) << what;
    const int64_t took = pc::ClockMs() - silentat;
    EXPECT_GE(took, ms - 1000) << what;
    EXPECT_LE(took, ms + 1000) << what;
  }
  int timer = -1;
};

// The peer takes the start blocks up to block `last` (1 BBS tag, 2 user tag,
// 3 status, 4 its answer, 5.. maze columns), ACKing each, then falls silent:
// a block sent is left unanswered, the answer block is never sent.
void StartUntil(termpeer& p, int last) {
  const size_t sizes[] = {8, 8, 2};
  for (int n = 1; n <= 3 && n < last; n++) p.RecvBlock(sizes[n - 1]);
  if (last > 4) p.SendBlock({MAZE_WANTED});
  for (int n = 5; n < last; n++) p.RecvBlock(MAZE_H);
  silent = true;
}

struct startcase {
  int last;             // the block the peer leaves unanswered
  const char* message;  // what the door's log then says
};

TEST_P(silentpeer, ASilentTerminalEndsEachStartBlockAMinuteAfterItBegan) {
  const startcase cases[] = {
      {1, "Error sending BBS name!"},
      {4, "Error in readblock from remote!"},
      {5 + 92, "Error sending column:93 to many retries!"},
  };
  for (const startcase& c : cases) {
    Restart();
    peer->Run([&](termpeer& p) { StartUntil(p, c.last); });
    SendInfo();
    ASSERT_TRUE(peer->Join()) << peer->error;
    ExpectSilentFor(BLOCK_QUIET_MS, c.message);
    EXPECT_NE(ConsoleLog().find(c.message), std::string::npos) << c.message << "\n" << ConsoleLog();
    EXPECT_EQ(ConsoleLog().find("Major comm error"), std::string::npos) << "the loop was not entered";
    // The closing block is tried once, with the same bound.
    const int64_t from = pc::ClockMs();
    EXPECT_FALSE(SendClosing(false));
    EXPECT_GE(pc::ClockMs() - from, BLOCK_QUIET_MS) << c.message;
    EXPECT_LE(pc::ClockMs() - from, BLOCK_QUIET_MS + 1000) << c.message;
  }
}

TEST_P(silentpeer, TheWaitForTheNextCommandLastsTheMinutesLeftAndOneMore) {
  door.timelimit = 3;  // logged on at 12:00, 3 minutes
  peer->Run([](termpeer& p) {
    p.SendBlock({CMD_MOVE});
    p.SendBlock({20, 30});
    silent = true;
  });
  Remoteloop();
  ASSERT_TRUE(peer->Join()) << peer->error;
  ExpectSilentFor(4 * 60000, "a caller who thinks is not a silent peer");
  EXPECT_TRUE(game.comerror);
  EXPECT_EQ(game.posx, 20) << "the command before the silence was taken";
  EXPECT_NE(ConsoleLog().find("Error reading command block!"), std::string::npos) << ConsoleLog();
}

TEST_P(silentpeer, ACommandThatStopsAfterItsFirstByteIsAnExchangeOfAMinute) {
  struct {
    const char* name;
    bool codeblock;  // the code block goes through first
    bytes wire;      // then what the peer sends before falling silent
  } cases[] = {
      {"the code alone", false, {CMD_STATE}},
      {"the code block, then the payload's first bytes", true, {12, 34}},
  };
  for (const auto& c : cases) {
    Restart();
    peer->Run([&](termpeer& p) {
      if (c.codeblock) p.SendBlock({CMD_STATE});
      p.Send(c.wire);
      silent = true;
    });
    Remoteloop();
    ASSERT_TRUE(peer->Join()) << peer->error;
    ExpectSilentFor(BLOCK_QUIET_MS, c.name);
    EXPECT_TRUE(game.comerror) << c.name;
    EXPECT_EQ(game.posx, 17) << c.name;
  }
}

TEST_P(silentpeer, AVisitWhoseTerminalFallsSilentEndsThroughItsSaveWithinTwoMinutes) {
  BlockQuietRule(0, false, nullptr);  // the visit itself puts the rule in place
  door.firstname = "JO";
  door.lastname = "AN";
  game.callername = callername();
  pc::rnd.fixed = true;  // the new maze as --seed makes it
  pc::rnd.fixedseed = 5;
  loadroster();
  ASSERT_EQ(game.myslot, 1);
  silent = true;  // the terminal answered the greeting, then nothing more
  rungame();
  ExpectSilentFor(2 * BLOCK_QUIET_MS, "the first start block and the closing block, a minute each");
  EXPECT_TRUE(game.comerror);
  EXPECT_NE(ConsoleLog().find("Error sending BBS name!"), std::string::npos) << ConsoleLog();
  EXPECT_TRUE(std::filesystem::exists("QBXUSERS.DAT"));
  EXPECT_TRUE(std::filesystem::exists("QBXMAZE.DAT"));
  pc::rnd = pc::randrec{};
}

LINK_TEST_DRIVERS(silentpeer);

}  // namespace
}  // namespace linktest

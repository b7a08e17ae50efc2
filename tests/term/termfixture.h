// The terminal tests' set-up: a socket pair as the terminal's line to the BBS
// (--line=fd:N), the terminal's end on COM1 through the port switch with the
// chosen driver, a scripted door at the far end (the link tests' peer, which
// speaks blocks either way), the console log in a scratch directory, the PC
// clock on manual and the built sprite and driver files at hand.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "comm/portswitch.h"
#include "game/gamestate.h"
#include "support/halting.h"
#include "visit/termpeer.h"

namespace termtest {

using linktest::bytes;
using linktest::faults;
using linktest::termpeer;

// What the scripted door sends in its start sequence, block by block.
struct startblocks {
  bytes bbstag, usertag, status;
  bytes maze;  // 26,250 cell bytes, column by column
  bytes cheese, roster, slist, time, player;
};

// A plain game: an open field with border walls, cheese at (11, 10) and
// (30, 30), the caller in slot 2 at (10, 10) with the hole at (12, 10), an
// hour left.
startblocks PlainGame();

// Per block of the sequence, numbered in wire order: 1 BBS tag, 2 user tag,
// 3 status, 4 the answer (from the terminal), 5..179 maze columns, 180..189
// cheese, 190 roster, 191 standings, 192 time, 193 player.
constexpr int BLK_ANSWER = 4, BLK_MAZE1 = 5, BLK_CHEESE1 = 180, BLK_ROSTER = 190, BLK_SLIST = 191,
              BLK_TIME = 192, BLK_PLAYER = 193;

// The door's side of the terminal check: reads the greeting up to its CR
// (returned without it) and answers with the answer code and its blank; for
// the text framing's greeting the peer's blocks then go in that framing.
std::string DoorAnswer(termpeer& p, const std::string& before = "");
// The door's start sequence after the check, as the door runs it: stops
// after a failed block (but goes on after a failed standings block), sends
// the maze only for the answer 5 and stops at any answer but 5 and 10.
// faults[n] apply to block n.  Returns the answer byte, or -1 when the
// sequence ended early.
struct doorstart {
  int answer = -1;
  bool completed = false;  // every block through: the door would enter its loop
  int failedblock = 0;
};
doorstart DoorStart(termpeer& p, const startblocks& s, const std::map<int, faults>& f = {});
// One command as the door's loop reads it: the code and its payload.
struct command {
  uint8_t code = 0;
  bytes payload;
};
command DoorCommand(termpeer& p);

class termfixture : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string ConsoleLog();
  // A fresh set-up for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
  void CloseTermEnd();
  // Runs TermActivate; -1 when it returned, else the halt's exit code.
  int Activate(bool* result = nullptr);

  std::unique_ptr<qbxtest::ScratchDir> dir;
  std::unique_ptr<termpeer> peer;
  int termfd = -1, peerfd = -1;
};

std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info);
#define TERM_TEST_DRIVERS(suite) \
  INSTANTIATE_TEST_SUITE_P(Drivers, suite, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL), DriverName)

// Lets every idle wait move the PC clock on at once (a quiet line's minute
// passes without sleeping); with `from`, only once it is true (the peer sets
// it when it has sent everything it will send).
void ClockRunsOnIdle(int64_t ms, const std::atomic<bool>* from = nullptr);

}  // namespace termtest

// The end of the terminal's greeting as BBSes hand it on: a caller's telnet
// that has not agreed to binary sends CR NUL (or CR LF), and the byte after
// the CR must not be read as the answer to the first block.  The line's bytes
// arrive at set times of the PC clock, so "during the pause after the CR" is
// exact; both drivers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/portswitch.h"
#include "door/doorrec.h"
#include "door/iotest.h"
#include "link/block.h"
#include "linkfixture.h"
#include "support/scriptedline.h"
#include "support/serialline.h"
#include "visit/termcheck.h"

namespace {

using bytes = std::vector<uint8_t>;

class GreetingEnd : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    line.reset();
    qbxtest::DoorTestReset();
    door.localmode = false;
    door.comport = 1;
    line = std::make_unique<qbxtest::scriptedline>(GetParam());
    ASSERT_TRUE(portswitch.portopened);
  }
  void TearDown() override {
    line.reset();
    DoorStateReset();
  }
  std::unique_ptr<qbxtest::scriptedline> line;
};

struct endcase {
  const char* name;
  bytes greeting;  // arrives at once
  int64_t later;   // ms after the start that `tail` arrives (the CR is read at 160 ms, its pause ends at 180)
  bytes tail;
  bytes left;      // what the port still holds for the first block
};

bytes Greeting(const std::string& end) {
  std::string s = "93050201\r" + end;
  return bytes(s.begin(), s.end());
}

TEST_P(GreetingEnd, TheNulOrLineFeedAfterTheGreetingsCarriageReturnIsDropped) {
  const endcase cases[] = {
      {"CR NUL together", Greeting(std::string(1, '\0')), 0, {}, {}},
      {"CR LF together", Greeting("\n"), 0, {}, {}},
      {"NUL during the pause after the CR", Greeting(""), 170, {0}, {}},
      {"LF as the pause ends", Greeting(""), 180, {'\n'}, {}},
      {"only the one directly after the CR", Greeting(std::string(2, '\0')), 0, {}, {0}},
      {"LF NUL: the NUL stays", Greeting(std::string("\n\0", 2)), 0, {}, {0}},
      {"any other byte stays", Greeting("X"), 0, {}, {'X'}},
      {"a NUL after the pause stays", Greeting(""), 190, {0}, {0}},
  };
  for (const endcase& c : cases) {
    SetUp();
    line->Arrive(0, c.greeting);
    if (!c.tail.empty()) line->Arrive(c.later, c.tail);
    EXPECT_TRUE(TermCheck(TERM_GREETING, TERM_ANSWER)) << c.name;
    ASSERT_GE(qbxtest::PumpUntil([&] { return line->sent.size() >= 9 && line->script.empty(); }, 100), 0)
        << c.name;
    EXPECT_EQ(std::string(line->sent.begin(), line->sent.end()), "10205039 ") << c.name;
    EXPECT_EQ(qbxtest::PortReceiveN(c.left.size() + 1, 20), c.left) << c.name;
  }
}

// The sysop typing the greeting at the console: the byte that reaches the
// line in the pause after the console's CR is the caller's own and stays.
TEST_P(GreetingEnd, AGreetingFromTheConsoleLeavesTheLineAlone) {
  line->Arrive(170, {0});
  qbxtest::TypeText("93050201\r");
  EXPECT_TRUE(TermCheck(TERM_GREETING, TERM_ANSWER));
  EXPECT_FALSE(door.remotekey);
  EXPECT_EQ(qbxtest::PortReceiveN(2, 20), bytes{0});
}

INSTANTIATE_TEST_SUITE_P(Driver, GreetingEnd, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                           return i.param == PORT_FOSSIL ? "Fossil" : "BuiltIn";
                         });

}  // namespace

namespace linktest {
namespace {

// Through the first blocks, with the scripted terminal on a socket pair: a
// greeting ended by CR NUL leaves the first block's answer to the terminal.
class greetingblocks : public linkfixture {};

TEST_P(greetingblocks, AGreetingEndedByCrNulStillGivesTheStartSequenceItsAnswers) {
  const std::string ends[] = {std::string("\r\0", 2), "\r\n", "\r"};
  for (const std::string& end : ends) {
    Restart();
    rxblock first, second;
    peer->Run([&](termpeer& p) {
      p.SendText("93050201" + end);
      p.ReadUntil("10205039 ");
      first = p.RecvBlock(8);
      second = p.RecvBlock(8);
    });
    EXPECT_TRUE(TermCheck(TERM_GREETING, TERM_ANSWER));
    const uint8_t one[8] = {1, 2, 3, 4, 5, 6, 7, 8}, two[8] = {9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(sendblock(one, 8, BLOCK_RETRIES));
    EXPECT_TRUE(sendblock(two, 8, BLOCK_RETRIES));
    ASSERT_TRUE(peer->Join()) << peer->error;
    EXPECT_EQ(first.data, bytes(one, one + 8));
    EXPECT_EQ(first.answers, bytes{BLOCK_ACK});  // taken at the first try
    EXPECT_EQ(second.data, bytes(two, two + 8));
    EXPECT_EQ(second.answers, bytes{BLOCK_ACK});
  }
}

LINK_TEST_DRIVERS(greetingblocks);

}  // namespace
}  // namespace linktest

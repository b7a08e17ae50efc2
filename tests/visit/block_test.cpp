// The block protocol against the scripted terminal.
#include "link/block.h"

#include <gtest/gtest.h>

#include "linkfixture.h"
#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/signals.h"
#include "support/halting.h"
#include "support/watchdog.h"

namespace linktest {
namespace {

// Runs sendblock and readblock, the door's side of an acknowledged block transfer, against a
// scripted peer that plays the terminal. A block is its data, then a 16-bit sum, then one answer
// from the receiver; a bad answer or sum brings another try, up to six, and a block that needs the
// sixth counts as failed. The peer's script runs beside the door's call, so what it recorded is
// looked at after Join. Calls expected to halt go through ExitCodeOf, which hands back the exit
// code. The last tests swap in blocklink hooks, which can end an exchange by throwing.
class blocktest : public linkfixture {};

struct layoutcase {
  bytes data;
  uint8_t hi, lo;
};

// The sum is taken modulo 65536 and sent as two bytes: 1 + 2 + 255 = 258 goes out as 1, 2, since 1
// * 256 + 2 = 258. An empty block still carries its two zero bytes.
TEST_P(blocktest, ChecksumFollowsTheDataHighByteFirst) {
  const layoutcase cases[] = {
      {{}, 0, 0},
      {{1, 2, 255}, 1, 2},
      {bytes(300, 255), 42, 212},  // 76500 wraps to 10964
      {{0x80}, 0, 0x80},
  };
  for (const layoutcase& c : cases) {
    bytes wire;
    peer->Run([&](termpeer& p) {
      // The two extra reads take the checksum. The ACK has to wait for them, as sendblock looks
      // for its answer after the whole block.
      for (size_t i = 0; i < c.data.size() + 2; i++) wire.push_back(p.Get());
      p.Send({BLOCK_ACK});
    });
    EXPECT_TRUE(sendblock(c.data.data(), static_cast<uint16_t>(c.data.size()), 5));
    ASSERT_TRUE(peer->Join());
    bytes want = c.data;
    want.push_back(c.hi);
    want.push_back(c.lo);
    EXPECT_EQ(wire, want) << "block of " << c.data.size() << " bytes";
  }
}

struct answercase {
  const char* name;
  faults f;
  bool result;
  size_t tries;
};

TEST_P(blocktest, SendblockCountsTriesAndTakesAnyOtherAnswerAsNak) {
  faults zero;
  // Try 1 is answered with 0 and try 2 with 255; the third gets the ACK, hence three tries in the
  // table.
  zero.answer = {{1, 0}, {2, 255}};
  const answercase cases[] = {
      {"ACK at once", {}, true, 1},
      {"ACK on the fifth try", NakTries({1, 2, 3, 4}), true, 5},
      {"five NAKs, then ACK", NakTries({1, 2, 3, 4, 5}), false, 6},
      {"NAK always", FailAll(), false, 6},
      {"answers 0 and 255 are NAKs", zero, true, 3},
  };
  for (const answercase& c : cases) {
    rxblock got;
    peer = std::make_unique<termpeer>(peerfd);
    peer->Run([&](termpeer& p) { got = p.RecvBlock(4, c.f); });
    uint8_t data[4] = {9, 8, 7, 6};
    EXPECT_EQ(sendblock(data, 4, 5), c.result) << c.name;
    ASSERT_TRUE(peer->Join()) << c.name;
    EXPECT_EQ(got.answers.size(), c.tries) << c.name;
    for (bool ok : got.sumok) EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(got.data, (bytes{9, 8, 7, 6})) << c.name;
  }
}

// A seventh copy of the block would put 1, 2, 0, 3 in front of the 77.
TEST_P(blocktest, SendblockStopsAfterSixTriesWhateverTheAnswer) {
  // After a sixth NAK the door sends nothing more: the next byte the peer sees
  // is the one the test sends after the block.
  bytes after;
  peer->Run([&](termpeer& p) {
    p.RecvBlock(2, FailAll());
    after = p.Drain();
  });
  uint8_t data[2] = {1, 2};
  EXPECT_FALSE(sendblock(data, 2, 5));
  sendbyte(77);
  CloseDoorEnd();
  ASSERT_TRUE(peer->Join());
  EXPECT_EQ(after, bytes{77});
}

struct readcase {
  const char* name;
  faults f;
  bool result;
  std::vector<uint8_t> answers;
};

// The answer and the result part ways on try 6: an intact block is still answered with 6, yet
// readblock returns false.
TEST_P(blocktest, ReadblockAnswersEachTryAndFailsOnTheLastOne) {
  const readcase cases[] = {
      {"intact", {}, true, {6}},
      {"bad sums on tries 1 to 4", BadSumTries({1, 2, 3, 4}), true, {21, 21, 21, 21, 6}},
      {"bad sums on tries 1 to 5, intact on 6", BadSumTries({1, 2, 3, 4, 5}), false, {21, 21, 21, 21, 21, 6}},
      {"bad sums always", FailAll(), false, {21, 21, 21, 21, 21, 21}},
  };
  for (const readcase& c : cases) {
    peer = std::make_unique<termpeer>(peerfd);
    peer->Run([&](termpeer& p) { p.SendBlock({10, 20, 30, 255}, c.f); });
    uint8_t buf[4] = {};
    EXPECT_EQ(readblock(buf, 4, 5), c.result) << c.name;
    ASSERT_TRUE(peer->Join()) << c.name;
    EXPECT_EQ(peer->lastanswers, c.answers) << c.name;
    // Checked for the failed cases too: the faults spoil the sum and not the data, and readblock
    // leaves the received bytes in the buffer whatever it returns.
    EXPECT_EQ(bytes(buf, buf + 4), (bytes{10, 20, 30, 255})) << c.name;
  }
}

// With a count of zero the buffer may be null, but the two checksum bytes are still read and
// answered.
TEST_P(blocktest, ReadblockOfNoBytesTakesTheZeroChecksum) {
  peer->Run([&](termpeer& p) { p.SendBlock({}); });
  EXPECT_TRUE(readblock(nullptr, 0, 5));
  ASSERT_TRUE(peer->Join());
  EXPECT_EQ(peer->lastanswers, bytes{6});
}

TEST_P(blocktest, CarrierDropInTheMiddleOfASentBlockHalts232) {
  faults f;
  // 100 of the 302 bytes on the wire, so the loss falls inside the data.
  f.closeafter = 100;
  bytes data(300, 0x55);
  peer->Run([&](termpeer& p) { p.RecvBlock(300, f); });
  // Set beforehand so that finding it false afterwards proves the halt cleared it.
  pc::bgi.graphics = true;
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { sendblock(data.data(), 300, 5); }), CARRIER_EXIT);
  EXPECT_TRUE(peer->Join());
  EXPECT_FALSE(pc::bgi.graphics) << "graphics are left before the message";
  EXPECT_EQ(ConsoleLog(), "Carrier dropped!: Halting program NOW!\r\n");
}

TEST_P(blocktest, CarrierDropWhileAwaitingTheLowChecksumByteHalts232AndSendsNothing) {
  faults f;
  f.closeafter = 4;  // three data bytes and the high checksum byte
  peer->Run([&](termpeer& p) {
    p.SendBlock({1, 2, 3}, f);
  });
  uint8_t buf[3];
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { readblock(buf, 3, 5); }), CARRIER_EXIT);
  EXPECT_TRUE(peer->Join());
  CloseDoorEnd();
  EXPECT_TRUE(linktest::termpeer(peerfd).Drain().empty()) << "no answer byte went out";
  EXPECT_EQ(ConsoleLog(), "Carrier dropped!: Halting program NOW!\r\n");
}

TEST_P(blocktest, CarrierDropWhileAwaitingTheAnswerHalts232) {
  peer->Run([&](termpeer& p) {
    // Two data bytes and two checksum bytes: the block is complete, and just its answer is
    // missing.
    for (int i = 0; i < 4; i++) p.Get();
    p.HangUp();
  });
  uint8_t data[2] = {1, 1};
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { sendblock(data, 2, 5); }), CARRIER_EXIT);
  EXPECT_TRUE(peer->Join());
}

// The text framing: the block's bytes in the code's characters, answered
// with "!" or "?", whatever a text channel puts in between.
struct textsendcase {
  const char* name;
  std::vector<std::string> answers;  // what the peer sends after each try
  bool result;
};

// Six bits go into each character, as in base64 without padding: 1, 2, 255 gives AQL/ and the sum
// 1, 2 gives AQI, seven characters a try. Digits and letters are code characters and would count
// as NAKs, so a colour sequence such as ESC [0;1m has to be skipped as a whole.
TEST_P(blocktest, InTheTextFramingABlockGoesAsItsCodeAndOnlyTheAckCharacterTakesIt) {
  const textsendcase cases[] = {
      {"ACK at once", {"!"}, true},
      {"ACK behind a line end and colours", {"\r\n\x1b[0;1m!"}, true},
      {"NAK, then ACK", {"?", "!"}, true},
      {"a code character is a NAK too", {"A", "!"}, true},
      {"the binary answers are passed over", {"\x06\x15!"}, true},
      {"ACK on the sixth try still fails", {"?", "?", "?", "?", "?", "!"}, false},
  };
  for (const textsendcase& c : cases) {
    Restart();
    BlockFraming(true);
    std::vector<std::string> tries;
    peer->Run([&](termpeer& p) {
      for (const std::string& a : c.answers) {
        tries.push_back(p.ReadN(7));
        p.SendText(a);
      }
    });
    uint8_t data[3] = {1, 2, 255};
    // Starts as the wrong result, so a sendblock that halts before returning cannot pass the check
    // below.
    bool sent = !c.result;
    qbxtest::watchdog dog(20);
    // -1 means that the call returned without halting.
    EXPECT_EQ(qbxtest::ExitCodeOf([&] { sent = sendblock(data, 3, 5); }), -1) << c.name;
    ASSERT_FALSE(dog.fired) << c.name << ": the block was not over within 20 s";
    EXPECT_EQ(sent, c.result) << c.name;
    ASSERT_TRUE(peer->Join()) << c.name;
    EXPECT_EQ(tries.size(), c.answers.size()) << c.name;
    for (const std::string& t : tries) EXPECT_EQ(t, "AQL/AQI") << c.name;
  }
}

struct textreadcase {
  const char* name;
  std::string wire;
  bool result;
  std::string answers;
};

TEST_P(blocktest, InTheTextFramingTheReaderDecodesThroughWhatAChannelPutIn) {
  // The explicit length of 23 keeps the text behind the embedded zero byte, where a plain literal
  // would end after 20. AQM decodes to the sum 1, 3, which is 259 where the data add up to 258.
  const textreadcase cases[] = {
      {"clean", "AQL/AQI", true, "!"},
      {"CR LF, a clear screen, blanks, FFh doubled",
       std::string("\r\nAQ\x1b[2J\x1b[H  L\xff\xff/\r\nA\x00QI", 23), true, "!"},
      {"a damaged checksum, then intact", "AQL/AQM" "AQL/AQI", true, "?!"},
      {"damaged six times", "AQL/AQMAQL/AQMAQL/AQMAQL/AQMAQL/AQMAQL/AQM", false, "??????"},
  };
  for (const textreadcase& c : cases) {
    Restart();
    BlockFraming(true);
    std::string answers;
    peer->Run([&](termpeer& p) {
      // All tries are sent at once, without waiting for answers, so the reader must take exactly
      // one block per try and leave the rest for the next.
      p.SendText(c.wire);
      answers = p.ReadN(c.answers.size());
    });
    uint8_t buf[3] = {};
    EXPECT_EQ(readblock(buf, 3, 5), c.result) << c.name;
    ASSERT_TRUE(peer->Join()) << c.name;
    EXPECT_EQ(answers, c.answers) << c.name;
    if (c.result) {
      EXPECT_EQ(bytes(buf, buf + 3), (bytes{1, 2, 255})) << c.name;
    }
  }
}

TEST_P(blocktest, InTheTextFramingACarrierDropInsideACharacterGroupHalts232) {
  BlockFraming(true);
  peer->Run([&](termpeer& p) {
    // Three characters of a group of four: the reader is left waiting for the fourth and must not
    // settle for the bytes it could already decode.
    p.SendText("AQL");
    p.HangUp();
  });
  uint8_t buf[3];
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { readblock(buf, 3, 5); }), CARRIER_EXIT);
  EXPECT_TRUE(peer->Join());
  CloseDoorEnd();
  EXPECT_TRUE(linktest::termpeer(peerfd).Drain().empty()) << "no answer went out";
}

LINK_TEST_DRIVERS(blocktest);

// No peer script runs here, so the wait for a byte has to notice the raised stop by itself. It
// ends just as a dropped carrier does.
TEST_P(blocktest, HangUpByTheBbsWhileAByteIsAwaitedHalts232) {
  pc::StopRaise(pc::STOP_HANGUP);
  uint8_t buf[2];
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { readblock(buf, 2, 5); }), CARRIER_EXIT);
  EXPECT_EQ(ConsoleLog(), "Carrier dropped!: Halting program NOW!\r\n");
}

// The exit code 77 comes from the handler; CARRIER_EXIT here would mean that the request was taken
// for a hang-up.
TEST_P(blocktest, RequestToEndWhileAByteIsAwaitedGoesToTheDoorsHandler) {
  pc::StopSetHandler([] { pc::Halt(77); });
  pc::StopRaise(pc::STOP_TERMINATE);
  uint8_t buf[2];
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { readblock(buf, 2, 5); }), 77);
}

// The program's own handling of a lost carrier and of a quiet peer (the
// terminal's): a throw from the seam ends the block routine, nothing halts.
struct endedexchange {
  // Milliseconds on the PC clock since the wait began, or -1 when thrown for a lost carrier.
  int64_t waited;
};
// Shared with the wait hook, which captures nothing. The test sets both afresh, as its body runs
// once for each parameter.
int64_t waitstart = -1;
int waitpasses = 0;

TEST_P(blocktest, AWiredCarrierLossRunsInsteadOfTheHalt) {
  blocklink.carrierlost = [] { throw endedexchange{-1}; };
  faults f;
  f.closeafter = 2;
  peer->Run([&](termpeer& p) { p.SendBlock({1, 2, 3}, f); });
  uint8_t buf[3];
  bool ended = false;
  try {
    readblock(buf, 3, 5);
  } catch (const endedexchange&) {
    ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(peer->Join());
  EXPECT_EQ(ConsoleLog(), "") << "the door's message is not written";
}

TEST_P(blocktest, TheWaitHookSeesEveryEmptyPassFromTheStartOfTheByteWait) {
  // A peer that sends nothing: the hook gives up once a minute has passed on
  // the PC clock since the wait began (the hook moves the clock on itself, so
  // the test does not sit out the minute).
  waitstart = pc::ClockMs();
  waitpasses = 0;
  blocklink.waitpass = [](int64_t since) {
    EXPECT_EQ(since, waitstart);
    waitpasses++;
    if (pc::ClockMs() - since >= 60000) throw endedexchange{pc::ClockMs() - since};
    // Steps of 7000 reach 63000 after nine advances, the first value past the minute, so the tenth
    // pass throws. The bounds below leave room for the clock moving on its own as well.
    pc::ClockAdvance(7000);
  };
  uint8_t buf[2];
  int64_t waited = 0;
  try {
    readblock(buf, 2, 5);
  } catch (const endedexchange& e) {
    waited = e.waited;
  }
  EXPECT_GE(waited, 60000);
  EXPECT_LT(waited, 70000);
  EXPECT_GE(waitpasses, 9);
}

// A handler that returns does not let readblock carry on without a carrier: the usual halt
// follows.
TEST_P(blocktest, AReturningCarrierHandlerStillEndsTheExchange) {
  blocklink.carrierlost = [] {};
  peer->Run([&](termpeer& p) { p.HangUp(); });
  // Joined before the read, so the line is already down when the wait for a byte starts.
  ASSERT_TRUE(peer->Join());
  uint8_t buf[2];
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { readblock(buf, 2, 5); }), CARRIER_EXIT);
}

}  // namespace
}  // namespace linktest

/*
 * Covers the door's input and output calls: DoorGetKey with its key decoding, DoorWrite and
 * DoorWriteLn with the More prompt, and the colour calls. DoorIo works on the console alone, with
 * typed keys in a queue and a clock that moves with the program. DoorIoLine adds a caller on a
 * socket pair, to show which output and keys pass between the two sides. Both share the global
 * door record, which is reset around each test because its flags decide where output goes.
 */
#include <gtest/gtest.h>

#include "comm/portswitch.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/sysop.h"
#include "door/iotest.h"
#include "support/halting.h"
#include "support/serialline.h"

using qbxtest::consolecapture;
using qbxtest::DoorTestReset;
using qbxtest::Str;
using qbxtest::TypeConsole;
using qbxtest::TypeText;

namespace {

class DoorIo : public ::testing::Test {
 protected:
  void SetUp() override { DoorTestReset(); }
  void TearDown() override { DoorStateReset(); }
};

// A call on a line: the door's side of a socket pair on COM1 through the built-in driver.
class DoorIoLine : public DoorIo {
 protected:
  // The order matters: the reset comes first because it would undo the settings below, and the
  // built-in driver must be chosen before PortOpen. The peer is a member, so the line already
  // exists when SetUp starts.
  void SetUp() override {
    DoorTestReset();
    ASSERT_EQ(peer.error(), "");
    pc::ClockSetReal();  // the line's hardware runs on the host clock
    door.localmode = false;
    door.comport = 1;
    UseInternal();
    PortOpen(1);
    ASSERT_TRUE(portswitch.portopened);
    PortSetBaud(38400);
  }
  std::string Received() { return Str(peer.ReadAvailable(30)); }
  // Used where the length of the expected output is known. Received is for cases where little or
  // nothing should arrive.
  std::string ReceivedN(size_t n) { return Str(peer.Read(n)); }
  qbxtest::linepeer peer;
};

// Asks for exactly n keys, because one more DoorGetKey would wait for a key that isn't there. The
// cast keeps codes above 127 from turning negative.
std::vector<int> KeysOf(int n) {
  std::vector<int> got;
  for (int i = 0; i < n; i++) {
    char ch = 0;
    DoorGetKey(ch);
    got.push_back(static_cast<uint8_t>(ch));
  }
  return got;
}

struct keycase {
  const char* name;
  std::vector<uint8_t> typed;
  std::vector<int> delivered;
};

TEST_F(DoorIo, KeyDecodingTable) {
  // Cursor sequences become the control codes 5, 24, 4 and 19, which are Ctrl-E, Ctrl-X, Ctrl-D
  // and Ctrl-S. A digit inside the sequence is skipped, so ESC [ 2 C still gives 4. For console
  // keys that arrive as 0 and a scan code, the 0 is dropped and the scan code delivered, so {0,
  // 77} gives 77. The closing 'x' in many rows shows that nothing of the sequence is left over.
  const keycase cases[] = {
      {"lone ESC", {27}, {27}},
      {"cursor up", {27, '[', 'A', 'x'}, {5, 'x'}},
      {"cursor down", {27, '[', 'B', 'x'}, {24, 'x'}},
      {"cursor right", {27, '[', 'C', 'x'}, {4, 'x'}},
      {"cursor left", {27, '[', 'D', 'x'}, {19, 'x'}},
      {"a digit before the letter", {27, '[', '2', 'C', 'x'}, {4, 'x'}},
      {"an unknown letter is swallowed", {27, '[', 'Z', 'x'}, {'x'}},
      {"ESC and a letter", {27, 'q'}, {27, 'q'}},
      {"ESC and Ctrl-A: the held-back Ctrl-A is swallowed", {27, 1, 'x'}, {27, 'x'}},
      {"ESC and Ctrl-N: the held-back key is delivered as typed", {27, 14}, {27, 14}},
      {"Ctrl-A is swallowed", {1, 'a'}, {'a'}},
      {"Ctrl-N is swallowed", {14, 'b'}, {'b'}},
      {"right arrow on the console", {0, 77}, {77}},
      {"F1 on the console", {0, 59}, {59}},
      {"Shift-Tab selects no hot key", {0, 15}, {15}},
      {"Ctrl-2 selects no hot key", {0, 3}, {3}},
      {"Alt-X has no action", {0, 45}, {45}},
      {"plain text", {'h', 'i'}, {'h', 'i'}},
  };
  for (const keycase& c : cases) {
    DoorTestReset();
    HotKeySetup();
    TypeConsole(c.typed);
    EXPECT_EQ(KeysOf(static_cast<int>(c.delivered.size())), c.delivered) << c.name;
    // With the delivered keys right, an empty queue and no pushed key prove that nothing was left
    // behind for the next read.
    EXPECT_TRUE(pc::crt.keys.empty()) << c.name;
    EXPECT_EQ(door.pushedkey, 0) << c.name;
  }
}

// After ESC the next key must be read to see whether it is "[". A different key can't go back into
// the queue, so it waits in pushedkey for the next DoorGetKey. A loop that asks DoorKeyWaiting
// first won't notice it.
TEST_F(DoorIo, EscThenLetterHoldsTheLetterBackWhileNothingIsWaiting) {
  TypeConsole({27, 'q'});
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 27);
  EXPECT_EQ(door.pushedkey, 'q');
  EXPECT_FALSE(DoorKeyWaiting());  // the held key does not count
  DoorGetKey(ch);
  EXPECT_EQ(ch, 'q');
}

// Three presses up and one down leave two up, and timeadjust 4 fits a step of two for each press.
// The single DoorGetKey call works through all four arrows before it returns 'k'.
TEST_F(DoorIo, UpAndDownArrowsChangeTheTimeAndAreNotDelivered) {
  TypeConsole({0, 72, 0, 72, 0, 80, 0, 72, 'k'});
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 'k');
  EXPECT_EQ(door.timeadjust, 4);
}

TEST_F(DoorIo, EveryKeyReadCostsTwentyMilliseconds) {
  TypeText("ab");
  int64_t t0 = pc::ClockMs();
  KeysOf(2);
  EXPECT_EQ(pc::ClockMs() - t0, 40);
}

// PC colours count blue as 1 and red as 4, ANSI the other way round, so 4 becomes 31 and 1 becomes
// 44. Foregrounds from 8 up turn into the bold attribute: 14 is 8 + 6, which gives 1;33.
// Backgrounds have no bright form, so 9 is sent as 1 and 8 as 0.
TEST_F(DoorIo, ColourSequences) {
  EXPECT_EQ(AnsiFore(4), "\x1b[0;31m");
  EXPECT_EQ(AnsiFore(14), "\x1b[1;33m");
  EXPECT_EQ(AnsiFore(7), "\x1b[0;37m");
  EXPECT_EQ(AnsiFore(9), "\x1b[1;34m");
  EXPECT_EQ(AnsiBack(1), "\x1b[44m");
  EXPECT_EQ(AnsiBack(9), "\x1b[44m");
  EXPECT_EQ(AnsiBack(8), "\x1b[40m");
  EXPECT_EQ(AnsiBack(6), "\x1b[43m");
}

TEST_F(DoorIo, ColoursOnTheConsoleFollowLocalColor) {
  door.ansi = true;
  SetFore(14);
  SetBack(9);
  // The attribute holds the background in its high four bits and the foreground in the low four: 1
  // and 14 make 0x1E.
  EXPECT_EQ(pc::crt.textattr, 0x1E);
  EXPECT_EQ(door.curfore, 14);
  EXPECT_EQ(door.curback, 1);
  EXPECT_EQ(door.localback, 1);
  door.localcolor = false;
  SetFore(2);
  EXPECT_EQ(pc::crt.textattr, 0x1E);  // MONO: the console keeps its colours
  EXPECT_EQ(door.localfore, 2);       // but the colour is remembered
}

// Without ANSI the request is ignored altogether, so even the remembered colours stay at 7.
TEST_F(DoorIo, WithoutAnsiNeitherSideChangesColour) {
  door.ansi = false;
  SetFore(12);
  SetBack(4);
  EXPECT_EQ(pc::crt.textattr, 7);
  EXPECT_EQ(door.curfore, 7);
  EXPECT_EQ(door.localfore, 7);
}

TEST_F(DoorIo, WriteGoesToTheConsoleWindowAndWriteLnEndsTheLine) {
  consolecapture log;
  DoorWrite("Hello");
  DoorWriteLn(", world");
  DoorWrite("next");
  EXPECT_EQ(log.text(), "Hello, world\r\nnext");
  EXPECT_EQ(pc::CrtRowText(1), "Hello, world");
  EXPECT_EQ(pc::CrtRowText(2), "next");
}

TEST_F(DoorIo, LocalEchoOffKeepsTheConsoleQuiet) {
  consolecapture log;
  door.localecho = false;
  DoorWriteLn("unseen");
  EXPECT_EQ(log.text(), "");
}

// The count starts at 1, so 22 lines bring it to 23 without a prompt and the next one to 24, which
// asks for a key. The prompt then wipes its six characters with backspaces and blanks, and the
// count starts again at 1.
TEST_F(DoorIo, MorePromptComesAfterTwentyThreeLines) {
  door.moreprompt = true;
  door.morelines = 1;
  TypeText("x");
  consolecapture log;
  for (int i = 0; i < 22; i++) DoorWriteLn("line");
  EXPECT_EQ(log.text().find("<More>"), std::string::npos);
  EXPECT_EQ(pc::crt.keys.size(), 1u);
  DoorWrite("no count");  // DoorWrite never counts
  DoorWriteLn("line 23");
  std::string t = log.text();
  EXPECT_NE(t.find("line 23\r\n<More>\b\b\b\b\b\b      \b\b\b\b\b\b"), std::string::npos) << t;
  EXPECT_TRUE(pc::crt.keys.empty());  // the prompt took the key
  EXPECT_EQ(door.morelines, 1);
}

// Forty lines would be enough for a prompt, but the key read after the first twenty sets the count
// back.
TEST_F(DoorIo, KeyReadResetsTheLineCount) {
  door.moreprompt = true;
  door.morelines = 1;
  consolecapture log;
  for (int i = 0; i < 20; i++) DoorWriteLn("line");
  TypeText("k");
  char ch = 0;
  DoorGetKey(ch);
  for (int i = 0; i < 20; i++) DoorWriteLn("line");
  EXPECT_EQ(log.text().find("<More>"), std::string::npos);
}

// No key is queued, so no prompt may wait. The count must still start over by itself and stay
// below 24.
TEST_F(DoorIo, MorePromptOffNeverWaits) {
  door.moreprompt = false;
  for (int i = 0; i < 100; i++) DoorWriteLn("line");
  EXPECT_LT(door.morelines, 24);
}

TEST_F(DoorIo, QuietKeepsBellsOffTheConsole) {
  door.quiet = true;
  consolecapture log;
  DoorWrite("a\ab");
  EXPECT_EQ(log.text(), "ab");
  EXPECT_EQ(pc::crt.bells, 0);
  door.quiet = false;
  DoorWrite("\a");
  EXPECT_EQ(pc::crt.bells, 1);
}

// The 45 characters past the limit are dropped, not written by a second call.
TEST_F(DoorIo, LongTextsAreCutTo255Characters) {
  consolecapture log;
  DoorWrite(std::string(300, 'x'));
  EXPECT_EQ(log.text(), std::string(255, 'x'));
}

// A hangup signal counts as a lost carrier even with no line attached. A termination request,
// tested next, also ends with code 0 but leaves carrierlost false.
TEST_F(DoorIo, HangupFromTheBbsIsACarrierLoss) {
  consolecapture log;
  pc::StopRaise(pc::STOP_HANGUP);
  char ch = 0;
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);
  EXPECT_TRUE(door.carrierlost);
  EXPECT_NE(log.text().find("Carrier Dropped, returning to BBS."), std::string::npos);
}

TEST_F(DoorIo, TerminationRequestEndsTheWait) {
  pc::StopRaise(pc::STOP_TERMINATE);
  char ch = 0;
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);
  EXPECT_FALSE(door.carrierlost);
}

TEST_F(DoorIoLine, OutputGoesToBothSides) {
  consolecapture log;
  DoorWriteLn("Hi there");
  EXPECT_EQ(ReceivedN(10), "Hi there\r\n");
  EXPECT_EQ(log.text(), "Hi there\r\n");
}

// quiet filters the bell from the console output only; the caller gets the text unchanged.
TEST_F(DoorIoLine, QuietStillRingsTheCaller) {
  door.quiet = true;
  DoorWrite("a\ab");
  EXPECT_EQ(ReceivedN(3), "a\ab");
  EXPECT_EQ(pc::crt.bells, 0);
}

TEST_F(DoorIoLine, SetForeAndSetBackSendAnsi) {
  door.ansi = true;
  SetFore(4);
  SetFore(14);
  SetBack(1);
  SetBack(9);
  SetBack(8);
  // Two foreground sequences of 7 bytes and three backgrounds of 5 make 29. Repeated backgrounds
  // are sent again, even when the colour stays the same.
  EXPECT_EQ(ReceivedN(29), "\x1b[0;31m\x1b[1;33m\x1b[44m\x1b[44m\x1b[40m");
}

TEST_F(DoorIoLine, WithoutAnsiNothingIsSent) {
  door.ansi = false;
  SetFore(4);
  SetBack(1);
  DoorWrite("x");
  EXPECT_EQ(Received(), "x");
}

TEST_F(DoorIoLine, CallerCursorKeysAreDecoded) {
  peer.Write({27, '[', 'A'});
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 5);
  EXPECT_TRUE(door.remotekey);
  peer.Write({27, '[', '2', 'C'});
  DoorGetKey(ch);
  EXPECT_EQ(ch, 4);
  peer.Write({1, 14, 'z'});
  DoorGetKey(ch);
  EXPECT_EQ(ch, 'z');
}

TEST_F(DoorIoLine, ConsoleKeyIsNotRemote) {
  TypeText("s");
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 's');
  EXPECT_FALSE(door.remotekey);
}

TEST_F(DoorIoLine, KeysTypedOnBothSidesAtOnceAreAllDelivered) {
  peer.Write({'r'});
  // Waits until the caller's byte has reached the port, so that both sides really have a key ready
  // when the reading starts.
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }), 0);
  TypeText("c");
  std::vector<int> got = KeysOf(2);
  // Sorted because the test doesn't fix which side is served first, only that neither key is lost.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{'c', 'r'}));
}

TEST_F(DoorIoLine, CarrierLossEndsTheCallWithExitCodeZero) {
  consolecapture log;
  peer.ClosePeer();
  char ch = 0;
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);
  EXPECT_TRUE(door.carrierlost);
  EXPECT_NE(log.text().find("\r\nCarrier Dropped, returning to BBS.\r\n"), std::string::npos);
}

// The port is still open here, so it is the localmode flag that holds back both text and colour
// sequences.
TEST_F(DoorIoLine, LocalCallSendsNothing) {
  door.localmode = true;
  door.ansi = true;
  DoorWriteLn("local");
  SetFore(3);
  EXPECT_EQ(Received(), "");
}

}  // namespace

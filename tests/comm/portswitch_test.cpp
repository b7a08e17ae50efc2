/*
 * Checks the port calls the door uses for its serial line, whichever driver is behind them. The
 * first tests cover choosing a driver and opening or refusing ports; the BothDrivers tests then
 * put the FOSSIL and the built-in driver through the same traffic with a linepeer at the far end.
 * The FossilContract tests need no line: a recorder on interrupt 14h answers the calls and keeps
 * their registers. The chosen driver, the open port and the recorded calls are globals, so a test
 * sets up what it relies on. With a real line the order is peer, driver, PortOpen, then speed and
 * flow.
 */
#include <gtest/gtest.h>

#include <string>

#include "pc/host/line.h"
#include "pc/intr.h"

#include "support/serialline.h"

using qbxtest::AllByteValues;
using qbxtest::linepeer;
using qbxtest::PortReceiveN;
using qbxtest::PumpUntil;

namespace {

TEST(PortSwitch, ModuleStartGivesBuiltInDriverPortOneAndRingSizes) {
  qbxtest::SerialReset();
  portswitch.portdriver = 0;
  // The port number and the open flag get other values first, so the checks see what
  // PortSwitchInit writes and not what was there before.
  portswitch.portnumber = 3;
  portswitch.portopened = true;
  PortSwitchInit();
  EXPECT_EQ(portswitch.portdriver, PORT_INTERNAL);
  EXPECT_EQ(portswitch.portnumber, 1);
  EXPECT_FALSE(portswitch.portopened);
  EXPECT_EQ(portswitch.inbufsize, 2048);
  EXPECT_EQ(portswitch.outbufsize, 5048);
}

TEST(PortSwitch, UseFossilAndUseInternalSelectTheDriver) {
  qbxtest::SerialReset();
  UseFossil();
  EXPECT_EQ(portswitch.portdriver, PORT_FOSSIL);
  UseInternal();
  EXPECT_EQ(portswitch.portdriver, PORT_INTERNAL);
}

TEST(PortSwitch, NoFossilDriverIsResidentWithoutALine) {
  qbxtest::SerialReset();
  UseFossil();
  PortOpen(1);
  EXPECT_FALSE(portswitch.portopened);
}

TEST(PortSwitch, FossilPortOpenAnswersWithTheDriversSignature) {
  linepeer peer;
  ASSERT_EQ(peer.error(), "");
  UseFossil();
  PortOpen(2);
  EXPECT_TRUE(portswitch.portopened);
  // The switch counts ports from 1 and the FOSSIL calls count from 0, so port 2 goes out as 1.
  EXPECT_EQ(fossilport, 1);
  EXPECT_EQ(portswitch.portnumber, 2);
}

TEST(PortSwitch, BuiltInPortOpenOfPortFiveIsRefused) {
  linepeer peer;
  UseInternal();
  // Ports 1 to 4 exist in the built-in driver, so 5 and 0 are the values just outside the range.
  // With none open, sending does nothing, and ready and carrier both read false.
  PortOpen(5);
  EXPECT_FALSE(portswitch.portopened);
  for (int p = 1; p <= 4; p++) EXPECT_FALSE(uartdrv.port[p].open) << p;
  PortOpen(0);
  EXPECT_FALSE(portswitch.portopened);
  PortSend('x');  // ignored, no crash
  EXPECT_FALSE(PortReady());
  EXPECT_FALSE(PortCarrier());
}

TEST(PortSwitch, BuiltInPortOpenClosesThePortOpenBefore) {
  linepeer peer;
  UseInternal();
  PortOpen(1);
  ASSERT_TRUE(portswitch.portopened);
  PortOpen(2);
  EXPECT_TRUE(portswitch.portopened);
  EXPECT_FALSE(uartdrv.port[1].open);
  EXPECT_TRUE(uartdrv.port[2].open);
}

TEST(PortSwitch, OutputBeforeAnyPortIsOpenIsDropped) {
  linepeer peer;
  UseInternal();
  for (char c : std::string("lost")) PortSend(static_cast<uint8_t>(c));
  PortOpen(1);
  PortSetBaud(2400);
  PortSend('k');
  // The first byte to arrive must be the one sent after the open, with nothing behind it: the
  // earlier bytes were dropped, not held for later.
  EXPECT_EQ(peer.Read(1), std::vector<uint8_t>{'k'});
  EXPECT_TRUE(peer.ReadAvailable(5).empty());
}

TEST(PortSwitch, BuiltInPortReadyFollowsTheReceiveRing) {
  linepeer peer;
  UseInternal();
  PortOpen(1);
  PortSetBaud(9600);
  PortFlow(false, true, false);
  EXPECT_FALSE(PortReady());
  peer.Write({'z'});
  EXPECT_GE(PumpUntil([] { return PortReady(); }), 0);
  uint8_t b = 0;
  PortReceive(b);
  EXPECT_EQ(b, 'z');
  EXPECT_FALSE(PortReady());
}

class BothDrivers : public ::testing::TestWithParam<uint8_t> {};

TEST_P(BothDrivers, EveryByteValueCrossesBothWaysWithHardwareFlow) {
  linepeer peer;
  ASSERT_EQ(peer.error(), "");
  portswitch.portdriver = GetParam();
  PortOpen(1);
  ASSERT_TRUE(portswitch.portopened);
  PortSetBaud(19200);
  // Software flow is off in both directions, so 17 and 19 (XON and XOFF) cross as plain data like
  // the other 254 values.
  PortFlow(false, true, false);
  for (uint8_t b : AllByteValues()) PortSend(b);
  EXPECT_EQ(peer.Read(256), AllByteValues());
  peer.Write(AllByteValues());
  EXPECT_EQ(PortReceiveN(256), AllByteValues());
}

TEST_P(BothDrivers, ClosingThePeerDropsCarrierWithinAFewWaits) {
  linepeer peer;
  portswitch.portdriver = GetParam();
  PortOpen(1);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  // The carrier must be seen up first; otherwise a line that never had one would pass the check
  // for the drop.
  EXPECT_GE(PumpUntil([] { return PortCarrier(); }, 5), 0);
  peer.ClosePeer();
  int waits = PumpUntil([] { return !PortCarrier(); }, 1000);
  EXPECT_GE(waits, 0);
  EXPECT_LE(waits, 5);
}

// As when a modem's carrier drops: what is still queued on the line goes
// with the call, and neither driver hands it out afterwards.
TEST_P(BothDrivers, BytesQueuedBehindTheHangUpGoWithTheCarrier) {
  linepeer peer;
  portswitch.portdriver = GetParam();
  PortOpen(1);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  peer.Write({'b', 'y', 'e'});
  peer.ClosePeer();
  EXPECT_GE(PumpUntil([] { return !PortCarrier(); }), 0);
  EXPECT_FALSE(PortReady());
  EXPECT_EQ(PortReceiveN(3, 10), (std::vector<uint8_t>{}));
}

// A program that shows what the far end sent last keeps it to read.
TEST_P(BothDrivers, KeptInputBehindTheHangUpCanStillBeRead) {
  linepeer peer;
  // This option is the one difference from the test before: the same bytes and the same hang-up,
  // but the input survives.
  pc::host::lineoptions.keepinputonloss = true;
  portswitch.portdriver = GetParam();
  PortOpen(1);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  peer.Write({'b', 'y', 'e'});
  peer.ClosePeer();
  EXPECT_GE(PumpUntil([] { return !PortCarrier(); }), 0);
  EXPECT_EQ(PortReceiveN(3), (std::vector<uint8_t>{'b', 'y', 'e'}));
}

TEST_P(BothDrivers, PeekShowsTheNextByteWithoutTakingIt) {
  linepeer peer;
  portswitch.portdriver = GetParam();
  PortOpen(1);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  // Starting from 1 shows that a peek with nothing waiting stores 0. A waiting NUL stores 0 as
  // well, so only the return value tells the two apart.
  uint8_t b = 1;
  EXPECT_FALSE(PortPeek(b));
  EXPECT_EQ(b, 0);
  peer.Write({0, 'q'});
  ASSERT_GE(PumpUntil([] { return PortReady(); }), 0);
  for (int i = 0; i < 2; i++) {
    b = 1;
    EXPECT_TRUE(PortPeek(b));  // a NUL is a byte, not "none"
    EXPECT_EQ(b, 0);
  }
  PortReceive(b);
  EXPECT_EQ(b, 0);
  // The second byte may not have reached the driver yet, so the test waits again before peeking.
  ASSERT_GE(PumpUntil([] { return PortReady(); }), 0);
  EXPECT_TRUE(PortPeek(b));
  EXPECT_EQ(b, 'q');
  // Two bytes are asked for and one comes, which shows that the peeks left no second copy.
  EXPECT_EQ(PortReceiveN(2, 10), (std::vector<uint8_t>{'q'}));
  EXPECT_FALSE(PortPeek(b));
}

TEST_P(BothDrivers, ABlockReceiveTakesWhatWaitsUpToItsSizeWithoutWaiting) {
  linepeer peer;
  portswitch.portdriver = GetParam();
  PortOpen(1);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  uint8_t buf[300] = {};
  EXPECT_EQ(PortReceiveBlock(buf, sizeof buf), 0u);  // nothing waits: at once, nothing
  std::vector<uint8_t> all = AllByteValues();
  peer.Write(all);
  std::vector<uint8_t> got;
  ASSERT_GE(PumpUntil([] { return PortReady(); }), 0);
  // Any count from 1 to 3 is right here, because the call takes what has arrived and doesn't wait
  // to fill the buffer.
  size_t k = PortReceiveBlock(buf, 3);  // never more than asked
  EXPECT_GE(k, 1u);
  EXPECT_LE(k, 3u);
  got.insert(got.end(), buf, buf + k);
  // The condition itself takes the bytes, so pieces of any size are joined in order until all 256
  // are there.
  PumpUntil([&] {
    size_t n = PortReceiveBlock(buf, sizeof buf);
    got.insert(got.end(), buf, buf + n);
    return got.size() >= all.size();
  });
  EXPECT_EQ(got, all);
  EXPECT_EQ(PortReceiveBlock(buf, sizeof buf), 0u);
  EXPECT_EQ(PortReceiveBlock(buf, 0), 0u);
}

TEST(FossilBlockRead, TheRemotesXonAndXoffNeverReachTheBufferAndAReadOnlyBlockIsNotWritten) {
  linepeer peer;
  UseFossil();
  PortOpen(1);
  // With software flow on for sending, the driver keeps 19 and 17 (XOFF and XON) for itself, so
  // two of the five bytes written reach the reader.
  PortFlow(true, false, false);
  peer.Write({19, 'a', 17, 'b', 19});
  std::string got;
  uint8_t buf[16] = {};
  PumpUntil([&] {
    size_t n = PortReceiveBlock(buf, sizeof buf);
    got.append(buf, buf + n);
    return got.size() >= 2;
  });
  EXPECT_EQ(got, "ab");
  peer.Write({'c'});
  ASSERT_GE(PumpUntil([] { return PortReady(); }), 0);
  uint8_t ro[4] = {};
  pc::Registers r;
  r.SetAH(0x18);
  r.CX = sizeof ro;
  // IntrLend gives a segment the driver may read but not write. Function 18h must then report 0
  // bytes and leave the c in its buffer, where the normal block receive finds it.
  r.ES = pc::IntrLend(ro, sizeof ro);
  r.DX = fossilport;
  pc::Intr(0x14, r);
  pc::IntrUnlend(r.ES);
  EXPECT_EQ(r.AX, 0);
  EXPECT_EQ(ro[0], 0);
  EXPECT_EQ(PortReceiveBlock(buf, sizeof buf), 1u);  // the byte is still there
  EXPECT_EQ(buf[0], 'c');
}

INSTANTIATE_TEST_SUITE_P(Driver, BothDrivers, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL),
                         [](const auto& info) { return info.param == PORT_FOSSIL ? "Fossil" : "BuiltIn"; });

// ---- The FOSSIL calls' register contract, seen by a recording driver. ----

struct callrec {
  // The registers as they were on entry. The block read test stores CX in bx, since that call
  // passes its size there.
  uint16_t ax, bx, dx;
};
std::vector<callrec> calls;
// The status Recorder returns for function 03h. Tests set bit 0 of AH for a waiting byte and bit 7
// of AL for carrier.
uint8_t statusah = 0, statusal = 0;

// The call is stored before AX is overwritten with the answer. Each if reads AH anew, after a
// status answer may have changed it, so statusah must not be 02h, 04h or 0Ch.
void Recorder(pc::Registers& r) {
  calls.push_back({r.AX, r.BX, r.DX});
  if (r.AH() == 0x03) r.AX = static_cast<uint16_t>((statusah << 8) | statusal);
  if (r.AH() == 0x02) r.AX = 0x0041;
  if (r.AH() == 0x04) r.AX = 0x1954;
  if (r.AH() == 0x0C) r.AX = statusah & 0x01 ? 0x0041 : 0xFFFF;
}

class FossilContract : public ::testing::Test {
 protected:
  // The recorder goes in after the reset, and the recorded calls and the status are cleared
  // because they outlive a single test.
  void SetUp() override {
    qbxtest::SerialReset();
    pc::IntrInstall(0x14, Recorder);
    calls.clear();
    statusah = statusal = 0;
    UseFossil();
  }
  void TearDown() override { pc::IntrInstall(0x14, nullptr); }
};

TEST_F(FossilContract, SpeedCodesGoOutInAlWithEightNoneOne) {
  // The top three bits of AL carry the speed and the low five, 00011, mean eight data bits, no
  // parity and one stop bit: 2400 is 101 and 00011, or A3h. The speeds here without a code of
  // their own get 03h, as 19200 does.
  const struct {
    uint16_t speed;
    uint8_t al;
  } cases[] = {{300, 0x43}, {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3},
               {19200, 0x03}, {38400, 0x03}, {600, 0x03}, {0, 0x03}, {65535, 0x03}};
  for (const auto& c : cases) {
    calls.clear();
    PortSetBaud(c.speed);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, c.al) << c.speed;  // AH = 00h
  }
}

TEST_F(FossilContract, PeekIsFunctionCAndFFFFhMeansNothingWaits) {
  fossilport = 2;
  uint8_t b = 1;
  EXPECT_FALSE(PortPeek(b));
  EXPECT_EQ(b, 0);
  statusah = 0x01;
  EXPECT_TRUE(PortPeek(b));
  EXPECT_EQ(b, 0x41);
  // Two peeks make exactly two calls, so no status call goes ahead of them.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ax >> 8, 0x0C);
  EXPECT_EQ(calls[0].dx, 2);
}

TEST_F(FossilContract, BlockReadIsFunction18hIntoALentBufferOfCxBytes) {
  fossilport = 1;
  // Static, so that the lambda can read it without a capture.
  static uint16_t answer;
  pc::IntrInstall(0x14, [](pc::Registers& r) {
    calls.push_back({r.AX, r.CX, r.DX});
    if (r.AH() != 0x18) return;
    if (uint8_t* to = pc::IntrFarWrite(r.ES, r.DI, r.CX)) {
      for (uint16_t i = 0; i < r.CX && i < 3; i++) to[i] = static_cast<uint8_t>('a' + i);
    }
    r.AX = answer;
  });
  uint8_t buf[8] = {};
  answer = 3;
  EXPECT_EQ(PortReceiveBlock(buf, 5), 3u);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ax >> 8, 0x18);
  EXPECT_EQ(calls[0].bx, 5);  // CX: the room in the buffer
  EXPECT_EQ(calls[0].dx, 1);
  EXPECT_EQ(std::string(buf, buf + 3), "abc");
  answer = 9;  // a driver that claims more than the buffer holds is not believed
  EXPECT_EQ(PortReceiveBlock(buf, 5), 0u);
  // The buffer is lent for the call only.
  uint16_t seg = pc::IntrLend(buf, 1);
  EXPECT_EQ(pc::IntrFarWrite(seg, 0, 1), nullptr);  // lent read-only: not for writing
  pc::IntrUnlend(seg);
}

TEST_F(FossilContract, FlowBytesForHardwareAndSoftwareFlow) {
  PortFlow(false, true, false);
  PortFlow(true, false, true);
  PortFlow(false, false, false);
  PortFlow(true, true, true);
  // AL starts from F0h; the first argument adds 1, the second 2 and the third 8. Software flow
  // both ways is therefore F9h, and all three together FBh.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].ax, 0x0FF2);
  EXPECT_EQ(calls[1].ax, 0x0FF9);
  EXPECT_EQ(calls[2].ax, 0x0FF0);
  EXPECT_EQ(calls[3].ax, 0x0FFB);
}

TEST_F(FossilContract, PortTwoGivesDxOneOnEveryCall) {
  PortOpen(2);
  EXPECT_TRUE(portswitch.portopened);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  PortSend('A');
  statusah = 0x01;
  statusal = 0x80;
  EXPECT_TRUE(PortReady());
  EXPECT_TRUE(PortCarrier());
  uint8_t b = 0;
  PortReceive(b);
  EXPECT_EQ(b, 0x41);
  PortClose();
  // The first open deinitialises port 0 (the one in use so far), then all on port 1.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].ax >> 8, 0x05);
  EXPECT_EQ(calls[0].dx, 0);
  EXPECT_EQ(calls[1].ax >> 8, 0x04);
  EXPECT_EQ(calls[1].bx, 0);
  for (size_t i = 1; i < calls.size(); i++) EXPECT_EQ(calls[i].dx, 1) << i;
  // After the close and the open come the speed at index 2, the flow at 3 and the send at 4, where
  // 0141h is function 01h with the letter A. The status and receive calls follow, and the close is
  // last.
  EXPECT_EQ(calls[2].ax, 0x00A3);
  EXPECT_EQ(calls[4].ax, 0x0141);
  EXPECT_EQ(calls.back().ax >> 8, 0x05);
}

TEST_F(FossilContract, ReceiveWithAnEmptyBufferStoresZeroAndNeverCallsFunctionTwo) {
  // Function 02h waits until a byte comes, so the receive asks for the status first and returns
  // false when bit 0 of AH is clear.
  statusah = 0x00;
  uint8_t b = 0x55;
  EXPECT_FALSE(FossilReceive(b));
  EXPECT_EQ(b, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ax >> 8, 0x03);
}

TEST_F(FossilContract, InitFailsWithoutTheSignature) {
  // This handler replaces the recorder and answers with something other than 1954h, which the open
  // must take as no driver.
  pc::IntrInstall(0x14, [](pc::Registers& r) { r.AX = 0x1234; });
  PortOpen(1);
  EXPECT_FALSE(portswitch.portopened);
}

TEST_F(FossilContract, CarrierIsAlBitSevenAndReadyIsAhBitZero) {
  // Here 60h and 08h set other status bits only, so a test for nonzero would wrongly report a byte
  // and a carrier. Below, 88h is the same 08h with bit 7 added.
  statusah = 0x60;
  statusal = 0x08;
  EXPECT_FALSE(PortReady());
  EXPECT_FALSE(PortCarrier());
  statusah = 0x01;
  statusal = 0x88;
  EXPECT_TRUE(PortReady());
  EXPECT_TRUE(PortCarrier());
}

}  // namespace

/*
 * Checks the serial driver against an emulated UART, from single register values up to whole
 * conversations with a far end. The fixture tests open port 1 through the Port calls, exchange
 * bytes with a socket-pair peer, and then look at the driver's port record and the UART registers.
 * The plain tests call the Uart functions directly with ring sizes of their own. Driver and
 * hardware state is global, so each plain test starts with SerialReset, and a fixture test must
 * call Open before it uses the line.
 */
#include <gtest/gtest.h>

#include <thread>

#include "pc/host/hostclock.h"
#include "support/halting.h"
#include "support/serialline.h"

using qbxtest::linepeer;
using qbxtest::PortReceiveN;
using qbxtest::PumpUntil;

namespace {

constexpr uint16_t COM1 = 0x3F8;

uint8_t Mcr(uint16_t base = COM1) { return pc::PortIn(base + pc::uartreg::MCR); }

// While DLAB is set, base and base + 1 address the divisor latch instead of the data and interrupt
// enable registers. The saved LCR therefore has to go back before another byte passes through the
// port.
uint16_t Divisor(uint16_t base) {
  uint8_t lcr = pc::PortIn(base + pc::uartreg::LCR);
  pc::PortOut(base + pc::uartreg::LCR, lcr | pc::lcr::DLAB);
  uint16_t d = static_cast<uint16_t>(pc::PortIn(base) | (pc::PortIn(base + 1) << 8));
  pc::PortOut(base + pc::uartreg::LCR, lcr);
  return d;
}

// A built-in port 1 on a socket-pair line, opened as the door does it.
class BuiltInPort : public ::testing::Test {
 protected:
  // True selects RTS/CTS flow, false XON/XOFF. A failed ASSERT here only leaves this helper; the
  // calling test carries on.
  void Open(bool hardware) {
    ASSERT_EQ(peer.error(), "");
    UseInternal();
    PortOpen(1);
    ASSERT_TRUE(portswitch.portopened);
    PortSetBaud(2400);
    PortFlow(!hardware, hardware, !hardware);
  }
  // The driver numbers its ports from 1, while the emulated hardware counts from 0: port[1] here
  // is com[0] and UartForceCtsLow(0, ...) there.
  uartportrec& port() { return uartdrv.port[1]; }
  linepeer peer;
};

TEST_F(BuiltInPort, XonXoffSwallowsSeventeenAndNineteenAndHoldsOutput) {
  Open(false);
  // The driver acts on 19 itself and holds its output, so the 'x' sent below stays queued until 17
  // arrives.
  peer.Write({'a', 19, 'b'});
  EXPECT_EQ(PortReceiveN(2), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_TRUE(port().portstate & PS_XOFFHELD);
  PortSend('x');
  EXPECT_TRUE(peer.ReadAvailable(5).empty());
  peer.Write({17, 'c'});
  EXPECT_EQ(PortReceiveN(1), std::vector<uint8_t>{'c'});
  EXPECT_FALSE(port().portstate & PS_XOFFHELD);
  EXPECT_EQ(peer.Read(1), std::vector<uint8_t>{'x'});
  EXPECT_FALSE(PortReady());  // neither 17 nor 19 reached the reader
}

TEST_F(BuiltInPort, HardwareFlowCarriesSeventeenAndNineteen) {
  Open(true);
  peer.Write({17, 19, 17});
  EXPECT_EQ(PortReceiveN(3), (std::vector<uint8_t>{17, 19, 17}));
}

TEST_F(BuiltInPort, RtsDropsAtTheLastFreeByteOfTheRingAndRisesWhenOneIsRead) {
  Open(true);
  // 2047 bytes leave one place free in the 2048-byte ring, and RTS must still be up then; it drops
  // with the byte that takes that last place.
  std::vector<uint8_t> block(2047, 'r');
  peer.Write(block);
  EXPECT_GE(PumpUntil([&] { return UartFree(1) == 1; }), 0);
  EXPECT_TRUE(Mcr() & pc::mcr::RTS);
  peer.Write({'s', 't', 'u'});  // the 2048th fills the ring; the rest waits on the line
  EXPECT_GE(PumpUntil([&] { return UartFree(1) == 0; }), 0);
  EXPECT_FALSE(Mcr() & pc::mcr::RTS);
  EXPECT_TRUE(PortReady());
  peer.ReadAvailable(5);
  EXPECT_FALSE(port().portstate & PS_OVERRUN);
  uint8_t b = 0;
  PortReceive(b);
  EXPECT_EQ(b, 'r');
  // RTS rose with the byte taken, and the next byte came in at once.
  EXPECT_TRUE((Mcr() & pc::mcr::RTS) || UartFree(1) == 0);
  // 2047 + 3 bytes were written and one was taken, which leaves 2049: 'r' at 0 to 2045, then 's',
  // 't' and 'u' at 2046 to 2048.
  std::vector<uint8_t> rest = PortReceiveN(2049);
  ASSERT_EQ(rest.size(), 2049u);
  EXPECT_EQ(rest[2045], 'r');
  EXPECT_EQ(rest[2046], 's');
  EXPECT_EQ(rest[2048], 'u');
}

TEST_F(BuiltInPort, RtsRisesWhenTheReaderTakesOneFromAFullRing) {
  Open(true);
  // Exactly one ringful, so nothing waits on the line to refill the place that the read frees, and
  // RTS can be checked by itself.
  peer.Write(std::vector<uint8_t>(2048, 'q'));
  EXPECT_GE(PumpUntil([&] { return UartFree(1) == 0; }), 0);
  ASSERT_FALSE(Mcr() & pc::mcr::RTS);
  uint8_t b = 0;
  PortReceive(b);
  EXPECT_TRUE(Mcr() & pc::mcr::RTS);
  EXPECT_EQ(UartFree(1), 1);
}

TEST_F(BuiltInPort, WithoutRtsFlowAFullRingOverrunsAndDropsTheByte) {
  Open(false);
  // One byte more than the ring holds. With no RTS to stop the sender, the last byte is lost and
  // PS_OVERRUN records it, so the read of 2049 below comes back with 2048.
  peer.Write(std::vector<uint8_t>(2049, 'o'));
  EXPECT_GE(PumpUntil([&] { return (port().portstate & PS_OVERRUN) != 0; }), 0);
  EXPECT_EQ(UartFree(1), 0);
  EXPECT_EQ(PortReceiveN(2049).size(), 2048u);
}

TEST_F(BuiltInPort, AByteQueuedUnderLowCtsLeavesWhenCtsRises) {
  Open(true);
  pc::UartForceCtsLow(0, true);
  PortSend('Q');
  EXPECT_TRUE(peer.ReadAvailable(5).empty());
  EXPECT_TRUE(port().portstate & PS_CTSHELD);
  pc::UartForceCtsLow(0, false);
  EXPECT_EQ(peer.Read(1), std::vector<uint8_t>{'Q'});
  EXPECT_FALSE(port().portstate & PS_CTSHELD);
}

TEST_F(BuiltInPort, PutWaitGivesUpOnAHeldFullRingInsteadOfHangingTheDoor) {
  Open(true);
  // With the clock set by hand, the check further down can demand that no time at all passes for
  // the second dropped byte.
  pc::ClockSetManual(12, 0, 0);
  uartdrv.putwaitms = 200;
  pc::UartForceCtsLow(0, true);
  portswitch.dropped = 0;
  // 5048 bytes fill the transmit ring exactly: PS_TXFULL is set but nothing is dropped yet. The
  // next byte is the first that has to wait.
  for (int i = 0; i < 5048; i++) PortSend('h');
  ASSERT_TRUE(port().portstate & PS_TXFULL);
  EXPECT_EQ(portswitch.dropped, 0u);
  int64_t before = pc::ClockMs();
  PortSend('!');  // returns once 200 ms passed with nothing leaving
  EXPECT_GE(pc::ClockMs() - before, 200);
  EXPECT_LT(pc::ClockMs() - before, 1000);
  before = pc::ClockMs();
  PortSend('?');  // still stuck: dropped without another wait
  EXPECT_EQ(pc::ClockMs(), before);
  EXPECT_EQ(portswitch.dropped, 2u);  // both counted, so a screen drawn by difference knows to repaint
  pc::UartForceCtsLow(0, false);
  // Asks for one byte more than was queued, so that a '!' or '?' that had slipped into the ring
  // would show in the count.
  std::vector<uint8_t> out = peer.Read(5049, 4000);
  EXPECT_EQ(out.size(), 5048u);
  EXPECT_EQ(std::count(out.begin(), out.end(), '!'), 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '?'), 0);
  // Again one byte more than the ring holds, but with CTS up bytes leave as others come in, so
  // none is dropped and the stalled mark is cleared.
  for (int i = 0; i < 5049; i++) PortSend('w');  // moving again: the bound starts afresh
  EXPECT_FALSE(port().stalled);
  EXPECT_EQ(portswitch.dropped, 2u);
  EXPECT_EQ(peer.Read(5049, 4000).size(), 5049u);
}

TEST_F(BuiltInPort, PutWaitDropsTheByteWhenTheCarrierIsGone) {
  Open(true);
  pc::UartForceCtsLow(0, true);
  for (int i = 0; i < 5048; i++) PortSend('h');
  peer.ClosePeer();
  // The driver has to see the hang-up before the send, because it is the lost carrier, not the
  // time limit, that must end the wait here.
  EXPECT_GE(PumpUntil([] { return !PortCarrier(); }), 0);
  PortSend('!');  // returns at once
  EXPECT_TRUE(port().portstate & PS_TXFULL);
}

TEST_F(BuiltInPort, GetWaitEndsWhenTheCarrierGoes) {
  Open(true);
  peer.ClosePeer();
  // Starts at a value other than 0, so the 0 expected below must have been stored by PortReceive.
  uint8_t b = 0xAA;
  PortReceive(b);
  EXPECT_EQ(b, 0);
}

// The wait sleeps in long passes: what comes from the line must end it at
// once all the same.
TEST_F(BuiltInPort, GetWaitWakesAtOnceForAByteOrAHangUpThatComesWhileItSleeps) {
  // The hang-up pass has to come last: it closes the peer, which the byte pass still needs for
  // writing.
  for (bool hangup : {false, true}) {
    SCOPED_TRACE(hangup ? "hang-up" : "byte");
    Open(true);
    // Acts 50 ms later, when the main thread should already be waiting in PortReceive. It captures
    // locals by reference and must be joined before the pass ends.
    std::thread far([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (hangup)
        peer.ClosePeer();
      else
        peer.Write({'w'});
    });
    int64_t t0 = pc::host::MonotonicMs();
    uint8_t b = 0xAA;
    PortReceive(b);
    int64_t took = pc::host::MonotonicMs() - t0;
    far.join();
    EXPECT_EQ(b, hangup ? 0 : 'w');
    EXPECT_LT(took, 700);
    PortClose();
  }
}

// Closing puts back IER but leaves the modem control lines as they were, so the caller stays
// connected while the port is closed.
TEST_F(BuiltInPort, CloseKeepsDtrAndRtsRaisedAndRestoresTheSavedIer) {
  Open(true);
  EXPECT_EQ(Mcr(), pc::mcr::DTR | pc::mcr::RTS | pc::mcr::OUT2);
  PortClose();
  EXPECT_FALSE(uartdrv.port[1].open);
  EXPECT_EQ(Mcr(), pc::mcr::DTR | pc::mcr::RTS | pc::mcr::OUT2);
  EXPECT_EQ(pc::PortIn(COM1 + pc::uartreg::IER), 0);
  EXPECT_TRUE(PortCarrier());  // the call is not dropped
}

TEST_F(BuiltInPort, ReopenAfterADropToDosKeepsSpeedAndLines) {
  Open(true);
  PortClose();
  PortOpen(1);
  EXPECT_TRUE(portswitch.portopened);
  // 115200 / 2400 = 48. The second PortOpen is not followed by PortSetBaud, so the speed must have
  // survived the close.
  EXPECT_EQ(Divisor(COM1), 48);
  EXPECT_EQ(Mcr(), pc::mcr::DTR | pc::mcr::RTS | pc::mcr::OUT2);
  peer.Write({'k'});
  EXPECT_EQ(PortReceiveN(1), std::vector<uint8_t>{'k'});
}

TEST_F(BuiltInPort, AFifoLeftOnIsSwitchedOffAtOpenAndIgnoredByTheHandler) {
  pc::serialhw.com[0].fifo = true;
  Open(true);
  EXPECT_EQ(pc::PortIn(COM1 + pc::uartreg::IIR) & pc::iir::FIFO_ON, 0);
  pc::serialhw.com[0].fifo = true;  // switched on again behind the driver's back
  peer.Write({'f', 'i'});
  EXPECT_EQ(PortReceiveN(2), (std::vector<uint8_t>{'f', 'i'}));
  PortSend('o');
  EXPECT_EQ(peer.Read(1), std::vector<uint8_t>{'o'});
}

TEST_F(BuiltInPort, LineStatusInterruptsOnlyClearTheCondition) {
  Open(true);
  pc::UartInjectLineError(0, pc::lsr::FE | pc::lsr::PE);
  peer.Write({'e'});
  EXPECT_EQ(PortReceiveN(1), std::vector<uint8_t>{'e'});
  // Reading LSR clears its error bits, so finding none here means that the driver has already read
  // them.
  EXPECT_EQ(pc::PortIn(COM1 + pc::uartreg::LSR) & pc::lsr::ERRORS, 0);
}

TEST(UartDriver, SetupDivisorsAndLineControl) {
  qbxtest::SerialReset();
  ASSERT_TRUE(UartOpen(2, 64, 64));
  // The divisor is 115200 / speed, kept within 1 to 2304. Speed 20 would give 5760 and is held at
  // 2304, 1000000 would give 0 and becomes 1, and speed 0 also gets 2304.
  const struct {
    uint32_t speed;
    uint16_t divisor;
  } cases[] = {{300, 384}, {20, 2304}, {2400, 48}, {9600, 12}, {19200, 6}, {115200, 1}, {1000000, 1}, {0, 2304}};
  for (const auto& c : cases) {
    UartSetup(2, c.speed, 8, 'N', 1);
    EXPECT_EQ(Divisor(0x2F8), c.divisor) << c.speed;
  }
  // LCR holds bits - 5 in its low two bits, 0x04 for two stop bits and the parity in 0x38. So 7,
  // 'e', 1 gives 0x02 + 0x18 = 0x1A. Nine bits count as 8, three stop bits as 1, and an unknown
  // parity letter as none.
  const struct {
    uint8_t bits;
    char parity;
    uint8_t stop;
    uint8_t lcr;
  } lines[] = {{8, 'N', 1, 0x03}, {7, 'e', 1, 0x1A}, {5, 'O', 2, 0x0C}, {9, 'M', 1, 0x2B}, {6, 'S', 3, 0x39}, {8, 'x', 2, 0x07}};
  for (const auto& l : lines) {
    UartSetup(2, 2400, l.bits, l.parity, l.stop);
    EXPECT_EQ(pc::PortIn(0x2F8 + pc::uartreg::LCR), l.lcr) << int(l.bits) << l.parity;
  }
  UartCloseAll();
}

// Ports 1 and 3 share IRQ 4, that is vector 8 + 4 = 0x0C and mask bit 0x10, where 0 means enabled.
// Only closing the last open one may restore the vector and mask the line.
TEST(UartDriver, ClosingPortOneLeavesTheSharedVectorToPortThree) {
  qbxtest::SerialReset();
  ASSERT_EQ(pc::GetIntVec(0x0C), pc::DefaultIrqHandler);
  ASSERT_TRUE(UartOpen(3, 128, 128));
  ASSERT_TRUE(UartOpen(1, 128, 128));
  EXPECT_EQ(pc::GetIntVec(0x0C), UartInterrupt);
  EXPECT_EQ(pc::PortIn(pc::PIC_MASK) & 0x10, 0);
  UartClose(1);
  EXPECT_EQ(pc::GetIntVec(0x0C), UartInterrupt);
  EXPECT_EQ(pc::PortIn(pc::PIC_MASK) & 0x10, 0);
  EXPECT_TRUE(uartdrv.port[3].open);
  UartClose(3);
  EXPECT_EQ(pc::GetIntVec(0x0C), pc::DefaultIrqHandler);
  EXPECT_EQ(pc::PortIn(pc::PIC_MASK) & 0x10, 0x10);
}

TEST(UartDriver, OpenRefusesAnOpenPortAndPortsOutsideOneToFour) {
  qbxtest::SerialReset();
  EXPECT_FALSE(UartOpen(0, 16, 16));
  EXPECT_FALSE(UartOpen(5, 16, 16));
  EXPECT_FALSE(UartOpen(255, 16, 16));
  EXPECT_FALSE(UartOpen(1, 0, 16));
  ASSERT_TRUE(UartOpen(4, 16, 16));
  EXPECT_EQ(pc::GetIntVec(0x0B), UartInterrupt);
  // A refused second open must leave the running port alone: its receive ring stays at 16, not 32.
  EXPECT_FALSE(UartOpen(4, 32, 32));
  EXPECT_EQ(uartdrv.port[4].rxsize, 16);
  UartCloseAll();
  EXPECT_EQ(pc::GetIntVec(0x0B), pc::DefaultIrqHandler);
}

TEST(UartDriver, RtsWaterMarksFollowTheRingSize) {
  qbxtest::SerialReset();
  ASSERT_TRUE(UartOpen(1, 2048, 5048));
  // For a ring of 2048 the default marks are size - 2 and size - 1. Below, 65535 is stored as
  // given, while 5000 is cut to 2047.
  EXPECT_EQ(uartdrv.port[1].rtslow, 2046);
  EXPECT_EQ(uartdrv.port[1].rtshigh, 2047);
  UartRtsFlow(1, true, 65535, 65535);
  EXPECT_EQ(uartdrv.port[1].rtslow, 65535);
  EXPECT_EQ(uartdrv.port[1].rtshigh, 65535);
  UartRtsFlow(1, true, 100, 5000);
  EXPECT_EQ(uartdrv.port[1].rtslow, 100);
  EXPECT_EQ(uartdrv.port[1].rtshigh, 2047);
  EXPECT_TRUE(uartdrv.port[1].portoptions & PO_RTSFLOW);
  UartRtsFlow(1, false, 0, 0);
  EXPECT_FALSE(uartdrv.port[1].portoptions & PO_RTSFLOW);
  UartCloseAll();
}

TEST(UartDriver, XonXoffCharactersFallBackToSeventeenAndNineteen) {
  qbxtest::SerialReset();
  ASSERT_TRUE(UartOpen(1, 16, 16));
  // Each character is judged by itself: 1, 2, 3 and 5 are kept, while 40, 'A' and 200 give way to
  // 17 or 19.
  const struct {
    uint8_t xon, xoff, wantxon, wantxoff;
  } cases[] = {{'A', 'A', 17, 19}, {1, 2, 1, 2}, {40, 3, 17, 3}, {5, 200, 5, 19}};
  for (const auto& c : cases) {
    UartXonFlow(1, true, c.xon, c.xoff);
    EXPECT_EQ(uartdrv.port[1].xonchar, c.wantxon);
    EXPECT_EQ(uartdrv.port[1].xoffchar, c.wantxoff);
  }
  UartCloseAll();
}

// The two wait calls must return at once on a closed port; nothing here would ever end their wait.
TEST(UartDriver, CallsOnAPortThatIsNotOpenDoNothing) {
  qbxtest::SerialReset();
  UartPutWait(1, 'x');
  EXPECT_EQ(UartGetWait(1), 0);
  EXPECT_EQ(UartFree(1), 0);
  UartPurge(1, 'B');
  UartClose(1);
  UartSetup(7, 2400, 8, 'N', 1);
  EXPECT_FALSE(UartCarrier(9));
  EXPECT_FALSE(UartCarrier(1));  // no line: no carrier
}

}  // namespace

namespace {

TEST(UartDriver, RingsThatDoNotFitTheHeapAreARunTimeErrorWithInterruptsLeftOn) {
  qbxtest::SerialReset();
  // The rings need 2048 + 5048 = 7096 bytes, so 4000 cannot hold both and PortOpen ends with heap
  // overflow, run-time error 203.
  pc::HeapInit(4000);
  UseInternal();
  EXPECT_EQ(qbxtest::ExitCodeOf([] { PortOpen(1); }), 203);
  EXPECT_TRUE(pc::serialhw.IF);
  EXPECT_FALSE(uartdrv.port[1].open);
  // The test process outlives the simulated halt, so the small heap has to be undone for the tests
  // that follow.
  pc::SystemReset();
  qbxtest::SerialReset();
}

}  // namespace

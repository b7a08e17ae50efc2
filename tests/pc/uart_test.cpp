// The UART and 8259 models through the port-I/O bus, without the driver.
#include <gtest/gtest.h>

#include "support/serialline.h"

namespace {

using namespace pc;
constexpr uint16_t B = 0x3F8;

// A plain handler function can capture nothing, so it reports through these two; SetUp zeroes them
// because they outlive each test's fixture object.
int handled = 0;
uint8_t seeniir = 0;
// IIR is read first, while its cause still stands; the reads of LSR, RBR and MSR then clear line
// status, received data and modem status. The EOI comes last and lets the 8259 deliver IRQ 4
// again.
void CountingHandler() {
  handled++;
  seeniir = PortIn(B + uartreg::IIR);
  PortIn(B + uartreg::LSR);
  PortIn(B + uartreg::RBR);
  PortIn(B + uartreg::MSR);
  PortOut(PIC_CMD, PIC_EOI);
}

class UartBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(peer.error(), "");
    handled = 0;
    seeniir = 0;
  }
  qbxtest::linepeer peer;
};

TEST_F(UartBus, InterruptIdentificationFollowsThePriorityTable) {
  PortOut(B + uartreg::MCR, mcr::DTR | mcr::RTS);  // wires the line to COM1
  PortOut(B + uartreg::IER, ier::RDA | ier::THRE | ier::RLS | ier::MS);
  peer.Write({'x'});
  UartInjectLineError(0, lsr::FE);
  // Looks at the model's field, not the LSR port: a port read would clear the line status
  // condition the next check expects.
  ASSERT_GE(qbxtest::PumpUntil([] { return (serialhw.com[0].lsr & lsr::DR) != 0; }), 0);
  // Line status, received data, transmitter empty, modem status, none; each cleared its own way.
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::RLS);
  PortIn(B + uartreg::LSR);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::RDA);
  EXPECT_EQ(PortIn(B + uartreg::RBR), 'x');
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::THRE);  // reading it clears it
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::MS);
  uint8_t m = PortIn(B + uartreg::MSR);
  EXPECT_EQ(m & (msr::DCD | msr::DSR | msr::CTS), msr::DCD | msr::DSR | msr::CTS);
  EXPECT_NE(m & msr::DDCD, 0);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::NONE);
}

TEST_F(UartBus, AConditionWhoseInterruptIsNotEnabledIsNotReported) {
  PortOut(B + uartreg::MCR, mcr::DTR | mcr::RTS);
  PortOut(B + uartreg::IER, ier::MS);
  peer.Write({'y'});
  ASSERT_GE(qbxtest::PumpUntil([] { return (serialhw.com[0].lsr & lsr::DR) != 0; }), 0);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::MS);
  PortIn(B + uartreg::MSR);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::NONE);  // data is there, but its interrupt is off
  EXPECT_NE(PortIn(B + uartreg::LSR) & lsr::DR, 0);
}

TEST_F(UartBus, WritingTheTransmitterEnableRaisesTransmitterEmptyAgain) {
  PortOut(B + uartreg::IER, ier::THRE);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::THRE);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::NONE);
  PortOut(B + uartreg::IER, 0);
  // Turning the enable from off to on raises the interrupt again although no byte was sent in
  // between.
  PortOut(B + uartreg::IER, ier::THRE);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::THRE);
}

// Vector 0Ch is 8 + IRQ 4. One byte stays pending while the gates open in turn: OUT2, mask bit 4,
// then the interrupt flag. Interrupts go off before the unmasking, so that the handler runs at
// Enable and not inside that PortOut.
TEST_F(UartBus, TheVectorIsCalledOnlyWithOut2UnmaskedAndInterruptsEnabled) {
  SetIntVec(0x0C, CountingHandler);
  PortOut(B + uartreg::IER, ier::RDA);
  PortOut(B + uartreg::MCR, mcr::DTR | mcr::RTS);  // OUT2 low
  peer.Write({'1'});
  qbxtest::PumpUntil([] { return (serialhw.com[0].lsr & lsr::DR) != 0; });
  EXPECT_EQ(handled, 0);
  PortOut(B + uartreg::MCR, mcr::DTR | mcr::RTS | mcr::OUT2);
  EXPECT_EQ(handled, 0);  // IRQ 4 is masked as the BIOS left it
  Disable();
  PortOut(PIC_MASK, PortIn(PIC_MASK) & ~0x10);
  EXPECT_EQ(handled, 0);  // interrupts disabled
  Enable();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(seeniir, iir::RDA);
  EXPECT_EQ(serialhw.isr, 0);  // the handler's EOI
  EXPECT_TRUE(serialhw.IF);
}

TEST_F(UartBus, ANewInterruptWaitsForTheEndOfInterrupt) {
  SetIntVec(0x0C, [] {
    handled++;
    PortIn(B + uartreg::RBR);  // no EOI
  });
  PortOut(PIC_MASK, 0);
  PortOut(B + uartreg::IER, ier::RDA);
  PortOut(B + uartreg::MCR, mcr::DTR | mcr::RTS | mcr::OUT2);
  // The handler takes one byte per call. 'a' leaves IRQ 4 in service (bit 4, 10h), so 'b' sets DR
  // but must wait; the EOI write then runs the handler again before PortOut returns.
  peer.Write({'a', 'b'});
  qbxtest::PumpUntil([] { return handled >= 1 && (serialhw.com[0].lsr & lsr::DR) != 0; }, 50);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(serialhw.isr, 0x10);
  PortOut(PIC_CMD, PIC_EOI);
  EXPECT_EQ(handled, 2);
}

TEST_F(UartBus, TheDivisorLatchSetsTheSpeedAndHidesTheDataRegisters) {
  // LCR bit 7 puts the divisor in place of the data and interrupt enable registers. Divisor 30h is
  // 48, and 115200 / 48 gives 2400 baud.
  PortOut(B + uartreg::LCR, 0x83);
  PortOut(B + uartreg::DLL, 0x30);
  PortOut(B + uartreg::DLM, 0x00);
  EXPECT_EQ(PortIn(B + uartreg::DLL), 0x30);
  PortOut(B + uartreg::LCR, 0x03);
  EXPECT_EQ(PortIn(B + uartreg::IER), 0);
  EXPECT_EQ(serialhw.com[0].dll, 0x30);
}

TEST_F(UartBus, PortsNotWiredToTheLineSeeNoCarrier) {
  PortOut(B + uartreg::MCR, mcr::DTR);
  PortIn(B + uartreg::MSR);
  EXPECT_NE(PortIn(B + uartreg::MSR) & msr::DCD, 0);
  EXPECT_EQ(PortIn(0x2F8 + uartreg::MSR) & msr::DCD, 0);
  EXPECT_EQ(PortIn(0x2E8 + uartreg::MSR), 0);
}

TEST(UartPower, ResetGivesTheBiosMaskAndDefaultVectors) {
  qbxtest::SerialReset();
  // B8h is 10111000b: IRQ 3, 4, 5 and 7 are masked, 0, 1, 2 and 6 open.
  EXPECT_EQ(PortIn(PIC_MASK), 0xB8);
  for (int v = 8; v < 16; v++) EXPECT_EQ(GetIntVec(static_cast<uint8_t>(v)), DefaultIrqHandler);
  EXPECT_EQ(PortIn(B + uartreg::LSR), lsr::THRE | lsr::TEMT);
  EXPECT_EQ(PortIn(B + uartreg::IIR), iir::NONE);
  EXPECT_EQ(PortIn(0x1234), 0xFF);
}

}  // namespace

/*
 * Checks the mouse driver model from both of its sides: tests push motion, clicks and held buttons
 * in as the host would, then read the outcome through interrupt 33h as a DOS program would. Both
 * sides meet in the global pc::mousedrv, so the fixture installs the driver before each test and
 * removes it afterwards. Positions are in pixels and motion is in mickeys, with the speed ratio
 * between them.
 */
#include <gtest/gtest.h>

#include <array>

#include "pc/intr.h"
#include "pc/mousedrv.h"

namespace {

pc::Registers Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
  pc::Registers r;
  r.AX = ax, r.BX = bx, r.CX = cx, r.DX = dx, r.ES = es;
  pc::Intr(0x33, r);
  return r;
}

class MouseDriver : public ::testing::Test {
 protected:
  void SetUp() override { pc::MouseDrvInstall(true); }
  void TearDown() override { pc::MouseDrvInstall(false); }
};

TEST_F(MouseDriver, ResetAnswersPresentWithTwoButtonsAndCentresThePointer) {
  // Position and ratio are moved off their defaults first, so the reset has something to undo. The
  // centre of the 640 by 200 range is 320, 100.
  Call(4, 0, 10, 10);
  Call(0x0F, 0, 1, 1);
  pc::Registers r = Call(0);
  EXPECT_EQ(r.AX, 0xFFFF);
  EXPECT_EQ(r.BX, 2);
  r = Call(3);
  EXPECT_EQ(r.CX, 320);
  EXPECT_EQ(r.DX, 100);
  EXPECT_EQ(pc::mousedrv.hratio, 8);
  EXPECT_EQ(pc::mousedrv.vratio, 16);
  EXPECT_EQ(pc::mousedrv.cursorcount, -1);  // hidden
}

TEST_F(MouseDriver, ButtonsReadAsBitsInBx) {
  struct Case {
    uint8_t held;
    uint16_t bx;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {0xFF, 7}};
  for (const Case& c : cases) {
    pc::MouseDrvButtons(c.held);
    EXPECT_EQ(Call(3).BX, c.bx) << int(c.held);
  }
}

TEST_F(MouseDriver, AClickIsSeenDownByExactlyOneRead) {
  pc::MouseDrvClick();
  // The click is used up by the first read, so a quick press is not missed and not counted twice.
  EXPECT_EQ(Call(3).BX, 1);
  EXPECT_EQ(Call(3).BX, 0);
}

TEST_F(MouseDriver, MotionInMickeysIsScaledByTheSpeedRatio) {
  Call(4, 0, 100, 100);
  // Across, 16 * 8 / 8 = 16 pixels gives 116; down, 16 * 8 / 16 = 8 gives 108.
  pc::MouseDrvMotion(16, 16);  // defaults 8 and 16 mickeys per 8 pixels
  pc::Registers r = Call(3);
  EXPECT_EQ(r.CX, 116);
  EXPECT_EQ(r.DX, 108);
  Call(0x0F, 0, 15, 15);
  Call(4, 0, 100, 100);
  pc::MouseDrvMotion(15, -15);
  r = Call(3);
  EXPECT_EQ(r.CX, 108);
  EXPECT_EQ(r.DX, 92);
  // Remainders are kept: eight steps of 15/8 mickeys add up.
  Call(4, 0, 100, 100);
  // Each single mickey is 8/15 of a pixel. Rounding down each time would leave the pointer at 100;
  // carrying the remainder gives 15 * 8 / 15 = 8 pixels.
  for (int i = 0; i < 15; i++) pc::MouseDrvMotion(1, 0);
  EXPECT_EQ(Call(3).CX, 108);
}

TEST_F(MouseDriver, PositionStaysInsideTheRange) {
  Call(4, 0, 0xFFF6, 5000);  // -10, 5000
  pc::Registers r = Call(3);
  EXPECT_EQ(r.CX, 0);
  EXPECT_EQ(r.DX, 199);
  pc::MouseDrvMotion(100000, -100000);
  r = Call(3);
  EXPECT_EQ(r.CX, 639);
  EXPECT_EQ(r.DX, 0);
}

TEST_F(MouseDriver, ZeroSpeedRatioDoesNotDivideByZero) {
  Call(0x0F, 0, 0, 0);
  Call(4, 0, 100, 100);
  pc::MouseDrvMotion(1, 1);
  pc::Registers r = Call(3);
  // A ratio of 0 acts like 1, so one mickey moves 8 pixels.
  EXPECT_EQ(r.CX, 108);
  EXPECT_EQ(r.DX, 108);
}

TEST_F(MouseDriver, PointerShapeIsReadFromTheLentBlock) {
  std::array<uint8_t, 64> shape{};
  for (size_t i = 0; i < 64; i++) shape[i] = static_cast<uint8_t>(i);
  uint16_t seg = pc::IntrLend(shape.data(), shape.size());
  Call(9, 1, 2, 0, seg);
  // From here seg names no lent block, which is what the later call with offset 8 relies on.
  pc::IntrUnlend(seg);
  EXPECT_EQ(pc::mousedrv.hotx, 1);
  EXPECT_EQ(pc::mousedrv.hoty, 2);
  // Words are stored low byte first: bytes 0 and 1 give 0x0100, bytes 62 and 63 give 0x3F3E.
  EXPECT_EQ(pc::mousedrv.shape[0], 0x0100);
  EXPECT_EQ(pc::mousedrv.shape[31], 0x3F3E);
  // An address that lies outside every lent block leaves the shape alone.
  Call(9, 0, 0, 8, seg);
  EXPECT_EQ(pc::mousedrv.shape[0], 0x0100);
  Call(9, 0, 0, 0, 0x0000);
  EXPECT_EQ(pc::mousedrv.shape[31], 0x3F3E);
}

TEST(MouseDriverAbsent, CallsDoNothingAndReadsGiveBackTheRegisters) {
  pc::MouseDrvInstall(false);
  pc::Registers r = Call(0);
  EXPECT_EQ(r.AX, 0);  // no "present" answer
  r = Call(3);
  EXPECT_EQ(r.BX, 0);
  EXPECT_EQ(r.CX, 0);
  EXPECT_EQ(r.DX, 0);
  pc::MouseDrvClick();
  pc::MouseDrvMotion(50, 50);
  EXPECT_EQ(Call(3).BX, 0);
}

}  // namespace

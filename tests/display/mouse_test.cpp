/*
 * Checks the mouse layer from both ends of interrupt 0x33. Most tests hook the interrupt with a
 * recorder that keeps the last register set and answers function 3 with fixed values; the start-up
 * test turns to the emulated driver and reads its state. The fixture resets the machine, the BIOS
 * data and the layer first, and then clears the recorder, so a test begins with nothing on record.
 */
#include <gtest/gtest.h>

#include "display/mouse.h"
#include "pc/bios.h"
#include "pc/intr.h"
#include "pc/mousedrv.h"
#include "support/halting.h"

namespace {

// A stand-in driver that records what it was called with.
struct seen {
  int calls = 0;
  pc::Registers last;
  uint8_t modebyte = 0;  // the BIOS mode byte during function 0
  uint16_t bx = 0;       // buttons answered by function 3
} drv;

// The registers are copied before function 3 overwrites BX, CX and DX, so drv.last holds what the
// layer sent. 0xFFFE is -2 as a signed 16-bit value.
void FakeDriver(pc::Registers& r) {
  drv.calls++;
  drv.last = r;
  // Has to be read during the call, because the layer puts the byte back before MouseReset
  // returns.
  if (r.AX == 0) drv.modebyte = pc::MemReadByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE);
  if (r.AX == 3) {
    r.BX = drv.bx;
    r.CX = 0xFFFE;
    r.DX = 123;
  }
}

class MouseLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SystemReset();
    pc::BiosReset();
    MouseLayerReset();
    drv = seen{};
    pc::IntrInstall(0x33, FakeDriver);
  }
  void TearDown() override {
    pc::MouseDrvInstall(false);
    pc::SystemReset();
  }
};

TEST_F(MouseLayer, MonofixHidesModeSevenDuringTheReset) {
  pc::MemWriteByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE, 7);
  MouseMonoOn();
  MouseReset();
  EXPECT_EQ(drv.modebyte, 6);
  EXPECT_EQ(pc::MemReadByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE), 7);
  EXPECT_EQ(drv.last.AX, 0);
  EXPECT_EQ(drv.last.BX, 0);
}

TEST_F(MouseLayer, WithoutMonofixOrOutsideModeSevenTheByteIsLeftAlone) {
  pc::MemWriteByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE, 7);
  MouseReset();
  EXPECT_EQ(drv.modebyte, 7);
  pc::MemWriteByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE, 3);
  MouseMonoOn();
  MouseReset();
  EXPECT_EQ(drv.modebyte, 3);
  EXPECT_EQ(pc::MemReadByte(pc::SEG_BIOSDATA, pc::BDA_VIDEOMODE), 3);
}

TEST_F(MouseLayer, CallsUseTheDriversRegisterContract) {
  MouseHide();
  EXPECT_EQ(drv.last.AX, 2);
  MouseMoveTo(100, -5);
  EXPECT_EQ(drv.last.AX, 4);
  EXPECT_EQ(drv.last.CX, 100);
  // -5 in a 16-bit register is 0x10000 - 5 = 0xFFFB.
  EXPECT_EQ(drv.last.DX, 0xFFFB);
  MouseSpeed(15, 15);
  EXPECT_EQ(drv.last.AX, 0x0F);
  EXPECT_EQ(drv.last.CX, 15);
  EXPECT_EQ(drv.last.DX, 15);
  EXPECT_EQ(MouseX(), -2);
  EXPECT_EQ(drv.last.AX, 3);
  EXPECT_EQ(MouseY(), 123);
}

TEST_F(MouseLayer, AnyOfTheFirstThreeButtonsCounts) {
  // Bits 0 to 2 count: 4 is bit 2 alone, while 8 and 0xFFF8 have all three clear.
  struct Case {
    uint16_t bx;
    bool down;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {8, false}, {0xFFF8, false}};
  for (const Case& c : cases) {
    drv.bx = c.bx;
    EXPECT_EQ(MouseButton(), c.down) << c.bx;
  }
}

TEST_F(MouseLayer, ProgramStartSetsTheArrowAndMouseExitResetsAtTheEnd) {
  pc::MouseDrvInstall(true);
  MouseStart();
  EXPECT_EQ(pc::mousedrv.hotx, 1);
  EXPECT_EQ(pc::mousedrv.hoty, 1);
  EXPECT_EQ(pc::mousedrv.shape[1], 0x8FFF);
  EXPECT_EQ(pc::mousedrv.shape[16 + 15], 0x0180);
  EXPECT_EQ(pc::sys.ExitProc, MouseExit);
  MousePlayStart();
  EXPECT_TRUE(mouselayer.monofix);
  EXPECT_EQ(pc::mousedrv.hratio, 15);
  EXPECT_EQ(pc::mousedrv.vratio, 15);
  // Halt runs the exit procedure, which unlinks itself and resets the driver.
  EXPECT_EQ(qbxtest::ExitCodeOf([] { pc::Halt(0); }), 0);
  EXPECT_FALSE(mouselayer.monofix);
  EXPECT_EQ(pc::mousedrv.hratio, 8);  // reset by the exit procedure
  EXPECT_EQ(pc::sys.ExitProc, nullptr);
}

TEST_F(MouseLayer, WithoutADriverReadsGiveZeroAndFalse) {
  // Takes the recorder away too; its answers would be -2 and 123.
  pc::MouseDrvInstall(false);
  MouseStart();
  MouseMoveTo(50, 50);
  EXPECT_EQ(MouseX(), 0);
  EXPECT_EQ(MouseY(), 0);
  EXPECT_FALSE(MouseButton());
}

}  // namespace

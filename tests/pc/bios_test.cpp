/*
 * Raises BIOS interrupts through pc::Intr and compares the answers with the text screen in pc::crt
 * and the adapter settings in pc::bios. Both views share one state: a TextMode call shows in the
 * BIOS mode byte, and bytes put into video memory show in the cells that CrtWrite fills. Since
 * that state is global, the fixture resets it around each test and installs the interrupt handlers
 * before the test body runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/intr.h"

namespace {

struct BiosTest : ::testing::Test {
  void SetUp() override {
    pc::CrtReset();
    pc::BiosReset();
    pc::BiosInstall();
  }
  // Tests switch global flags such as crt.vga, bios.mono and bios.ega; without this reset they
  // would carry over to later tests in the same process.
  void TearDown() override {
    pc::CrtReset();
    pc::BiosReset();
  }
};

// Returns the registers as the handler left them. DX is not a parameter, so a call that needs it
// has to fill its own Registers.
pc::Registers Call(uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  pc::Registers r;
  r.AX = ax;
  r.BX = bx;
  r.CX = cx;
  pc::Intr(n, r);
  return r;
}

TEST_F(BiosTest, CursorShapeCallSetsScanLinesAndBit5HidesTheCursor) {
  Call(0x10, 0x0100, 0, 0x2000);
  EXPECT_FALSE(pc::crt.cursorvisible);
  Call(0x10, 0x0100, 0, 0x0E0F);
  EXPECT_TRUE(pc::crt.cursorvisible);
  EXPECT_EQ(pc::crt.cursorstart, 14);
  EXPECT_EQ(pc::crt.cursorend, 15);
  pc::Registers r = Call(0x10, 0x0300);
  EXPECT_EQ(r.CX, 0x0E0F);
}

TEST_F(BiosTest, FontInformationGives16LinesIn25RowModeAnd8In50) {
  // CX is the character height and DL the last row counted from 0, so 25, 50 and 43 rows answer
  // 24, 49 and 42.
  pc::Registers r = Call(0x10, 0x1130);
  EXPECT_EQ(r.CX, 16);
  EXPECT_EQ(r.DL(), 24);
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  r = Call(0x10, 0x1130);
  EXPECT_EQ(r.CX, 8);
  EXPECT_EQ(r.DL(), 49);
  // An EGA has 350 scan lines in text mode, room for 43 rows of 8 lines, where a VGA's 400 lines
  // hold 50. The mode is set again so that the flag takes effect.
  pc::crt.vga = false;
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  r = Call(0x10, 0x1130);
  EXPECT_EQ(r.CX, 8);
  EXPECT_EQ(r.DL(), 42);
  pc::TextMode(pc::CO80);
  EXPECT_EQ(Call(0x10, 0x1130).CX, 14);  // an EGA's 8 x 14 font
}

TEST_F(BiosTest, EgaInformationAnswersLikeAVgaWithAColourDisplay) {
  // BL = 0x10 selects the EGA information call. Programs detect an EGA by whether BX comes back
  // changed; BH then says 0 for colour or 1 for monochrome.
  pc::Registers r = Call(0x10, 0x1200, 0x0010);
  EXPECT_NE(r.BX, 0x0010);
  EXPECT_EQ(r.BH(), 0);
  EXPECT_EQ(r.BL(), 3);
  pc::bios.mono = true;
  EXPECT_EQ(Call(0x10, 0x1200, 0x0010).BH(), 1);
}

TEST_F(BiosTest, WithoutAnEgaBiosTheEgaCallLeavesBxAlone) {
  pc::bios.ega = false;
  EXPECT_EQ(Call(0x10, 0x1200, 0x0010).BX, 0x0010);
  // The font call is an EGA service too, so CX must come back as it was passed.
  EXPECT_EQ(Call(0x10, 0x1130, 0, 0x1234).CX, 0x1234);
}

TEST_F(BiosTest, EquipmentWordSaysColour80x25OrMonochrome) {
  // Bits 4 and 5 of the equipment word hold the initial video mode: 2 for 80 x 25 colour, 3 for
  // monochrome.
  EXPECT_EQ((Call(0x11, 0).AX >> 4) & 3, 2);
  pc::bios.mono = true;
  EXPECT_EQ((Call(0x11, 0).AX >> 4) & 3, 3);
}

TEST_F(BiosTest, ModeByteFollowsTextModeAndModeSets) {
  EXPECT_EQ(pc::MemReadByte(0x0040, 0x0049), 3);
  EXPECT_FALSE(pc::BiosGraphicsMode());
  Call(0x10, 0x0013);
  // Segment 0x0040 times 16 plus 0x49 is 0x449, which is why the next read through segment 0 must
  // find the same byte.
  EXPECT_EQ(pc::MemReadByte(0x0040, 0x0049), 0x13);
  EXPECT_EQ(pc::MemReadByte(0x0000, 0x0449), 0x13);  // the same byte by its linear address
  EXPECT_TRUE(pc::BiosGraphicsMode());
  EXPECT_EQ(Call(0x10, 0x0F00).AL(), 0x13);
  pc::MemWriteByte(0x0040, 0x0049, 6);  // the mouse layer's monochrome fix writes here
  EXPECT_EQ(pc::bios.videomode, 6);
  pc::TextMode(pc::CO80);
  EXPECT_EQ(pc::bios.videomode, 3);
  pc::TextMode(pc::MONO);
  EXPECT_EQ(pc::bios.videomode, 7);
}

TEST_F(BiosTest, VideoMemoryIsTheCellsCharacterThenAttribute) {
  pc::GotoXY(3, 2);
  pc::TextColor(14);
  pc::TextBackground(1);
  pc::CrtWrite("Hi");
  uint8_t buf[4000];
  pc::VideoMemRead(0xB800, buf, sizeof buf);
  // Column 3 of row 2 is cell 1 * 80 + 2 = 82, at two bytes a cell offset 164. The attribute 0x1E
  // is background 1 in the high nibble and colour 14 in the low one.
  size_t at = (1 * 80 + 2) * 2;
  EXPECT_EQ(buf[at], 'H');
  EXPECT_EQ(buf[at + 1], 0x1E);
  EXPECT_EQ(buf[at + 2], 'i');
  EXPECT_EQ(buf[0], ' ');
  EXPECT_EQ(buf[1], 7);
}

TEST_F(BiosTest, SavedScreenRoundTripsThroughVideoMemory) {
  pc::CrtWrite("first screen");
  std::vector<uint8_t> saved(4000);
  pc::VideoMemRead(0xB800, saved.data(), saved.size());
  pc::TextBackground(4);
  pc::ClrScr();
  pc::CrtWrite("other");
  pc::VideoMemWrite(0xB800, saved.data(), saved.size());
  EXPECT_EQ(pc::CrtRowText(1), "first screen");
  // ClrScr gave this cell background 4, so a 7 here shows that attributes are restored along with
  // characters.
  EXPECT_EQ(pc::CrtCell(40, 12).attr, 7);
  std::vector<uint8_t> again(4000);
  pc::VideoMemRead(0xB800, again.data(), again.size());
  EXPECT_EQ(again, saved);
}

TEST_F(BiosTest, In50RowModeTheFirst4000BytesAreTheTop25RowsOnly) {
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  EXPECT_EQ(pc::VideoMemSize(), 8000u);
  pc::GotoXY(1, 50);
  pc::CrtWrite("status");
  // 25 rows * 80 columns * 2 bytes is 4000, so the write ends exactly with row 25 and must leave
  // row 26 and the status text alone.
  std::vector<uint8_t> blank(4000);
  for (size_t i = 0; i < blank.size(); i += 2) {
    blank[i] = 'x';
    blank[i + 1] = 0x70;
  }
  pc::VideoMemWrite(0xB800, blank.data(), blank.size());
  EXPECT_EQ(pc::CrtCell(80, 25).ch, 'x');
  EXPECT_EQ(pc::CrtCell(1, 26).ch, ' ');
  EXPECT_EQ(pc::CrtRowText(50), "status");
}

TEST_F(BiosTest, AccessOutsideTheScreenReadsFFAndWritesNothing) {
  std::vector<uint8_t> before(4000);
  pc::VideoMemRead(0xB800, before.data(), before.size());
  uint8_t buf[8];
  // Of the 8 bytes asked for, offsets 3996 to 3999 are the last two cells and the other four lie
  // past the screen. buf[3] is the last cell's attribute.
  pc::VideoMemRead(0xB800, 3996, buf, sizeof buf);
  EXPECT_EQ(buf[3], 7);
  EXPECT_EQ(buf[4], 0xFF);
  EXPECT_EQ(buf[7], 0xFF);
  pc::VideoMemRead(0xB000, buf, sizeof buf);  // no monochrome memory on a colour adapter
  EXPECT_EQ(buf[0], 0xFF);
  uint8_t junk[64];
  std::memset(junk, 'Z', sizeof junk);
  // Only 10 of the 64 bytes fit before offset 4000. Those must land and the rest be dropped, so a
  // partly outside write is cut, not refused.
  pc::VideoMemWrite(0xB800, 3990, junk, sizeof junk);
  pc::VideoMemWrite(0xB000, junk, sizeof junk);
  // This offset plus 64 bytes runs past the end of a 64 KiB segment, so it also covers a range
  // that could wrap round.
  pc::VideoMemWrite(0xFFFF, 0xFFF0, junk, sizeof junk);
  std::vector<uint8_t> after(4000);
  pc::VideoMemRead(0xB800, after.data(), after.size());
  for (size_t i = 0; i < 3990; i++) ASSERT_EQ(after[i], before[i]) << i;
  EXPECT_EQ(after[3999], 'Z');
}

TEST_F(BiosTest, MonochromeAdapterKeepsTextAtB000) {
  pc::bios.mono = true;
  pc::CrtWrite("M");
  EXPECT_EQ(pc::VideoTextSegment(), 0xB000);
  EXPECT_EQ(pc::MemReadByte(0xB000, 0), 'M');
  EXPECT_EQ(pc::MemReadByte(0xB800, 0), 0xFF);
}

TEST_F(BiosTest, CursorPositionCallMovesTheConsoleCursor) {
  pc::Registers r;
  r.AX = 0x0200;
  // The BIOS counts rows and columns from 0 and pc::crt from 1, hence the expected 10 and 5.
  r.DX = 0x0409;  // row 4, column 9 (0-based)
  pc::Intr(0x10, r);
  EXPECT_EQ(pc::crt.curx, 10);
  EXPECT_EQ(pc::crt.cury, 5);
  r.AX = 0x0200;
  r.DX = 0xFFFF;  // clamped to the screen
  pc::Intr(0x10, r);
  EXPECT_EQ(pc::crt.curx, 80);
  EXPECT_EQ(pc::crt.cury, 25);
}

}  // namespace

/*
 * Sets up emulated adapters and screen contents, then checks what the door's screen routines
 * report, save and restore. The BIOS flags decide the adapter kind and cell height, and the cell
 * height in turn places the cursor. The screen and BIOS are reset after each test, so a changed
 * video mode does not reach the next one.
 */
#include <gtest/gtest.h>

#include "door/doorrec.h"
#include "door/iotest.h"
#include "door/screen.h"

using qbxtest::DoorTestReset;

namespace {

class Screen : public ::testing::Test {
 protected:
  void SetUp() override { DoorTestReset(); }
  void TearDown() override {
    DoorStateReset();
    pc::BiosReset();
    pc::CrtReset();
  }
};

struct adaptercase {
  const char* name;
  bool ega, mono;
  int kind, cell;
  uint16_t seg;
};

TEST_F(Screen, AdapterKindsCellHeightsAndSegments) {
  const adaptercase cases[] = {
      {"VGA, colour", true, false, 3, 16, 0xB800},
      {"EGA-class, mono display", true, true, 2, 16, 0xB000},
      {"MDA", false, true, 0, 14, 0xB000},
      {"CGA", false, false, 1, 8, 0xB800},
  };
  for (const adaptercase& c : cases) {
    pc::BiosReset();
    pc::bios.ega = c.ega;
    pc::bios.mono = c.mono;
    // The flag does not switch the display by itself; the mono mode is set too, to match the
    // 0xB000 segment expected.
    if (c.mono) pc::TextMode(pc::MONO);
    EXPECT_EQ(HasEGA(), c.ega) << c.name;
    EXPECT_EQ(VideoCard(), c.kind) << c.name;
    EXPECT_EQ(CellHeight(), c.cell) << c.name;
    EXPECT_EQ(ScreenSegment(), c.seg) << c.name;
    // Back to colour, so a mono row does not leave its mode to the next case.
    pc::TextMode(pc::CO80);
  }
}

TEST_F(Screen, VgaCursorSitsOnScanLinesFourteenAndFifteen) {
  HideCursor();
  EXPECT_FALSE(pc::crt.cursorvisible);
  ShowCursor();
  EXPECT_TRUE(pc::crt.cursorvisible);
  EXPECT_EQ(pc::crt.cursorstart, 14);
  EXPECT_EQ(pc::crt.cursorend, 15);
}

// The cursor takes the last two lines of the cell: 6 and 7 of 8 here, 14 and 15 of 16 on a VGA.
TEST_F(Screen, CgaCursorFollowsItsCell) {
  pc::bios.ega = false;
  ShowCursor();
  EXPECT_EQ(pc::crt.cursorstart, 6);
  EXPECT_EQ(pc::crt.cursorend, 7);
}

TEST_F(Screen, SaveAndRestoreTheScreenAndCursor) {
  pc::GotoXY(1, 2);
  pc::TextColor(14);
  pc::CrtWrite("kept");
  // Moves away from where the text ended, so the saved position cannot match by chance.
  pc::GotoXY(9, 6);
  SaveScreen();
  EXPECT_EQ(door.savedx, 9);
  EXPECT_EQ(door.savedy, 6);
  pc::ClrScr();
  pc::CrtWrite("other");
  RestoreScreen();
  EXPECT_EQ(pc::CrtRowText(2), "kept");
  EXPECT_EQ(pc::CrtCell(1, 2).attr, 14);
  EXPECT_EQ(pc::WhereX(), 9);
  EXPECT_EQ(pc::WhereY(), 6);
}

// Row 25 comes back as 'a', while rows 26 and 50 keep what was written after the save.
TEST_F(Screen, FiftyRowModeSavesOnlyTheTopTwentyFiveRows) {
  pc::TextMode(pc::CO80 + pc::FONT8X8);
  ASSERT_EQ(pc::ScreenRows(), 50);
  pc::CrtPutCell(1, 25, {'a', 7});
  pc::CrtPutCell(1, 26, {'b', 7});
  pc::CrtPutCell(1, 50, {'s', 0x70});
  SaveScreen();
  pc::CrtPutCell(1, 25, {'x', 7});
  pc::CrtPutCell(1, 26, {'y', 7});
  pc::CrtPutCell(1, 50, {'t', 0x70});
  RestoreScreen();
  EXPECT_EQ(pc::CrtCell(1, 25).ch, 'a');
  EXPECT_EQ(pc::CrtCell(1, 26).ch, 'y');
  EXPECT_EQ(pc::CrtCell(1, 50).ch, 't');
}

// The second ScreenInit must not take another block: free memory falls by one buffer, not two.
TEST_F(Screen, TheScreenBufferIsOneHeapBlock) {
  size_t before = pc::MaxAvail();
  ScreenInit();
  ScreenInit();
  EXPECT_EQ(before - pc::MaxAvail(), SCREEN_SAVE_BYTES);
}

// Tests the edges of the range: 'z' changes, but its neighbour '{', the '`' just below 'a', and
// bytes above 127 stay.
TEST_F(Screen, UpperTextChangesOnlyAToZ) {
  EXPECT_EQ(UpperText("john doe-99"), "JOHN DOE-99");
  EXPECT_EQ(UpperText("\x84\x81z{`"), "\x84\x81Z{`");
  EXPECT_EQ(UpperText(""), "");
}

}  // namespace

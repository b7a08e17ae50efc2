// The text view on the console: which rows it takes, the standings' text
// screen left alone and the view repainted after it, the status line and the
// hidden cursor shown in one paint.
#include "display/textview.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/ansiscreen.h"
#include "display/displaytest.h"
#include "game/localscreen.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/intr.h"

namespace {

// A console row, all 80 cells (CrtRowText leaves trailing blanks out).
std::string Row(int y) {
  std::string s;
  for (int x = 1; x <= 80; x++) s += static_cast<char>(pc::CrtCell(x, y).ch);
  return s;
}

// A front-end that notes, at every paint, whether the cursor showed and what
// the status line's first cell held.
struct paintlog : pc::crtfrontend {
  struct paint {
    bool cursor;
    uint8_t status;
  };
  std::vector<paint> paints;
  void changed() override { paints.push_back({pc::crt.cursorvisible, pc::CrtCell(1, 25).ch}); }
};

class TextView : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxtest::ResetDisplayWorld();
    LocalScreenReset();
    TextViewReset();
    game.posx = game.posy = 20;
    game.facing = 2;
  }
  void TearDown() override {
    pc::crt.frontend = nullptr;
    LocalScreenReset();
    TextViewReset();
  }
  // Every cell of rows 1..23 is the model's.
  void ExpectViewOnConsole() {
    for (int y = 1; y <= TEXTVIEW_ROWS; y++)
      for (int x = 1; x <= 80; x++) {
        const ansicellrec& m = ansiscreen.cells[size_t((y - 1) * 80 + x - 1)];
        ASSERT_EQ(pc::CrtCell(x, y).ch, m.ch) << x << "," << y;
        ASSERT_EQ(pc::CrtCell(x, y).attr, m.attr) << x << "," << y;
      }
  }
};

TEST_F(TextView, TheViewTakesRowsOneToTwentyThreeAndLeavesTheRestToTheProgram) {
  TextViewStart({"Move: arrows", "Q Quit"});
  EXPECT_FALSE(pc::crt.cursorvisible);
  ASSERT_NE(lscreen.drawview, nullptr);
  EXPECT_EQ(lscreen.mousex, nullptr) << "no pointing device in the text view";
  EXPECT_EQ(lscreen.mousebutton, nullptr);
  for (int y : {24, 25})
    for (int x = 1; x <= 80; x++) pc::CrtPutCell(x, y, pc::crtcell{'X', 0x70});
  lscreen.drawview();
  TextViewShow();
  ExpectViewOnConsole();
  EXPECT_EQ(Row(1).find("Stored:0"), 1u) << Row(1);
  EXPECT_NE(Row(9).find("Move: arrows"), std::string::npos);
  EXPECT_NE(Row(10).find("Q Quit"), std::string::npos);
  EXPECT_EQ(Row(11).substr(52), std::string(28, ' ')) << "only the legend it was given";
  EXPECT_EQ(Row(24), std::string(80, 'X'));
  EXPECT_EQ(Row(25), std::string(80, 'X'));
}

TEST_F(TextView, TheStandingsAreLeftAloneAndTheWholeViewComesBackAfterThem) {
  TextViewStart(TEXTVIEW_KEYS);
  lscreen.drawview();
  TextViewShow();
  screenleave();
  EXPECT_TRUE(pc::crt.cursorvisible) << "the text screen has its cursor";
  pc::ClrScr();
  pc::CrtWriteLn("Rankings for this game:");
  game.posx = 30;  // drawn meanwhile (the view is redrawn on return)
  lscreen.drawview();
  TextViewShow();
  TextViewIdle(0);
  EXPECT_EQ(Row(1).rfind("Rankings for this game:", 0), 0u) << Row(1);
  screenreturn();
  EXPECT_FALSE(pc::crt.cursorvisible);
  ExpectViewOnConsole();
  EXPECT_EQ(Row(24), std::string(80, ' ')) << "the standings' rows below the view are cleared";
  TextViewStop();
  EXPECT_TRUE(pc::crt.cursorvisible);
  EXPECT_FALSE(textview.on);
  EXPECT_EQ(Row(1), std::string(80, ' ')) << "a view still up is cleared away";
}

// The status line's own cursor moves do not show: the status line and the
// view reach the front-end in one paint, the cursor hidden.
TEST_F(TextView, TheIdleWaitPaintsTheStatusLineAndTheViewOnceWithTheCursorHidden) {
  pc::BiosInstall();
  paintlog log;
  pc::crt.frontend = &log;
  TextViewStart(TEXTVIEW_KEYS);
  lscreen.drawview();
  log.paints.clear();
  TextViewIdle(0, [] {
    pc::Registers r;  // as the door's status line does: the BIOS shows the cursor again
    pc::CrtPutCell(1, 25, pc::crtcell{'S', 0x70});
    r.AX = 0x0100;
    r.CX = 0x0607;
    pc::Intr(0x10, r);
  });
  ASSERT_EQ(log.paints.size(), 1u);
  EXPECT_FALSE(log.paints[0].cursor);
  EXPECT_EQ(log.paints[0].status, 'S');
  ExpectViewOnConsole();
}

}  // namespace

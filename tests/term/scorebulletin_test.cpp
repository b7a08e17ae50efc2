// The ANSI score bulletin as a caller's ANSI-BBS terminal shows it: every
// line in place on one 80 x 24 screen, in its colours, nothing scrolled off.
// The picture (build/score-bulletin.png) is the one in docs/sysop-tools.md.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/bulletin.h"
#include "pc/crt.h"
#include "pc/host/screenimage.h"
#include "pc/keyscript.h"
#include "term/ansi.h"

namespace {

// The players are out of score order and two share 212, so the expected rows can show both the
// ranking and a tie: ANN LEE and MAX ROSS get ranks 2 and 3. Every slot is marked free first, so
// those past the fifth hold no player.
gamefilesrec Sample() {
  gamefilesrec g;
  playerrec free;
  free.name.set(FREESLOT);
  g.roster.slots.fill(free);
  // The \x41 in the last name is a plain A. A hex escape swallows every hex digit after it, so
  // "\x8EA" would be read as one escape, not two characters.
  const struct {
    const char* name;
    int stored;
  } players[] = {{"ANN LEE", 212}, {"JOHN SMITH", 347}, {"KIM PARK", 95}, {"MAX ROSS", 212}, {"JOS\x82 D\x8E\x41Z", 18}};
  for (int i = 0; i < 5; i++) {
    g.roster.slots[i].name.set(players[i].name);
    g.roster.slots[i].stored = uint16_t(players[i].stored);
  }
  g.roster.numslots = 5;
  g.cheeseleft = 416;
  g.slist.winners[0].set("SUE GREEN");
  g.slist.winners[1].set("BOB KING");
  g.slist.numwinners = 2;
  return g;
}

struct ScoreBulletinOnScreen : ::testing::Test {
  void SetUp() override {
    pc::CrtReset();
    pc::KeyScriptReset();
    term::AnsiReset(24);
  }
  void TearDown() override { pc::CrtReset(); }
};

TEST_F(ScoreBulletinOnScreen, EveryLineIsInPlaceInItsColours) {
  // A screen the caller had before: the bulletin clears it.
  term::AnsiWrite("old text\r\nmore old text\r\n");
  term::AnsiWrite(bulletinansi("The Cheese Cellar BBS", Sample()));
  const char* rows[] = {"Quibrix 93 at The Cheese Cellar BBS",
                        "",
                        "Rank   Name                          Cheese Stored",
                        "1       JOHN SMITH                   347",
                        "2       ANN LEE                      212",
                        "3       MAX ROSS                     212",
                        "4       KIM PARK                     95",
                        "5       JOS\x82 D\x8E\x41Z                    18",
                        "",
                        "Cheese left in the maze: 416 of 1000      Players: 5 of 12",
                        "",
                        "Winner(s) of the last game:",
                        "SUE GREEN, BOB KING"};
  // Rows 14 to 24 must be blank, and the index into rows is only used up to 13, its last line. Row
  // 2 is expected empty where "more old text" stood, which shows the clearing.
  for (int y = 1; y <= 24; y++) {
    std::string row = pc::CrtRowText(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, y <= 13 ? rows[y - 1] : "") << "row " << y;
  }
  // Thirteen lines, the last one ended too, leave the cursor on row 14.
  EXPECT_EQ(pc::crt.cury, 14) << "the cursor below the last line, for the BBS's prompt";
  // The high digit of an attribute is the background and the low one the text: 0x1F is 15 on 1.
  EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x1F) << "title: bright white on blue";
  // The title's text is far shorter than 79 columns, so this cell is coloured by the bar alone.
  EXPECT_EQ(pc::CrtCell(79, 1).attr, 0x1F) << "the title bar spans the line";
  EXPECT_EQ(pc::CrtCell(1, 3).attr, 0x0B) << "heading: bright cyan";
  EXPECT_EQ(pc::CrtCell(1, 4).attr, 0x0E) << "rank: yellow";
  EXPECT_EQ(pc::CrtCell(9, 4).attr, 0x07) << "name";
  // The name starts at column 9 and the score 29 columns on, so 38 is the 3 of 347.
  EXPECT_EQ(pc::CrtCell(38, 4).attr, 0x0A) << "score: bright green";
  EXPECT_EQ(pc::CrtCell(26, 10).attr, 0x0F) << "the cheese left: bright white";
  EXPECT_EQ(pc::CrtCell(1, 10).attr, 0x03) << "its label: cyan";
  EXPECT_EQ(pc::CrtCell(1, 13).attr, 0x0E) << "winners: yellow";

  pc::host::screenimage img;
  pc::host::RenderScreen(img);
  ASSERT_FALSE(img.graphics);
  const std::string out = std::string(QBX_BINARY_DIR) + "/score-bulletin.png";
  ASSERT_TRUE(pc::host::WritePng(out, img));
  EXPECT_GT(std::filesystem::file_size(out), 2000u);
}

}  // namespace

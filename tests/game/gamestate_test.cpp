/*
 * Checks how records in memory turn into the bytes of the game files and back, and how grid access
 * treats cells outside the maze. The tests work on local buffers only and need no files.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/gamestate.h"

namespace {

TEST(GameStateLayout, PlayerRecordBytesAreLittleEndianWithNameAtOffset11) {
  playerrec p;
  p.x = 175;
  p.y = -2;
  p.homex = 0x1234;
  p.homey = 150;
  p.stored = 0xABCD;
  p.carried = 10;
  p.name.set("MARY SMITH");
  uint8_t b[PLAYERREC_SIZE] = {};
  StorePlayer(p, b);
  // Low byte first: -2 is FE FF. The first 10 is carried, the second the name's length.
  const uint8_t want[16] = {175, 0, 0xFE, 0xFF, 0x34, 0x12, 150, 0, 0xCD, 0xAB, 10, 10, 'M', 'A', 'R', 'Y'};
  for (int i = 0; i < 16; i++) EXPECT_EQ(b[i], want[i]) << "offset " << i;
  playerrec q;
  LoadPlayer(b, q);
  EXPECT_EQ(q.y, -2);
  EXPECT_EQ(q.name.str(), "MARY SMITH");
}

TEST(GameStateLayout, SlistRoundTripsByteForByteIncludingUncountedNameBytes) {
  std::vector<uint8_t> in(SLIST_SIZE);
  // Raw bytes in every place, out-of-range ones too: numwinners gets 758 * 7 + 3 = 5309, cut to
  // 189.
  for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<uint8_t>(i * 7 + 3);
  slistrec s;
  LoadSlist(in.data(), s);
  std::vector<uint8_t> out(SLIST_SIZE);
  StoreSlist(s, out.data());
  EXPECT_EQ(in, out);
  // numwinners is the last byte; topten starts at 276, winners at 506.
  EXPECT_EQ(s.numwinners, in[758]);
  EXPECT_EQ(s.topten[0].name.b[0], in[276]);
  EXPECT_EQ(s.winners[0].b[0], in[506]);
}

TEST(GameStateLayout, NameLengthByteAbove20IsCutWhenRead) {
  name21 n;
  n.b[0] = 255;
  for (int i = 1; i < 21; i++) n.b[i] = 'A';
  EXPECT_EQ(n.str().size(), 20u);
}

TEST(GameStateGrid, OutsideTheMazeReadsAsWalledAndIsNeverWritten) {
  gridrec g{};
  SetCell(g.data(), 0, 5, 0xFF);
  SetCell(g.data(), 176, 1, 0xFF);
  SetCell(g.data(), 1, 151, 0xFF);
  for (uint8_t v : g) ASSERT_EQ(v, 0);
  EXPECT_EQ(GetCell(g.data(), -3, 1), 0x0F);
  SetCell(g.data(), 175, 150, 0x22);
  EXPECT_EQ(g[GRID_BYTES - 1], 0x22);
  // Cells run down each column of 150: (2, 1) comes right after (1, 150).
  EXPECT_EQ(CellIndex(2, 1), 150u);
}

}  // namespace

// The merge rule of a save: a visit's changes applied to the game files as
// other nodes left them.
#include "game/merge.h"

#include <gtest/gtest.h>

#include "game/gamefiles.h"

namespace {

// One three-way merge of a single piece: base is the entry as loaded, mine as this visit leaves
// it, theirs as the file holds it now, and want the result. again counts pieces that both visits
// took, which mergeleft needs so that they are not subtracted twice.
struct cheesecase {
  const char* what;
  bool remote;
  Cheezrec base, mine, theirs, want;
  int again;
};

// One entry of the list at a time (entry 500), the others alike in all three.
TEST(MergeRule, CheeseEntries) {
  // Same cell, present or taken, so a row built from these two alone differs in nothing but the
  // taking.
  const Cheezrec P{10, 20, 1}, T{10, 20, 0};
  const cheesecase cases[] = {
      {"unchanged anywhere", false, P, P, P, P, 0},
      {"only theirs took it", false, P, P, T, T, 0},
      {"only mine took it", false, P, T, P, T, 0},
      {"both took it: counted once", false, P, T, T, T, 1},
      {"mine took it, theirs moved it (a damaged file)", false, P, T, {11, 21, 1}, {11, 21, 0}, 0},
      {"already taken at load, theirs unchanged", false, T, T, T, T, 0},
      {"remote: a piece taken where it lay", true, P, T, P, T, 0},
      {"remote: both took it", true, P, T, T, T, 1},
      {"remote: a piece moved is no change", true, P, {30, 40, 1}, P, P, 0},
      {"remote: taken at another cell is no change", true, P, {30, 40, 0}, P, P, 0},
      {"remote: a taken piece put back is no change", true, T, P, T, T, 0},
      {"remote: a taken piece put back while theirs is unchanged", true, T, P, T, T, 0},
      {"local: a piece put back where theirs is unchanged is mine", false, T, P, T, P, 0},
      {"local: both changed, theirs' cell wins, taken", false, P, {12, 13, 1}, {14, 15, 1}, {14, 15, 0}, 0},
  };
  for (const cheesecase& c : cases) {
    cheeselistrec base{}, mine{}, theirs{};
    // The other entries are valid and present in all three lists, so any change to them in the
    // result comes from the merge itself.
    for (int i = 0; i < NUM_CHEESE; i++) base[i] = mine[i] = theirs[i] = Cheezrec{uint8_t(i % 175 + 1), 7, 1};
    base[500] = c.base;
    mine[500] = c.mine;
    theirs[500] = c.theirs;
    cheesemergerec m = mergecheese(base, mine, theirs, c.remote);
    EXPECT_EQ(m.list[500].x, c.want.x) << c.what;
    EXPECT_EQ(m.list[500].y, c.want.y) << c.what;
    EXPECT_EQ(m.list[500].present, c.want.present) << c.what;
    // The count covers the whole list, but only entry 500 can add to it.
    EXPECT_EQ(m.again, c.again) << c.what;
    for (int i = 0; i < NUM_CHEESE; i++)
      if (i != 500) {
        ASSERT_EQ(m.list[i].present, 1) << c.what << " entry " << i;
      }
  }
}

// The result is theirs less what this visit alone took, base - mine - again. For 800, 795, 790
// with 2 taken twice, that is 5 - 2 = 3, and 790 - 3 = 787. The last two rows pass the ends of the
// 16-bit field, 5 - 100 and 65535 + 1000, and must stop at 0 and 65535 instead of wrapping.
TEST(MergeRule, CheeseLeft) {
  struct leftcase {
    uint16_t base, mine, theirs;
    int again;
    uint16_t want;
  } cases[] = {
      {800, 795, 800, 0, 795},  // one node: what it holds
      {800, 795, 790, 0, 785},  // the other node took 10, this one 5
      {800, 795, 790, 2, 787},  // two of this visit's five were already gone
      {1000, 1000, 600, 0, 600},  // this visit took nothing
      {100, 0, 5, 0, 0},          // never below nothing
      {0, 1000, 65535, 0, 65535}, // nor above the field
  };
  for (const leftcase& c : cases)
    EXPECT_EQ(mergeleft(c.base, c.mine, c.theirs, c.again), c.want)
        << c.base << " " << c.mine << " " << c.theirs << " " << c.again;
}

// Builds a slot with nothing carried and a hole at (50,60) unless told otherwise. The casts narrow
// to the width of the record's fields, so callers must pass values that fit.
playerrec Player(const char* name, int x, int y, int stored, int carried = 0, int hx = 50, int hy = 60) {
  playerrec p;
  p.name.set(name);
  p.x = int16_t(x);
  p.y = int16_t(y);
  p.homex = int16_t(hx);
  p.homey = int16_t(hy);
  p.stored = uint16_t(stored);
  p.carried = uint8_t(carried);
  return p;
}

// Puts the given players in the first slots and names the rest FREESLOT, the mark of a free slot.
// The list must not be longer than the slot array, since nothing here checks it.
rosterrec Roster(std::initializer_list<playerrec> players) {
  rosterrec r;
  playerrec free;
  free.name.set(FREESLOT);
  r.slots.fill(free);
  int i = 0;
  for (const playerrec& p : players) r.slots[i++] = p;
  r.numslots = uint16_t(i);
  return r;
}

TEST(MergeRule, CallersSlotFoundAgainByName) {
  // The same caller on two nodes: the other node stored 7 meanwhile and
  // moved the player to slot 2's place in the list.
  rosterrec theirs = Roster({Player("ANN LEE", 3, 3, 20), Player("BOB RAY", 9, 9, 57, 0, 70, 80)});
  const playerrec base = Player("BOB RAY", 5, 5, 50, 0, 70, 80);
  const playerrec mine = Player("BOB RAY", 6, 7, 53, 4, 70, 80);
  // mergeslot changes theirs in place and reports the slot counted from 1, so slot 2 is slots[1].
  // Position and load come from mine, but the stored total adds this visit's gain to theirs: 53 -
  // 50 = 3, and 57 + 3 = 60. Copying mine would lose the 7 stored on the other node.
  slotmergerec r = mergeslot(theirs, base, mine, "BOB RAY");
  EXPECT_EQ(r.how, slotmerge::placed);
  EXPECT_EQ(r.slot, 2);
  const playerrec& s = theirs.slots[1];
  EXPECT_EQ(s.x, 6);
  EXPECT_EQ(s.y, 7);
  EXPECT_EQ(s.carried, 4);
  EXPECT_EQ(s.stored, 57 + 3) << "theirs plus this visit's change";
  EXPECT_EQ(theirs.slots[0].stored, 20) << "the other slots are theirs";
  EXPECT_EQ(theirs.numslots, 2);
}

TEST(MergeRule, NewPlayerWhoseSlotWasTakenGetsTheNextFreeOne) {
  // Both nodes gave slot 1 to their new caller; the other saved first.
  rosterrec theirs = Roster({Player("ANN LEE", 3, 3, 20)});
  const playerrec base = Player("BOB RAY", 4, 4, 0, 0, 4, 4);
  const playerrec mine = Player("BOB RAY", 8, 9, 12, 2, 4, 4);
  // No slot in theirs names BOB RAY, so he goes into the first free one with his whole record, and
  // the player count grows from 1 to 2.
  slotmergerec r = mergeslot(theirs, base, mine, "BOB RAY");
  EXPECT_EQ(r.how, slotmerge::moved);
  EXPECT_EQ(r.slot, 2);
  EXPECT_EQ(theirs.slots[0].name.str(), "ANN LEE");
  EXPECT_EQ(theirs.slots[1].name.str(), "BOB RAY");
  EXPECT_EQ(theirs.slots[1].stored, 12);
  EXPECT_EQ(theirs.slots[1].homex, 4) << "the hole the caller played with";
  EXPECT_EQ(theirs.numslots, 2);
}

TEST(MergeRule, NoFreeSlotLeftChangesNobody) {
  rosterrec theirs;
  // The slots are all taken, none by the caller, and each has its own name and total, so an
  // overwritten or swapped slot would show.
  for (int i = 0; i < NUM_SLOTS; i++) theirs.slots[i] = Player(("P" + std::to_string(i)).c_str(), 1, 1, i);
  theirs.numslots = NUM_SLOTS;
  // A copy is needed because mergeslot works on theirs directly.
  const rosterrec before = theirs;
  slotmergerec r = mergeslot(theirs, Player("BOB RAY", 1, 1, 0), Player("BOB RAY", 2, 2, 9), "BOB RAY");
  EXPECT_EQ(r.how, slotmerge::lost);
  for (int i = 0; i < NUM_SLOTS; i++) {
    EXPECT_EQ(theirs.slots[i].name.str(), before.slots[i].name.str());
    EXPECT_EQ(theirs.slots[i].stored, before.slots[i].stored);
  }
}

TEST(MergeRule, GivingUpFreesTheSlotThatNamesTheCaller) {
  rosterrec theirs = Roster({Player("ANN LEE", 3, 3, 20), Player("BOB RAY", 9, 9, 57)});
  // Giving up is told by the FREESLOT name in mine. The caller's own name therefore has to be
  // passed separately, or the slot to free could not be found.
  playerrec gone = Player(FREESLOT, 0, 0, 0, 0, 70, 80);
  slotmergerec r = mergeslot(theirs, Player("BOB RAY", 5, 5, 50), gone, "BOB RAY");
  EXPECT_EQ(r.how, slotmerge::freed);
  EXPECT_EQ(r.slot, 2);
  EXPECT_EQ(theirs.slots[1].name.str(), FREESLOT);
  EXPECT_EQ(theirs.slots[0].name.str(), "ANN LEE");
  // Already gone (given up on another node too): nothing to do.
  rosterrec other = Roster({Player("ANN LEE", 3, 3, 20)});
  // An absent caller who is giving up must not be handed a new slot, unlike a new player whose
  // name is missing from the roster.
  EXPECT_EQ(mergeslot(other, Player("BOB RAY", 5, 5, 50), gone, "BOB RAY").how, slotmerge::absent);
  EXPECT_EQ(other.slots[0].name.str(), "ANN LEE");
}

// Totals stop at the ends of the 16-bit field. 65530 + 100 = 65630 would wrap to 94, and 2 - 50 =
// -48 would wrap to 65488, turning an empty store into a huge one.
TEST(MergeRule, StoredStaysInItsField) {
  rosterrec theirs = Roster({Player("BOB RAY", 1, 1, 65530)});
  mergeslot(theirs, Player("BOB RAY", 1, 1, 0), Player("BOB RAY", 1, 1, 100), "BOB RAY");
  EXPECT_EQ(theirs.slots[0].stored, 65535);
  rosterrec low = Roster({Player("BOB RAY", 1, 1, 2)});
  mergeslot(low, Player("BOB RAY", 1, 1, 50), Player("BOB RAY", 1, 1, 0), "BOB RAY");
  EXPECT_EQ(low.slots[0].stored, 0);
}

TEST(MergeRule, GameIdentityIsTheCellsOfThePieces) {
  cheeselistrec a{}, b{};
  for (int i = 0; i < NUM_CHEESE; i++) a[i] = b[i] = Cheezrec{uint8_t(i % 175 + 1), uint8_t(i % 150 + 1), 1};
  b[3].present = 0;
  EXPECT_TRUE(samegame(a, b)) << "taking pieces keeps the game";
  // Entry 999 starts at y = 999 % 150 + 1 = 100 and moves to 101, still inside the maze. One moved
  // piece makes it another game, and using the last entry shows that the comparison runs to the
  // end of the list.
  b[999].y = uint8_t(b[999].y % 150 + 1);
  EXPECT_FALSE(samegame(a, b));
}

}  // namespace

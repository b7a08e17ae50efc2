/*
 * Reconciles a finished visit with game data that may have changed since it was loaded. Cheese is
 * settled entry by entry; the duplicate takes that mergecheese counts are what mergeleft adds
 * back, keeping the total in step with the list. Stored totals merge as differences, not
 * overwrites.
 */
#include "game/merge.h"

#include <algorithm>

#include "game/gamefiles.h"

namespace {

bool same(const Cheezrec& a, const Cheezrec& b) { return a.x == b.x && a.y == b.y && a.present == b.present; }

// Works on long because a difference can fall below zero, which in uint16_t would wrap to a large
// count.
uint16_t clamp16(long v) { return static_cast<uint16_t>(std::clamp<long>(v, 0, 65535)); }

}  // namespace

bool cheesechanged(const Cheezrec& b, const Cheezrec& m, bool remote) {
  if (!remote) return !same(b, m);
  return b.present != 0 && m.present == 0 && m.x == b.x && m.y == b.y;
}

cheesemergerec mergecheese(const cheeselistrec& base, const cheeselistrec& mine, const cheeselistrec& theirs,
                           bool remote) {
  cheesemergerec out;
  for (size_t i = 0; i < base.size(); i++) {
    const Cheezrec& b = base[i];
    const Cheezrec& m = mine[i];
    const Cheezrec& t = theirs[i];
    if (!cheesechanged(b, m, remote)) {
      out.list[i] = t;
      continue;
    }
    if (b.present != 0 && m.present == 0) out.taken++;
    if (same(t, b)) {
      out.list[i] = m;
    } else {
      // Taken wins even when theirs still shows a piece here.
      out.list[i] = Cheezrec{t.x, t.y, 0};
      if (b.present != 0 && m.present == 0 && t.present == 0) out.again++;
    }
  }
  return out;
}

// With base 500, mine 497, theirs 498 and again 1 this gives 498 - 3 + 1 = 496, as five takes with
// one duplicate remove four pieces.
uint16_t mergeleft(uint16_t base, uint16_t mine, uint16_t theirs, int again) {
  return clamp16(static_cast<long>(theirs) + (static_cast<long>(mine) - static_cast<long>(base)) + again);
}

slotmergerec mergeslot(rosterrec& theirs, const playerrec& base, const playerrec& mine, const std::string& name) {
  int found = 0;
  for (int i = 1; i <= NUM_SLOTS; i++)
    if (sameplayer(theirs.slots[i - 1].name.str(), name)) {
      found = i;
      break;
    }
  slotmergerec res;
  if (mine.name.str() == FREESLOT && name != FREESLOT) {
    if (found == 0) return slotmergerec{slotmerge::absent, 0};
    theirs.slots[found - 1] = mine;
    return slotmergerec{slotmerge::freed, found};
  }
  playerrec p = mine;
  if (found != 0) {
    const playerrec& t = theirs.slots[found - 1];
    p.homex = t.homex;
    p.homey = t.homey;
    // Base 10, mine 15 and theirs 12 give 12 + 5 = 17.
    p.stored = clamp16(static_cast<long>(t.stored) + (static_cast<long>(mine.stored) - static_cast<long>(base.stored)));
    res = slotmergerec{slotmerge::placed, found};
  } else {
    for (int i = 1; i <= NUM_SLOTS && found == 0; i++)
      if (theirs.slots[i - 1].name.str() == FREESLOT) found = i;
    if (found == 0) return slotmergerec{slotmerge::lost, 0};
    p.stored = clamp16(static_cast<long>(mine.stored) - static_cast<long>(base.stored));
    res = slotmergerec{slotmerge::moved, found};
  }
  theirs.slots[found - 1] = p;
  // Rankings list only slots up to numslots, so a free slot taken above it must raise the count.
  if (theirs.numslots < found) theirs.numslots = static_cast<uint16_t>(found);
  return res;
}

bool samegame(const cheeselistrec& a, const cheeselistrec& b) {
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

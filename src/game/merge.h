// Merging one visit's results into the game files as other nodes left them.
// Three versions of the game meet at a save: what the visit loaded (base),
// what it holds now (mine) and what the files hold now (theirs).  Only what
// the visit changed is applied to theirs.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "game/gamestate.h"

using cheeselistrec = std::array<Cheezrec, NUM_CHEESE>;

// Whether the visit changed cheese entry b into m.  In local play any change
// counts; from a remote terminal, whose list is not to be trusted, only a
// piece that was present and is now taken at the same cell.
bool cheesechanged(const Cheezrec& b, const Cheezrec& m, bool remote);

struct cheesemergerec {
  cheeselistrec list{};
  int again = 0;  // pieces this visit took that another node had already taken
  int taken = 0;  // pieces this visit took (its list's entries that went from present to taken)
};

// Per entry: unchanged by the visit, theirs; changed only by the visit,
// mine; changed by both, taken at theirs' cell.
cheesemergerec mergecheese(const cheeselistrec& base, const cheeselistrec& mine, const cheeselistrec& theirs,
                           bool remote);

// cheeseleft: theirs, plus the visit's change of it, plus one for each piece
// the visit took that another node had already taken (0..65535).
uint16_t mergeleft(uint16_t base, uint16_t mine, uint16_t theirs, int again);

// What became of the caller's slot.
enum class slotmerge { placed, moved, freed, absent, lost };
struct slotmergerec {
  slotmerge how = slotmerge::lost;
  int slot = 0;  // 1..12 for placed, moved and freed
};

// Puts the caller's player (named name) into theirs.  base is the caller's
// record as the visit loaded it, mine as the visit leaves it (a player who
// gave up is named "NOPLAYER").  The slot is found again by name: the
// position, carried count and name are the visit's, stored is theirs plus
// the visit's change, the hole stays theirs.  A caller no slot names takes
// the first free slot (moved) with the visit's own change as stored; with
// none free nothing is changed (lost).  A player who gave up frees the slot
// that names them (freed), or changes nothing when none does (absent).
slotmergerec mergeslot(rosterrec& theirs, const playerrec& base, const playerrec& mine, const std::string& name);

// The identity of a game: the cells of its 1000 pieces, drawn anew for every
// game and never changed while it lasts.
bool samegame(const cheeselistrec& a, const cheeselistrec& b);

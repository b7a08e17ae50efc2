/*
 * Turns the roster's stored totals into standings and shows them. The built-in screens of
 * showranks read the ranklist kept in game.slist, not the roster, so sortranks must run first.
 * checkwin works from the roster directly and records the winners and top ten in the same slist
 * for later display.
 */
#include "game/ranks.h"

#include <algorithm>
#include <array>

#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/localscreen.h"

namespace {

const char* const RANKHEAD = "Rank   Name                          Cheese Stored";

int numslots() { return std::min<int>(game.roster.numslots, NUM_SLOTS); }

void waitkey() { playwaitkey(); }

void blanklines(int n) {
  for (int i = 0; i < n; i++) playtextline("");
}

}  // namespace

// A one-digit rank gets an extra space so that names line up with those of two-digit ranks; a name
// over 29 characters is not cut and pushes the score to the right.
std::string rankline(int rank, const std::string& name, unsigned score) {
  std::string s = std::to_string(rank);
  if (s.size() == 1) s += ' ';
  s += "      ";
  s += name;
  if (name.size() < 29) s += std::string(29 - name.size(), ' ');
  s += std::to_string(score);
  return s;
}

std::array<rankrec, NUM_SLOTS> rankroster(const rosterrec& r) {
  std::array<int, NUM_SLOTS> order{};
  for (int i = 0; i < NUM_SLOTS; i++) order[i] = i;
  const int n = std::min<int>(r.numslots, NUM_SLOTS);
  // Only indexes move: totals 5, 9, 5 give the order 1, 0, 2.
  if (n > 1)
    std::stable_sort(order.begin(), order.begin() + n,
                     [&r](int a, int b) { return r.slots[a].stored > r.slots[b].stored; });
  std::array<rankrec, NUM_SLOTS> out{};
  for (int p = 0; p < NUM_SLOTS; p++) {
    const playerrec& s = r.slots[order[p]];
    out[p].name = s.name;
    out[p].score = s.stored;
  }
  return out;
}

std::vector<rankrec> listedranks(const std::array<rankrec, NUM_SLOTS>& ranklist, int numslots) {
  std::vector<rankrec> out;
  for (int p = 0; p < std::min(numslots, NUM_SLOTS); p++)
    if (ranklist[p].name.str() != FREESLOT) out.push_back(ranklist[p]);
  return out;
}

void sortranks() { game.slist.ranklist = rankroster(game.roster); }

void checkwin() {
  game.gamewon = game.cheeseleft < 100;
  // Without a win, the winners of the previous game stay in slist for showranks.
  if (!game.gamewon) return;
  const int n = numslots();
  uint16_t best = 0;
  for (int i = 0; i < n; i++) best = std::max(best, game.roster.slots[i].stored);
  int k = 0;
  for (int i = 0; i < n; i++) {
    const playerrec& s = game.roster.slots[i];
    // Every slot that ties for the best total is a winner.
    if (s.stored != best) continue;
    auto& top = game.slist.topten;
    for (int j = 0; j < 10; j++) {
      // Strictly less puts a newcomer behind equal scores: 70 enters 90, 70, 50 in third place.
      // When no score is lower, the top ten stays unchanged but the slot still wins.
      if (top[j].score < best) {
        // Runs from the bottom up so that no entry is overwritten before it is copied; the tenth
        // drops out.
        for (int m = 9; m > j; m--) top[m] = top[m - 1];
        top[j].name = s.name;
        top[j].score = best;
        break;
      }
    }
    game.slist.winners[k] = s.name;
    k++;
  }
  game.slist.numwinners = static_cast<uint8_t>(k);
}

void showranks() {
  if (lscreen.standings) {
    lscreen.standings();
    return;
  }
  screenleave();
  playtextclear();
  playtextline("Rankings for this game:");
  playtextline("");
  playtextline(RANKHEAD);
  int r = 0;
  // Numbered after free slots are dropped, so the ranks have no gaps.
  for (const rankrec& e : listedranks(game.slist.ranklist, numslots())) playtextline(rankline(++r, e.name.str(), e.score));
  blanklines(5);
  playtextline("Press a key to see the winner(s) of the last game");
  waitkey();

  playtextclear();
  playtextline("Winner(s) of the last game:");
  playtextline("");
  const int nw = std::min<int>(game.slist.numwinners, NUM_SLOTS);
  for (int i = 0; i < nw; i++) playtextline(game.slist.winners[i].str());
  blanklines(5);
  playtextline("Press a key to see the Top Ten winners list");
  waitkey();

  playtextclear();
  playtextline("Top Ten Winners");
  playtextline("");
  playtextline(RANKHEAD);
  for (int p = 0; p < 10; p++) {
    const rankrec& e = game.slist.topten[p];
    playtextline(rankline(p + 1, e.name.str(), e.score));
  }
  blanklines(5);
  playtextline("Press any key");
  waitkey();
  screenreturn();
}

/*
 * Writes the text pages of play as rows of coloured pieces through the door's output. Screen opens
 * a page with its title, Line and RankLine fill it, and a key wait holds it until the caller has
 * read it. The figures come from the shared game record, which these routines only read.
 * AnsiStandings keeps its pages between screenleave and screenreturn, so an early return added
 * there must still reach screenreturn.
 */
#include "visit/ansitexts.h"

#include <algorithm>

#include "door/doorio.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "game/ranks.h"
#include "visit/ansiplay.h"

namespace {

// Colours of the texts (PC colours, on black: AnsiTextColour).
constexpr uint8_t TITLE = 14, TEXT = 7, HEAD = 11, RANK = 14, NAME = 15, SCORE = 10, LABEL = 11, VALUE = 15,
                  PROMPT = 3;

const char* const RANKHEAD = "Rank   Name                          Cheese Stored";

struct piece {
  uint8_t fore;
  std::string text;
};

// Sets the colour anew for each piece and breaks the line only after the last, so pieces stand
// side by side with no padding between them. The last colour stays in force, which is why the
// pages end with SetFore(7).
void Line(const std::vector<piece>& pieces) {
  for (const piece& p : pieces) {
    AnsiTextColour(p.fore);
    DoorWrite(p.text);
  }
  DoorWriteLn("");
}

void Blank(int n) {
  for (int i = 0; i < n; i++) DoorWriteLn("");
}

// A ranking line, its rank, name and score each in a colour.
void RankLine(int rank, const std::string& name, unsigned score) {
  // The finished line is cut by column: 0 to 7 the rank, 8 to 36 the name, 37 onward the score.
  // The min gives a line shorter than 37 an empty score, where substr would throw; the line must
  // still have at least 8 characters. A change to the layout of rankline has to be matched here.
  const std::string whole = rankline(rank, name, score);
  Line({{RANK, whole.substr(0, 8)}, {NAME, whole.substr(8, 29)}, {SCORE, whole.substr(std::min<size_t>(37, whole.size()))}});
}

void Screen(const std::string& title) {
  playtextclear();
  Line({{TITLE, title}});
  Blank(1);
}

}  // namespace

// AnsiHowToPlay prints these after a single clear, with no paging. The 21 lines fit the 24 rows;
// with 24 lines the last line break would scroll the title away.
const std::vector<texline> HOWTOPLAY = {
    {TITLE, "How to play"},
    {TEXT, ""},
    {TEXT, "The goal: bring home more of the maze's cheese than anyone else. The game is"},
    {TEXT, "won when fewer than 100 pieces are left in the maze (\"In maze:\"); the players"},
    {TEXT, "with the most cheese stored win it and may enter the all-time top ten."},
    {TEXT, "Home: your hole is () (other players' holes look the same)."},
    {TEXT, "Cheese: step onto a piece to pick it up. You carry at most 10 (\"Carried:\");"},
    {TEXT, "step into your own hole to store them: only stored cheese counts (\"Stored:\")."},
    {TEXT, "Pieces still carried when a visit ends are lost: carry them home first."},
    {TEXT, "Cats: 50 cats hunt you. When one reaches you, the cheese you carry is lost and"},
    {TEXT, "you are back in your hole. Picking up cheese sometimes makes you safe for 30"},
    {TEXT, "turns (\"Safe:\" counts them down): the cats cannot catch you then."},
    {TEXT, "Turns: nothing moves until you do. Every key is a turn, a wall too."},
    {TEXT, "Time: \"Time:\" is the minutes you have left; at 0 the game ends and is saved."},
    {TEXT, "The standings rank the players of this game by the cheese stored."},
    {TEXT, ""},
    {HEAD, "Keys: arrows or 8 4 6 2 move, ? the standings, H this screen, Ctrl-L redraws,"},
    {HEAD, "q leaves for now (you keep your place, your hole and what you stored),"},
    {HEAD, "Z leaves this game for good (after Y: your place goes with what you stored)."},
    {TEXT, ""},
    {PROMPT, "Press any key"},
};

void AnsiStandings() {
  screenleave();
  const int n = std::min<int>(game.roster.numslots, NUM_SLOTS);
  Screen("Rankings for this game:");
  Line({{HEAD, RANKHEAD}});
  int r = 0;
  // Ranks count up from 1 in the order listedranks returns, so they have no gaps.
  for (const rankrec& e : listedranks(game.slist.ranklist, n)) RankLine(++r, e.name.str(), e.score);
  Blank(5);
  Line({{PROMPT, "Press a key to see the winner(s) of the last game"}});
  playwaitkey();

  Screen("Winner(s) of the last game:");
  const int nw = std::min<int>(game.slist.numwinners, NUM_SLOTS);
  for (int i = 0; i < nw; i++) Line({{NAME, game.slist.winners[i].str()}});
  Blank(5);
  Line({{PROMPT, "Press a key to see the Top Ten winners list"}});
  playwaitkey();

  Screen("Top Ten Winners");
  Line({{HEAD, RANKHEAD}});
  int shown = 0;
  for (int p = 0; p < 10; p++) {
    const rankrec& e = game.slist.topten[p];
    std::string name = e.name.str();
    if (name.find_first_not_of(' ') == std::string::npos) continue;  // an empty place
    // The number is the place in the table, not a running count: with place 2 empty, the next row
    // still shows 3.
    RankLine(p + 1, name, e.score);
    shown++;
  }
  if (shown == 0) Line({{TEXT, "No one yet"}});
  Blank(5);
  Line({{PROMPT, "Press any key"}});
  playwaitkey();
  SetFore(7);
  screenreturn();
}

void AnsiWon() {
  playtextclear();
  Line({{TITLE, "This game has been WON!"}});
  Line({{PROMPT, "Press a key to see the scores."}});
  playwaitkey();
}

// After a confirmed leave it prints one line, without clearing the page or waiting for a key.
void AnsiGoodbye(int storedbefore) {
  if (game.dieflag) {
    Line({{TITLE, "You have left the game."}});
    SetFore(7);
    return;
  }
  playtextclear();
  const int stored = game.stored;
  Line({{TITLE, "Your visit"}});
  Blank(1);
  // With 40 stored before and 55 now this shows 15; a count that fell shows 0, not a negative
  // number.
  Line({{LABEL, "Pieces stored this visit: "}, {VALUE, std::to_string(std::max(0, stored - storedbefore))}});
  Line({{LABEL, "Stored in all:            "}, {VALUE, std::to_string(stored)}});
  const std::vector<rankrec> listed =
      listedranks(game.slist.ranklist, std::min<int>(game.roster.numslots, NUM_SLOTS));
  for (size_t i = 0; i < listed.size(); i++) {
    // The rank is the position in the list plus one. A caller who is not listed gets no rank line.
    if (!sameplayer(listed[i].name.str(), game.callername)) continue;
    Line({{LABEL, "Your rank:                "},
          {VALUE, std::to_string(i + 1)},
          {LABEL, " of "},
          {VALUE, std::to_string(listed.size())}});
    break;
  }
  Line({{LABEL, "Pieces left in the maze:  "}, {VALUE, std::to_string(game.gamewon ? game.wonleft : game.cheeseleft)}});
  Blank(1);
  Line({{PROMPT, "Press any key"}});
  SetFore(7);
  // Which key came does not matter, so the result is ignored; the wait ends after 10 seconds at
  // most.
  AnsiFreshKey(ANSI_GOODBYE_MS);
}

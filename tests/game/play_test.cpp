#include "game/play.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/gamefiles.h"
#include "game/maze.h"
#include "gametest.h"

namespace {

using gametest::GameTest;

// What the caller does, one event each time the game waits for input.
struct event {
  enum { key, mouse, minutes, button } what;
  int a = 0, b = 0;
};
event Key(int ascii, int scan = 0) { return {event::key, ascii, scan}; }
event Arrow(int code) { return {event::key, 0, code >> 8}; }
event Mouse(int dx, int dy) { return {event::mouse, dx, dy}; }
event Minutes(int m) { return {event::minutes, m}; }
event Button() { return {event::button}; }

// The pointing device, the minutes left and the script.
struct worldrec {
  int mx = 0, my = 0;
  bool button = false;
  int minutes = 60;
  std::deque<event> script;
  int consumed = 0;
  bool overrun = false;
  int catchat = -1;  // events consumed when "CAT GOT YOU" was shown
  std::string topline;
};
worldrec world;

bool Feed() {
  if (!pc::crt.keys.empty()) return true;
  world.button = false;
  if (world.script.empty()) {
    world.overrun = true;
    pc::CrtPushKey('q');
    return true;
  }
  const event e = world.script.front();
  world.script.pop_front();
  world.consumed++;
  switch (e.what) {
    case event::key:
      pc::CrtPushKey(uint8_t(e.a), uint8_t(e.b));
      break;
    case event::mouse:
      world.mx += e.a;
      world.my += e.b;
      break;
    case event::minutes:
      world.minutes = e.a;
      break;
    case event::button:
      world.button = true;
      break;
  }
  return true;
}

class Play : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    world = worldrec{};
    lscreen.mousex = [] { return world.mx; };
    lscreen.mousey = [] { return world.my; };
    lscreen.mousemoveto = [](int x, int y) {
      world.mx = x;
      world.my = y;
    };
    lscreen.mousebutton = [] { return world.button; };
    lscreen.timeleft = [] { return world.minutes; };
    lscreen.topline = [](int, const char* text) {
      if (text) {
        world.topline = text;
        world.catchat = world.consumed;
      }
    };
    pc::IdleAddPoller(Feed);
    gametest::OpenField(game.mazerec);
    game.callername = "TESTER";
    game.newplayer = true;  // the maze's own grid
    Me(10, 10, 90, 90);
    game.cheeseleft = 500;
  }
  // A fresh game on the same maze record.
  static void Fresh() {
    uint8_t* rec = game.mazerec;
    GameStateReset();
    game.mazerec = rec;
    world = worldrec{};
    game.callername = "TESTER";
    game.newplayer = true;
    Me(10, 10, 90, 90);
    game.cheeseleft = 500;
  }
  static void Me(int x, int y, int hx, int hy) {
    playerrec& p = game.player;
    p.x = int16_t(x);
    p.y = int16_t(y);
    p.homex = int16_t(hx);
    p.homey = int16_t(hy);
    p.name.set("TESTER");
    game.roster.slots[0] = p;
    game.roster.numslots = 1;
    game.myslot = 1;
  }
  static void Cat(int i, int kind, int x, int y) {
    catrec& c = game.cats[size_t(i - 1)];
    c = catrec{uint8_t(x), uint8_t(y), uint8_t(x), uint8_t(y), uint8_t(kind), 0};
    if (game.numcats < i) game.numcats = uint8_t(i);
  }
  static void Run(std::initializer_list<event> script) {
    world.script.assign(script.begin(), script.end());
    playlocal();
  }
  // Walls around cell (x, y) on the given sides, recorded on both sides.
  static void Wall(int x, int y, uint8_t sides) {
    uint8_t* g = game.mazerec;
    g[CellIndex(x, y)] |= sides;
    if (sides & CELL_WALL_W) g[CellIndex(x - 1, y)] |= CELL_WALL_E;
    if (sides & CELL_WALL_E) g[CellIndex(x + 1, y)] |= CELL_WALL_W;
    if (sides & CELL_WALL_N) g[CellIndex(x, y - 1)] |= CELL_WALL_S;
    if (sides & CELL_WALL_S) g[CellIndex(x, y + 1)] |= CELL_WALL_N;
  }
};

// A kind-4 cat far east heads west one cell every turn: it counts the turns.
constexpr int COUNTER_X = 170;
int Turns() { return COUNTER_X - game.cats[0].x; }

TEST_F(Play, EveryKeyAndEveryMouseMovementIsOneTurn) {
  Cat(1, 4, COUNTER_X, 40);
  Run({Key('6'), Arrow(KEY_RIGHT), Mouse(15, 0), Mouse(0, -12), Mouse(5, 3), Mouse(15, -23), Key('x'),
       Arrow(0x3B00), Key('q')});
  EXPECT_FALSE(world.overrun);
  EXPECT_EQ(Turns(), 8);  // the small movement (5, 3) is no turn of its own
  EXPECT_EQ(game.posx, 13);
  EXPECT_EQ(game.posy, 8);
  EXPECT_EQ(game.facing, 4);  // equal movements: the vertical one wins
  EXPECT_FALSE(game.dieflag);
}

TEST_F(Play, TheLargerMouseMovementWinsAndNineUnitsAreNoMovement) {
  struct row {
    int dx, dy, x, y;
  } rows[] = {{10, 0, 11, 10},   {-10, 0, 9, 10},   {0, 10, 10, 11},   {0, -10, 10, 9},
              {30, -29, 11, 10}, {-12, 40, 10, 11}, {-15, -15, 10, 9}, {15, 15, 10, 11}};
  for (const row& r : rows) {
    Fresh();
    Run({Mouse(9, -9), Mouse(r.dx - 9, r.dy + 9), Key('q')});
    EXPECT_EQ(game.posx, r.x) << r.dx << "," << r.dy;
    EXPECT_EQ(game.posy, r.y) << r.dx << "," << r.dy;
    EXPECT_FALSE(world.overrun);
  }
}

TEST_F(Play, MovesAgainstWallsChangeNothingButTheCatsStillStep) {
  Cat(1, 4, COUNTER_X, 40);
  Wall(10, 10, 0x0F);
  Run({Arrow(KEY_LEFT), Arrow(KEY_UP), Arrow(KEY_DOWN), Arrow(KEY_RIGHT), Key('4'), Key('8'), Key('2'),
       Key('6'), Key('q')});
  EXPECT_EQ(Turns(), 9);
  EXPECT_EQ(game.posx, 10);
  EXPECT_EQ(game.posy, 10);
  EXPECT_EQ(game.facing, 2);
}

TEST_F(Play, ThirtyImmunityTurnsGiveTheCatsFifteenSteps) {
  Cat(1, 4, COUNTER_X, 40);
  game.safeturns = 30;
  world.script.assign(30, Key(' '));
  world.script.push_back(Key('q'));
  playlocal();
  EXPECT_EQ(Turns(), 15 + 1);  // and the 31st turn is a full one
  EXPECT_EQ(game.safeturns, 0);
}

TEST_F(Play, ACatOnTheMouseCatchesOnlyOnTheThirtiethImmuneTurn) {
  Cat(1, 1, 10, 10);  // in view, on the mouse: its target is its own cell
  game.safeturns = 30;
  game.player.carried = 4;
  world.script.assign(29, Key(' '));
  world.script.push_back(Key('k'));  // the key that ends the catch message
  world.script.push_back(Key('q'));
  playlocal();
  EXPECT_EQ(world.catchat, 29);
  EXPECT_EQ(world.topline, "CAT GOT YOU!! Press a key or button");
  EXPECT_EQ(game.posx, 90);  // sent home
  EXPECT_EQ(game.posy, 90);
  EXPECT_EQ(game.carried, 0);
  EXPECT_EQ(game.numcats, 50);  // all cats placed anew
  EXPECT_FALSE(world.overrun);
}

// A key typed as the game starts, with a cat placed on the mouse: the catch
// on the first turn does not take it as the answer to its message; it is
// played after the catch (here it quits).
TEST_F(Play, AKeyTypedBeforeACatchIsPlayedAfterItNotTakenAsItsAnswer) {
  Cat(1, 1, 10, 10);
  pc::CrtPushKey('q');
  Run({Key('k')});  // the answer to the message
  EXPECT_EQ(world.catchat, 0) << "caught before any key was asked for";
  EXPECT_EQ(world.consumed, 1);
  EXPECT_FALSE(world.overrun) << "the q typed before the catch ended the game";
  EXPECT_EQ(game.posx, 90);
  EXPECT_TRUE(game.typedahead.empty());
}

TEST_F(Play, SteppingOntoACatIsCaughtAtTheStartOfTheNextTurnAndAButtonEndsTheMessage) {
  Cat(1, 1, 11, 10);
  game.player.carried = 7;
  Run({Key('6'), Button(), Key('q')});
  EXPECT_EQ(world.catchat, 1);
  EXPECT_EQ(game.carried, 0);
  EXPECT_EQ(game.posx, 90);
  EXPECT_FALSE(world.overrun);
}

TEST_F(Play, StoringComesBeforeTakingInTheOwnHole) {
  Me(10, 10, 11, 10);
  game.player.stored = 20;
  game.player.carried = 3;
  game.cheeselist[0] = Cheezrec{11, 10, 1};
  static std::vector<std::pair<int, int>> panel;  // stored, carried at the end of each turn
  panel.clear();
  lscreen.panelupdate = [] { panel.push_back({game.stored, game.carried}); };
  Run({Key('6'), Key('q')});
  ASSERT_EQ(panel.size(), 2u);
  EXPECT_EQ(panel[0], std::make_pair(23, 1));  // the load stored, then the piece in the hole taken
  EXPECT_EQ(panel[1], std::make_pair(24, 0));  // still at home on the next turn: stored too
  EXPECT_EQ(game.cheeseleft, 499);
  EXPECT_EQ(game.cheeselist[0].present, 0);
}

TEST_F(Play, TheEndOfEveryTurnIsReportedWithTheSettledPositionAndCounts) {
  // A redrawing turn (the view moves) reports as well as a plain one; the
  // report still sees the previous position in prevx/prevy.
  Me(10, 10, 12, 10);
  game.cheeselist[0] = Cheezrec{11, 10, 1};
  struct seen {
    int x, y, px, py, carried, stored;
  };
  static std::vector<seen> turns;
  turns.clear();
  lscreen.turnend = [] {
    turns.push_back({game.posx, game.posy, game.prevx, game.prevy, game.carried, game.stored});
    return true;
  };
  Run({Key('6'), Key('6'), Key('x'), Key('q')});
  ASSERT_EQ(turns.size(), 4u);
  EXPECT_EQ(turns[0].x, 11);
  EXPECT_EQ(turns[0].px, 10);
  EXPECT_EQ(turns[0].carried, 1);  // the piece is taken before the report
  EXPECT_EQ(turns[1].x, 12);
  EXPECT_EQ(turns[1].px, 11);
  EXPECT_EQ(turns[1].carried, 0);  // and stored in the hole before the report
  EXPECT_EQ(turns[1].stored, 1);
  EXPECT_EQ(turns[2].x, 12);
  EXPECT_EQ(turns[2].px, 12);
  EXPECT_EQ(turns[3].y, 10);  // the quitting turn is reported too
}

TEST_F(Play, TheProgramCanEndPlayAtTheEndOfATurn) {
  static int turns;
  turns = 0;
  lscreen.turnend = [] { return ++turns < 2; };
  Run({Key('6'), Key('6'), Key('6'), Key('q')});
  EXPECT_EQ(turns, 2);
  EXPECT_EQ(game.posx, 12);
  EXPECT_FALSE(game.dieflag);
}

TEST_F(Play, WithTenCarriedTheMousePassesOverCheese) {
  game.player.carried = 10;
  game.cheeselist[0] = Cheezrec{11, 10, 1};
  Run({Key('6'), Key('6'), Key('q')});
  EXPECT_EQ(game.posx, 12);
  EXPECT_EQ(game.carried, 10);
  EXPECT_EQ(game.cheeseleft, 500);
  EXPECT_EQ(game.cheeselist[0].present, 1);
}

TEST_F(Play, TakingAPieceStartsThirtyImmuneTurnsOnAboutOneInFive) {
  int immune = 0;
  for (int run = 0; run < 200; run++) {
    Fresh();
    pc::RandSeed(uint64_t(run) * 7919);
    game.cheeselist[0] = Cheezrec{11, 10, 1};
    Run({Key('6'), Key('q')});
    ASSERT_EQ(game.carried, 1);
    // Set to 30 on the turn the piece was taken, decreased by the next turn.
    ASSERT_TRUE(game.safeturns == 0 || game.safeturns == 29) << int(game.safeturns);
    immune += game.safeturns == 29;
  }
  EXPECT_GT(immune, 20);
  EXPECT_LT(immune, 65);
}

TEST_F(Play, ARunningImmunityIsNotRestartedByTheNextPiece) {
  game.safeturns = 10;
  for (int i = 0; i < 5; i++) game.cheeselist[size_t(i)] = Cheezrec{uint8_t(11 + i), 10, 1};
  Run({Key('6'), Key('6'), Key('6'), Key('6'), Key('6'), Key('q')});
  EXPECT_EQ(game.carried, 5);
  EXPECT_EQ(game.safeturns, 4);
}

TEST_F(Play, TakingCheeseTakesTheFirstEntryOfTheCellThatIsStillThere) {
  game.cheeselist[2] = Cheezrec{11, 10, 1};
  game.cheeselist[4] = Cheezrec{11, 10, 0};  // taken before
  game.cheeselist[8] = Cheezrec{11, 10, 1};
  game.cheeseleft = 2;
  Run({Key('6'), Key('4'), Key('6'), Key('q')});
  EXPECT_EQ(game.carried, 1) << "one piece per visit: the cell's mark comes back at the next visit";
  EXPECT_EQ(game.cheeseleft, 1);
  EXPECT_EQ(game.cheeselist[2].present, 0);
  EXPECT_EQ(game.cheeselist[4].present, 0);
  EXPECT_EQ(game.cheeselist[8].present, 1);
}

// A cell named by two entries and one named by three, walked over in visit
// after visit: each gives exactly as many pieces as it has entries, and
// cheeseleft always equals the entries still present.
TEST_F(Play, ACellOfSeveralEntriesGivesOnePiecePerEntryOverVisits) {
  std::array<Cheezrec, NUM_CHEESE> list{};
  for (size_t i = 0; i < list.size(); i++) list[i] = Cheezrec{uint8_t(100 + i % 70), uint8_t(100 + i / 70), 0};
  list[3] = list[7] = Cheezrec{11, 10, 1};              // two at (11, 10)
  list[1] = list[5] = list[9] = Cheezrec{12, 10, 1};    // three at (12, 10)
  struct visit {
    int carried, left;  // after the visit: pieces carried in all, left in the maze
  } visits[] = {{2, 3}, {4, 1}, {5, 0}, {5, 0}};
  int carried = 0;
  uint16_t left = 5;
  for (const visit& v : visits) {
    SCOPED_TRACE(v.carried);
    Fresh();
    game.cheeselist = list;
    game.cheeseleft = left;
    game.player.carried = uint8_t(carried);
    // Over both cells, back over them, and over them again.
    Run({Key('6'), Key('6'), Key('4'), Key('4'), Key('6'), Key('6'), Key('q')});
    list = game.cheeselist;
    left = game.cheeseleft;
    carried = game.carried;
    int present = 0;
    for (const Cheezrec& c : list) present += c.present;
    EXPECT_EQ(carried, v.carried);
    EXPECT_EQ(left, v.left);
    EXPECT_EQ(left, present) << "the count follows the list";
  }
  EXPECT_EQ(list[3].present + list[7].present + list[1].present + list[5].present + list[9].present, 0);
}

TEST_F(Play, CheeseOfTheLastCellsWallSumIsNoPiece) {
  game.mazerec[CellIndex(175, 150)] = CELL_WALL_E | CELL_WALL_S | CELL_CHEESE;
  Me(175, 149, 90, 90);
  Run({Key('2'), Key('q')});
  EXPECT_EQ(game.posy, 150);
  EXPECT_EQ(game.carried, 0);
  EXPECT_EQ(game.cheeseleft, 500);
}

TEST_F(Play, AKindOneCatOutOfViewNeverMoves) {
  Cat(1, 1, 100, 100);
  Cat(2, 4, COUNTER_X, 40);
  world.script.assign(12, Key(' '));
  playlocal();
  EXPECT_EQ(game.cats[0].x, 100);
  EXPECT_EQ(game.cats[0].y, 100);
  EXPECT_EQ(game.cats[0].sprite, 10);  // kind 1 facing right
  EXPECT_EQ(COUNTER_X - game.cats[1].x, 13);
  EXPECT_EQ(game.cats[1].sprite, 15);  // kind 4 facing left
}

TEST_F(Play, ZLeavesTheGameForGoodAndKeepsTheMapFile) {
  Fresh();
  game.roster = rosterrec{};
  game.callername = "ZED";
  loadroster();
  ASSERT_EQ(game.myslot, 1);
  game.stored = 0;
  Run({Key('6'), Key('Z')});
  EXPECT_TRUE(game.dieflag);
  EXPECT_EQ(game.player.name.str(), "NOPLAYER");
  EXPECT_EQ(game.stored, 0);
  EXPECT_EQ(game.carried, 0);
  EXPECT_EQ(pc::CrtRowText(1).substr(0, 27), "Game files are being closed");
  EXPECT_EQ(pc::CrtRowText(2).substr(0, 23), "Deleting you from game!");
  saveroster();
  EXPECT_FALSE(std::filesystem::exists("ZED.MAP")) << "the map is written after the game files";
  savemap();
  auto users = gametest::ReadBytes("QBXUSERS.DAT");
  EXPECT_EQ(std::string(users.begin() + 12, users.begin() + 20), "NOPLAYER");
  auto map = gametest::ReadBytes("ZED.MAP");
  ASSERT_EQ(map.size(), GRID_BYTES);
  EXPECT_TRUE(map[CellIndex(game.posx, game.posy)] & CELL_SEEN);
  // The next caller gets the freed slot.
  Fresh();
  game.callername = "NEXT";
  loadroster();
  EXPECT_EQ(game.myslot, 1);
}

TEST_F(Play, LowerCaseZDoesNothingAndBothQsQuitWithoutLeaving) {
  Cat(1, 4, COUNTER_X, 40);
  Run({Key('z'), Key('Q')});
  EXPECT_EQ(Turns(), 2);
  EXPECT_FALSE(game.dieflag);
  EXPECT_EQ(game.player.name.str(), "TESTER");
  EXPECT_FALSE(world.overrun);
}

TEST_F(Play, AChangeOfTheMinutesIsATurnAndUnderSixMinutesPlayEnds) {
  Cat(1, 4, COUNTER_X, 40);
  world.minutes = 7;
  // The minute change and a key arrive together: the change is this turn, the key the next.
  world.script.push_back(Minutes(6));
  world.script.push_back(Minutes(5));
  static bool typed;
  typed = false;
  lscreen.timeleft = [] {
    if (world.minutes == 6 && !typed) {
      pc::CrtPushKey('6');
      typed = true;
    }
    return world.minutes;
  };
  playlocal();
  EXPECT_FALSE(world.overrun);
  EXPECT_EQ(Turns(), 3);
  EXPECT_EQ(game.posx, 11);
}

TEST_F(Play, QuestionMarkShowsTheStandingsWithTheLiveTotalAndRedrawsTheView) {
  static int leaves, returns, views;
  leaves = returns = views = 0;
  lscreen.leavegraphics = [] { leaves++; };
  lscreen.returngraphics = [] { returns++; };
  lscreen.drawview = [] { views++; };
  Me(89, 90, 90, 90);
  game.player.stored = 5;
  game.player.carried = 4;
  game.roster.slots[1].name.set("RIVAL");
  game.roster.slots[1].stored = 8;
  game.roster.numslots = 2;
  Run({Key('6'), Key('?'), Key('a'), Key('b'), Key('c'), Key('q')});
  EXPECT_EQ(game.stored, 9);
  EXPECT_EQ(game.roster.slots[0].stored, 9);
  EXPECT_EQ(game.slist.ranklist[0].name.str(), "TESTER");  // sorted with the load just stored
  EXPECT_EQ(game.slist.ranklist[0].score, 9);
  EXPECT_EQ(game.slist.ranklist[1].name.str(), "RIVAL");
  EXPECT_EQ(leaves, 2);  // the standings, then the end of play
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(views, 2);  // the start, and after the standings
  EXPECT_FALSE(world.overrun);
}

TEST_F(Play, HolesAndCheeseOutsideTheMazeMarkNothing) {
  game.roster.slots[1].homex = 200;
  game.roster.slots[1].homey = -5;
  game.roster.slots[2].homex = 0;
  game.roster.numslots = 3;
  game.cheeselist[0] = Cheezrec{0, 0, 1};
  game.cheeselist[1] = Cheezrec{176, 151, 1};
  Run({Key('q')});
  int holes = 0, cheese = 0;
  for (uint8_t v : game.mapgrid) {
    holes += (v & CELL_HOLE) != 0;
    cheese += (v & CELL_CHEESE) != 0;
  }
  EXPECT_EQ(holes, 1);  // only the caller's own hole
  EXPECT_TRUE(game.mapgrid[CellIndex(90, 90)] & CELL_HOLE);
  EXPECT_EQ(cheese, 0);  // and the map file is written without cheese
}

class Cats : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    gametest::OpenField(game.mapgrid.data());
    game.posx = 20;
    game.posy = 10;
    game.viewx = 17;
    game.viewy = 7;
  }
  static void Walls(int x, int y, uint8_t sides) {
    uint8_t* g = game.mapgrid.data();
    g[CellIndex(x, y)] |= sides;
    if (sides & CELL_WALL_W) g[CellIndex(x - 1, y)] |= CELL_WALL_E;
    if (sides & CELL_WALL_E) g[CellIndex(x + 1, y)] |= CELL_WALL_W;
    if (sides & CELL_WALL_N) g[CellIndex(x, y - 1)] |= CELL_WALL_S;
    if (sides & CELL_WALL_S) g[CellIndex(x, y + 1)] |= CELL_WALL_N;
  }
  static catrec& One(int kind, int x, int y) {
    game.cats[0] = catrec{uint8_t(x), uint8_t(y), uint8_t(x), uint8_t(y), uint8_t(kind), 0};
    game.numcats = 1;
    return game.cats[0];
  }
};

TEST_F(Cats, AMouseBetweenTwoOppositeWallsIsReachedOnlyByGhostSteps) {
  Walls(20, 10, CELL_WALL_E | CELL_WALL_W);
  int ghostly = 0;
  for (int seed = 0; seed < 40; seed++) {
    pc::RandSeed(uint64_t(seed));
    for (int kind = 1; kind <= 4; kind++) {
      game.mapgrid[CellIndex(20, 10)] &= uint8_t(~CELL_CAT);
      game.mapgrid[CellIndex(20, 11)] &= uint8_t(~CELL_CAT);
      game.mapgrid[CellIndex(21, 11)] &= uint8_t(~CELL_CAT);
      catrec& c = One(kind, 20, 11);
      movecats();
      const bool reached = c.x == 20 && c.y == 10;
      if (kind == 1 || kind == 2) {
        EXPECT_FALSE(reached);
        EXPECT_EQ(c.x, 21);  // the try list's east step
        EXPECT_EQ(c.y, 11);
      }
      if (kind == 4) {
        EXPECT_TRUE(reached);
      }
      if (kind == 3) ghostly += reached;
      EXPECT_TRUE(game.mapgrid[CellIndex(c.x, c.y)] & CELL_CAT);
      EXPECT_EQ(c.lastx, c.x);
      EXPECT_EQ(c.lasty, c.y);
    }
  }
  EXPECT_GT(ghostly, 5);  // kind 3: on about half of its steps
  EXPECT_LT(ghostly, 35);
}

TEST_F(Cats, ACatInADeadEndWithTheMouseBeyondAWallStays) {
  Walls(20, 11, CELL_WALL_N | CELL_WALL_E | CELL_WALL_W);
  catrec& c = One(1, 20, 11);
  movecats();
  EXPECT_EQ(c.x, 20);
  EXPECT_EQ(c.y, 11);
  EXPECT_TRUE(game.mapgrid[CellIndex(20, 11)] & CELL_CAT);
  EXPECT_EQ(c.sprite, 10);
}

TEST_F(Cats, OnlyAKindFourCatInViewPassesAnEastWall) {
  Walls(18, 10, CELL_WALL_E);
  int passed[5] = {};
  for (int seed = 0; seed < 60; seed++) {
    for (int kind : {1, 4}) {
      pc::RandSeed(uint64_t(seed));
      for (int x = 17; x <= 19; x++) game.mapgrid[CellIndex(x, 10)] &= uint8_t(~CELL_CAT);
      game.mapgrid[CellIndex(18, 9)] &= uint8_t(~CELL_CAT);
      game.mapgrid[CellIndex(18, 11)] &= uint8_t(~CELL_CAT);
      catrec& c = One(kind, 18, 10);
      movecats();
      passed[kind] += c.x == 19;
      EXPECT_EQ(c.sprite, kind * 2 + 8);
    }
  }
  EXPECT_EQ(passed[1], 0);
  EXPECT_GT(passed[4], 5);
  EXPECT_LT(passed[4], 55);
}

TEST_F(Cats, LaterCatsSeeTheNewCellsOfEarlierOnesAndNoCatLeavesTheMaze) {
  game.posx = 175;
  game.posy = 150;
  game.viewx = 169;
  game.viewy = 144;
  game.cats[0] = catrec{174, 150, 174, 150, 1, 0};
  game.cats[1] = catrec{173, 150, 173, 150, 1, 0};
  game.numcats = 2;
  movecats();
  EXPECT_EQ(game.cats[0].x, 175);
  EXPECT_EQ(game.cats[1].x, 174);
  game.mapgrid.fill(0);  // a damaged grid without border walls
  for (int seed = 0; seed < 30; seed++) {
    pc::RandSeed(uint64_t(seed));
    game.cats[0] = catrec{175, 150, 175, 150, 4, 0};
    game.posx = 174;
    game.numcats = 1;
    movecats();
    EXPECT_TRUE(InMaze(game.cats[0].x, game.cats[0].y));
  }
}

}  // namespace

namespace {

using gametest::GameTest;

// One step of an ordinary cat in view from (20, 10), by the mouse's place and
// the walls around the cat: the tries east, west, south, north by the
// direction, then north and south for a horizontal heading, east for a
// vertical one, and west only for a cat heading east; else it stays.
class CatSteps : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    gametest::OpenField(game.mapgrid.data());
    game.viewx = 17;
    game.viewy = 7;
  }
};

TEST_F(CatSteps, TheTryListPicksTheFirstOpenNeighbourInItsOrder) {
  constexpr uint8_t N = CELL_WALL_N, E = CELL_WALL_E, S = CELL_WALL_S, W = CELL_WALL_W;
  struct row {
    const char* what;
    int mx, my;         // the mouse
    uint8_t walls;      // of the cat's cell
    int bx, by;         // a neighbour closed by two opposite walls (0: none)
    int cx, cy;         // a neighbour with a cat mark (0: none)
    int x, y, sprite;   // where the cat ends, and its sprite
  } rows[] = {
      {"east", 25, 10, 0, 0, 0, 0, 0, 21, 10, 10},
      {"west", 18, 10, 0, 0, 0, 0, 0, 19, 10, 9},
      {"south", 20, 12, 0, 0, 0, 0, 0, 20, 11, 10},
      {"north", 20, 8, 0, 0, 0, 0, 0, 20, 9, 10},
      {"south-east: east first", 22, 12, 0, 0, 0, 0, 0, 21, 10, 10},
      {"south-east, east wall: south", 22, 12, E, 0, 0, 0, 0, 20, 11, 10},
      {"north-west, west wall: north", 18, 8, W, 0, 0, 0, 0, 20, 9, 9},
      {"east wall: north", 25, 10, E, 0, 0, 0, 0, 20, 9, 10},
      {"west wall: north", 18, 10, W, 0, 0, 0, 0, 20, 9, 9},
      {"east and north walls: south", 25, 10, E | N, 0, 0, 0, 0, 20, 11, 10},
      {"east, north and south walls: west", 25, 10, E | N | S, 0, 0, 0, 0, 19, 10, 10},
      {"west, north and south walls: stays", 18, 10, W | N | S, 0, 0, 0, 0, 20, 10, 9},
      {"south wall: east", 20, 12, S, 0, 0, 0, 0, 21, 10, 10},
      {"north wall: east", 20, 8, N, 0, 0, 0, 0, 21, 10, 10},
      {"south and east walls: stays", 20, 12, S | E, 0, 0, 0, 0, 20, 10, 10},
      {"on the mouse: stays", 20, 10, 0, 0, 0, 0, 0, 20, 10, 10},
      {"east neighbour a passage piece: north", 25, 10, 0, 21, 10, 0, 0, 20, 9, 10},
      {"east neighbour holds a cat: north", 25, 10, 0, 0, 0, 21, 10, 20, 9, 10},
      {"south neighbour a passage piece: east", 20, 12, 0, 20, 11, 0, 0, 21, 10, 10},
      {"north closed too: south", 25, 10, 0, 21, 10, 20, 9, 20, 11, 10},
  };
  for (const row& r : rows) {
    gametest::OpenField(game.mapgrid.data());
    uint8_t* g = game.mapgrid.data();
    g[CellIndex(20, 10)] |= r.walls;
    if (r.walls & E) g[CellIndex(21, 10)] |= W;
    if (r.walls & W) g[CellIndex(19, 10)] |= E;
    if (r.walls & N) g[CellIndex(20, 9)] |= S;
    if (r.walls & S) g[CellIndex(20, 11)] |= N;
    if (r.bx) {
      const bool horizontal = r.by == 10;  // east or west of the cat: walls north and south
      g[CellIndex(r.bx, r.by)] |= horizontal ? uint8_t(N | S) : uint8_t(E | W);
    }
    if (r.cx) g[CellIndex(r.cx, r.cy)] |= CELL_CAT;
    game.posx = int16_t(r.mx);
    game.posy = int16_t(r.my);
    game.cats[0] = catrec{20, 10, 20, 10, 1, 0};
    game.numcats = 1;
    movecats();
    const catrec& c = game.cats[0];
    EXPECT_EQ(c.x, r.x) << r.what;
    EXPECT_EQ(c.y, r.y) << r.what;
    EXPECT_EQ(c.lastx, r.x) << r.what;
    EXPECT_EQ(c.lasty, r.y) << r.what;
    EXPECT_EQ(c.sprite, r.sprite) << r.what;
    EXPECT_TRUE(g[CellIndex(r.x, r.y)] & CELL_CAT) << r.what;
    if (r.x != 20 || r.y != 10) {
      EXPECT_FALSE(g[CellIndex(20, 10)] & CELL_CAT) << r.what;
    }
  }
}

}  // namespace

namespace {

// How many numbers the generator has given since the seed was set (each
// number advances the sequence by one step).
int DrawsSince(uint64_t seed) {
  const uint64_t now = pc::rnd.seed;
  pc::RandSeed(seed);
  for (int k = 0; k < 16; k++) {
    if (pc::rnd.seed == now) return k;
    pc::random(1000);
  }
  return -1;
}

TEST_F(CatSteps, EachKindDrawsItsOwnNumbersOfRandomNumbersPerStep) {
  struct row {
    int kind;
    bool seen;
    int draws;  // kind 2 out of view: a target x and y; kind 3: its ghost chance; kind 4 in view: two wall passes
  } rows[] = {{1, true, 0}, {1, false, 0}, {2, true, 0}, {2, false, 2},
              {3, true, 1}, {3, false, 1}, {4, true, 2}, {4, false, 0}};
  for (const row& r : rows) {
    gametest::OpenField(game.mapgrid.data());
    game.posx = 20;
    game.posy = 10;
    const uint8_t x = r.seen ? 22 : 60;
    game.cats[0] = catrec{x, 12, x, 12, uint8_t(r.kind), 0};
    game.numcats = 1;
    pc::RandSeed(4242);
    movecats();
    EXPECT_EQ(DrawsSince(4242), r.draws) << "kind " << r.kind << (r.seen ? " in view" : " out of view");
  }
}

TEST_F(CatSteps, ACatOfKindTwoOutOfViewHeadsForARandomCellDrawnXFirst) {
  game.posx = 20;
  game.posy = 10;
  for (uint64_t seed = 1; seed <= 20; seed++) {
    gametest::OpenField(game.mapgrid.data());
    game.cats[0] = catrec{90, 75, 90, 75, 2, 0};
    game.numcats = 1;
    pc::RandSeed(seed);
    const int tx = int(pc::random(175)) + 1, ty = int(pc::random(150)) + 1;
    int wx = 90, wy = 75;  // the first try that its direction allows on an open field
    if (tx > 90)
      wx = 91;
    else if (tx < 90)
      wx = 89;
    else if (ty > 75)
      wy = 76;
    else if (ty < 75)
      wy = 74;
    pc::RandSeed(seed);
    movecats();
    EXPECT_EQ(game.cats[0].x, wx) << seed;
    EXPECT_EQ(game.cats[0].y, wy) << seed;
  }
}

}  // namespace

// A program that wires its own keys and texts (the door's ANSI play) gets
// every key of play, of the catch and of the standings from its key source,
// every text line through its writer, and its idle wait instead of the
// console's: nothing is read from the console keyboard or written to it.
TEST_F(Play, KeysAndTextsGoThroughTheWiredSourceAndWriter) {
  static std::deque<int> keys;
  static std::vector<std::string> lines;
  static int clears, idles, waits;
  keys = {KEY_RIGHT, '6', '?', 'x', 'y', 'z', 'Z'};
  lines.clear();
  clears = idles = waits = 0;
  lscreen.pollkey = [] {
    if (keys.empty()) return -1;
    const int k = keys.front();
    keys.pop_front();
    return k;
  };
  lscreen.waitkey = [] {
    waits++;
    return lscreen.pollkey();
  };
  lscreen.idle = [](int) { idles++; };
  lscreen.textclear = [] { clears++; };
  lscreen.textline = [](const std::string& s) { lines.push_back(s); };
  pc::CrtPushKey('q');  // a console key that must stay where it is
  const std::string before = pc::CrtRowText(1);
  playlocal();
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(game.posx, 12);
  EXPECT_TRUE(game.dieflag);
  EXPECT_EQ(waits, 3);   // the three standings screens
  EXPECT_EQ(clears, 4);  // three standings screens and the end of play
  EXPECT_EQ(idles, 0);   // a key was there at every wait
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Rankings for this game:");
  EXPECT_EQ(lines[lines.size() - 2], "Game files are being closed");
  EXPECT_EQ(lines.back(), "Deleting you from game!");
  ASSERT_EQ(pc::crt.keys.size(), 1u);
  EXPECT_EQ(pc::CrtRowText(1), before);
}

namespace {

using PlayIdle = gametest::GameTest;

// A minute with nothing typed: the key wait wakes about once a second (the
// minutes left are looked at on each wake), and the key then typed ends it.
TEST_F(PlayIdle, AKeyWaitWithNothingTypedWakesAboutOnceASecond) {
  pc::ClockSetManual(12, 0, 0);
  static int64_t typeat;
  typeat = pc::ClockMs() + 60000;
  pc::IdleAddTimer([] { return typeat; });  // the manual clock runs on to the key
  pc::IdleAddPoller([] {
    if (pc::ClockMs() >= typeat && pc::crt.keys.empty()) pc::CrtPushKey('q');
    return false;
  });
  lscreen.timeleft = [] { return 60; };
  const uint64_t before = pc::IdleWaitCount();
  EXPECT_EQ(inputwait(), 'q');
  const uint64_t waits = pc::IdleWaitCount() - before;
  EXPECT_GE(pc::ClockMs() - (typeat - 60000), 60000);
  EXPECT_GE(waits, 55u);
  EXPECT_LE(waits, 62u);
  lscreen.timeleft = nullptr;
  pc::ClockSetReal();
}

// Keys that come from the console's host while the game looks at its keys,
// each on a given poll of the console (the first poll is 1).
struct arrivingkeys : pc::crtfrontend {
  std::map<int, std::pair<uint8_t, uint8_t>> at;
  int polls = 0;
  void poll() override {
    auto it = at.find(++polls);
    if (it != at.end()) pc::CrtPushKey(it->second.first, it->second.second);
  }
};

constexpr uint8_t SCAN_ALT_X = 0x2D;
int filtered = 0;

// The program's filter as the terminal's is: it takes in what came, then
// takes its own keys out of the queue.
void TakeAltX() {
  pc::CrtPoll();
  std::deque<uint8_t>& q = pc::crt.keys;
  for (size_t i = 0; i + 1 < q.size(); i++) {
    if (q[i] != 0) continue;
    if (q[i + 1] == SCAN_ALT_X) {
      q.erase(q.begin() + static_cast<std::ptrdiff_t>(i), q.begin() + static_cast<std::ptrdiff_t>(i + 2));
      filtered++;
      return;
    }
    i++;
  }
}

using KeyFilter = gametest::GameTest;

// However the program's own key falls among the console's polls, the filter
// takes it and play never sees it: neither the turn's poll nor a key wait.
TEST_F(KeyFilter, AProgramsKeyArrivingWhilePlayLooksAtTheKeysIsNeverPlayed) {
  for (bool wait : {false, true}) {
    for (int poll = 1; poll <= 4; poll++) {
      SCOPED_TRACE(std::string(wait ? "key wait" : "turn's poll") + ", Alt-X on poll " + std::to_string(poll));
      pc::CrtReset();
      arrivingkeys host;
      host.at[poll] = {0, SCAN_ALT_X};
      host.at[poll + 3] = {'6', 0};
      pc::crt.frontend = &host;
      filtered = 0;
      lscreen.keyfilter = TakeAltX;
      // With the manual clock a key wait's sleep then takes no real time.
      const int timer = pc::IdleAddTimer([] { return pc::ClockMs(); });
      std::vector<int> played;
      if (wait) {
        played.push_back(playwaitkey());
      } else {
        for (int i = 0; i < 8; i++)
          if (const int k = playpollkey(); k >= 0) played.push_back(k);
      }
      EXPECT_EQ(played, std::vector<int>{'6'});
      EXPECT_EQ(filtered, 1);
      pc::IdleRemoveTimer(timer);
      pc::crt.frontend = nullptr;
    }
  }
}

}  // namespace

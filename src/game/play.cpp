#include "game/play.h"

#include <algorithm>
#include <cstdlib>

#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "game/maze.h"
#include "game/ranks.h"
#include "pc/crt.h"
#include "pc/random.h"

namespace {

// Keys and pointer motion end a wait at once; the minutes left are looked at
// again after at most this long.
constexpr int IDLE_MS = 1000;

int rnd(int n) { return static_cast<int>(pc::random(static_cast<uint32_t>(n))); }

uint8_t cellat(int x, int y) { return GetCell(game.mapgrid.data(), x, y); }
void setbits(int x, int y, uint8_t bits) { SetCell(game.mapgrid.data(), x, y, cellat(x, y) | bits); }
void clearbits(int x, int y, uint8_t bits) {
  if (InMaze(x, y)) SetCell(game.mapgrid.data(), x, y, cellat(x, y) & static_cast<uint8_t>(~bits));
}

// Draws maze cell (x, y) in its box of the view.
void drawat(int x, int y) {
  if (!lscreen.drawcell) return;
  lscreen.drawcell(static_cast<int16_t>(x - game.viewx + 1), static_cast<int16_t>(y - game.viewy + 2),
                   cellat(x, y), static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void drawview() {
  // Puts the mouse in the middle of the seven columns: posx 50 shows 47 to 53. At posx 1 the
  // corner is -2, so the view may hang over the edge.
  game.viewx = static_cast<int16_t>(game.posx - 3);
  game.viewy = static_cast<int16_t>(game.posy - 3);
  if (lscreen.drawview) lscreen.drawview();
}

// The catch: tone, message, wait for a key or button, then everything home.
void caught() {
  pc::Sound(220);
  pc::Delay(200);
  pc::NoSound();
  // Keys typed before the message were meant for play, not as its answer
  // (a key typed as the game starts, when a cat is placed on the mouse):
  // they are played after the catch.
  for (int k = playtypedkey(); k >= 0; k = playtypedkey()) game.typedahead.push_back(k);
  if (lscreen.topline) lscreen.topline(250, "CAT GOT YOU!! Press a key or button");
  for (;;) {
    if (playpollkey() >= 0) break;  // the key is dropped
    if (lscreen.mousebutton && lscreen.mousebutton()) break;
    playidle(IDLE_MS);
  }
  if (lscreen.topline) lscreen.topline(320, nullptr);
  // The carried pieces are lost: they are neither stored nor put back in the cheese list.
  game.carried = 0;
  // The old marks must go before placecats overwrites the positions that tell where they are. A
  // mark left behind would also make cellopen refuse the cell.
  for (const catrec& c : game.cats) {
    clearbits(c.x, c.y, CELL_CAT);
    clearbits(c.lastx, c.lasty, CELL_CAT);
  }
  placecats();
  game.posx = game.prevx = game.homex;
  game.posy = game.prevy = game.homey;
}

// Takes the cheese in the mouse's cell (fewer than ten carried).  The piece
// is the first cheese entry naming the cell that still lies there: a cell
// named by several entries gives one piece per entry (its mark comes back at
// the next visit while one of them is present).  A mark that no present
// entry names (the maze's last cell can carry one from its own wall sum) is
// cleared without a piece, so carried and cheeseleft stay true to the list.
void takecheese() {
  clearbits(game.posx, game.posy, CELL_CHEESE);
  for (Cheezrec& c : game.cheeselist) {
    if (c.x != game.posx || c.y != game.posy || !c.present) continue;
    c.present = 0;
    game.carried++;
    if (game.cheeseleft > 0) game.cheeseleft--;
    if (game.safeturns == 0 && rnd(10) < 2) game.safeturns = 30;
    return;
  }
}

}  // namespace

bool inview(int x, int y) {
  return game.viewx <= x && x <= game.viewx + 6 && game.viewy <= y && y <= game.viewy + 6;
}

int inputwait() {
  if (!game.typedahead.empty()) {
    const int key = game.typedahead.front();
    game.typedahead.erase(game.typedahead.begin());
    return key;
  }
  const bool pointer = lscreen.mousex && lscreen.mousey;
  // The pointer is parked at (100, 100), and movement is measured from there.
  if (pointer && lscreen.mousemoveto) lscreen.mousemoveto(100, 100);
  const int minutes = minutesleft();
  int32_t dx = 0, dy = 0;
  bool moved = false;
  for (;;) {
    dx = 0;
    dy = 0;
    if (pointer) {
      dx = static_cast<int32_t>(lscreen.mousex()) - 100;
      dy = static_cast<int32_t>(lscreen.mousey()) - 100;
    }
    // Offsets up to 9 count as standing still, and the larger axis wins: 15 and -12 become '6'.
    // Equal offsets both remain, and the vertical one, tested last, decides: 12 and 12 become '2'.
    if (std::abs(dx) <= 9) dx = 0;
    if (std::abs(dy) <= 9) dy = 0;
    if (std::abs(dx) > std::abs(dy)) dy = 0;
    if (std::abs(dy) > std::abs(dx)) dx = 0;
    moved = dx != 0 || dy != 0;
    // Ends the wait with both offsets possibly 0. The code is then 0, which playlocal matches to
    // no key, so the turn passes without a step.
    if (minutesleft() != minutes) moved = true;
    if (moved) break;
    // A key waiting while the pointer moved stays for the next turn.
    const int key = playpollkey();
    if (key >= 0) return key;
    playidle(IDLE_MS);
  }
  int code = 0;
  if (dx > 0) code = '6';
  if (dx < 0) code = '4';
  if (dy > 0) code = '2';
  if (dy < 0) code = '8';
  return code;
}

void movecats() {
  for (int i = 0; i < game.numcats && i < NUM_CATS; i++) {
    catrec& cat = game.cats[i];
    const int lx = cat.lastx, ly = cat.lasty;
    clearbits(lx, ly, CELL_CAT);
    const bool seen = inview(lx, ly);
    if (seen) drawat(lx, ly);
    uint8_t walls = cellat(lx, ly);
    int tx = game.posx, ty = game.posy;
    // Out of view, kind 2 heads for a random cell drawn anew at each step, kind 1 stands still,
    // and kinds 3 and 4 still head for the mouse.
    if (cat.kind == 2 && !seen) {
      tx = rnd(MAZE_W) + 1;
      ty = rnd(MAZE_H) + 1;
    }
    int dx = 0, dy = 0;
    if (seen || cat.kind != 1) {
      dx = tx > lx ? 1 : (tx < lx ? -1 : 0);
      dy = ty > ly ? 1 : (ty < ly ? -1 : 0);
    }
    // Kind 3 is a ghost on five draws in ten. This opens cells that cellopen would refuse for
    // their walls, but the walls of the cat's own cell still hold it.
    const bool ghost = cat.kind == 4 || (cat.kind == 3 && rnd(10) <= 4);
    // Kind 3 gets sprite 13 when heading west and 14 otherwise.
    cat.sprite = static_cast<uint8_t>(cat.kind * 2 + (dx == -1 ? 7 : 8));
    if (cat.kind == 4 && seen) {
      // Four draws in ten let the cat through the side wall in its way. Just the local copy
      // changes, so the maze keeps its wall.
      if (rnd(10) <= 3 && dx == 1 && lx > 1) walls &= static_cast<uint8_t>(~CELL_WALL_E);
      if (rnd(10) <= 3 && dx == -1) walls &= static_cast<uint8_t>(~CELL_WALL_W);
    }
    struct trystep {
      bool when;
      int x, y;
    };
    // The first step that fits is taken: towards the target, x before y, then sideways. A cat
    // heading straight east against a wall tries north, then south, then back west. If none fits
    // it stays where it is.
    const trystep tries[] = {
        {dx == 1 && !(walls & CELL_WALL_E), lx + 1, ly}, {dx == -1 && !(walls & CELL_WALL_W), lx - 1, ly},
        {dy == 1 && !(walls & CELL_WALL_S), lx, ly + 1}, {dy == -1 && !(walls & CELL_WALL_N), lx, ly - 1},
        {dx != 0 && !(walls & CELL_WALL_N), lx, ly - 1}, {dx != 0 && !(walls & CELL_WALL_S), lx, ly + 1},
        {dy != 0 && !(walls & CELL_WALL_E), lx + 1, ly}, {dx == 1 && !(walls & CELL_WALL_W), lx - 1, ly},
    };
    int nx = lx, ny = ly;
    for (const trystep& t : tries) {
      if (t.when && cellopen(t.x, t.y, ghost)) {
        nx = t.x;
        ny = t.y;
        break;
      }
    }
    setbits(nx, ny, CELL_CAT);
    cat.x = cat.lastx = static_cast<uint8_t>(nx);
    cat.y = cat.lasty = static_cast<uint8_t>(ny);
    if (inview(nx, ny)) drawat(nx, ny);
  }
}

void playlocal() {
  const playerrec& me = game.player;
  game.posx = game.prevx = me.x;
  game.posy = game.prevy = me.y;
  game.stored = me.stored;
  game.carried = me.carried;
  game.homex = me.homex;
  game.homey = me.homey;
  // The hole is checked first because a bad mouse position falls back on it. A saved position of
  // (0, 0) therefore starts the mouse at its hole.
  if (!InMaze(game.homex, game.homey)) game.homex = game.homey = 1;
  if (!InMaze(game.posx, game.posy)) {
    game.posx = game.prevx = game.homex;
    game.posy = game.prevy = game.homey;
  }
  loadmap();
  for (const Cheezrec& c : game.cheeselist)
    if (c.present) setbits(c.x, c.y, CELL_CHEESE);
  // A slot whose hole is (0, 0) leaves no mark, as SetCell ignores cells outside the maze.
  for (int i = 0; i < game.roster.numslots && i < NUM_SLOTS; i++)
    setbits(game.roster.slots[i].homex, game.roster.slots[i].homey, CELL_HOLE);
  bool quit = false, redraw = true;

  while (!quit) {
    // During safe turns the cats step on odd counts, at half speed. At count 1 they step, the
    // count drops to 0, and the catch test below applies in that same turn.
    if (game.safeturns == 0 || (game.safeturns & 1)) movecats();
    if (game.safeturns > 0) game.safeturns--;
    if ((cellat(game.posx, game.posy) & CELL_CAT) && game.safeturns == 0) {
      caught();
      redraw = true;
    }
    if (redraw) {
      drawview();
      redraw = false;
    }
    const int key = inputwait();
    const uint8_t here = cellat(game.posx, game.posy);
    if (key == KEY_LEFT || key == '4') {
      if (!(here & CELL_WALL_W)) {
        game.posx--;
        game.facing = 3;
      }
    } else if (key == KEY_UP || key == '8') {
      if (!(here & CELL_WALL_N)) {
        game.posy--;
        game.facing = 4;
      }
    } else if (key == KEY_DOWN || key == '2') {
      if (!(here & CELL_WALL_S)) {
        game.posy++;
        game.facing = 5;
      }
    } else if (key == KEY_RIGHT || key == '6') {
      if (!(here & CELL_WALL_E)) {
        game.posx++;
        game.facing = 2;
      }
    } else if (key == 'q' || key == 'Q') {
      quit = true;
    } else if (key == '?') {
      // The ranking is built from the roster, so cheese brought home in this game would be missing
      // without this copy.
      if (game.myslot >= 1 && game.myslot <= NUM_SLOTS)
        game.roster.slots[game.myslot - 1].stored = game.stored;
      sortranks();
      showranks();
      redraw = true;
    } else if (key == 'Z') {
      game.dieflag = true;
      quit = true;
    }
    drawat(game.prevx, game.prevy);
    // Reaching the outer ring of the view asks for a new centre: with viewx 47, columns 47 and 53
    // do so. The redraw waits until the cats have stepped in the next turn.
    if (game.posx <= game.viewx || game.posx >= game.viewx + 6 || game.posy <= game.viewy ||
        game.posy >= game.viewy + 6)
      redraw = true;
    if (game.posx < 1) game.posx = 1;
    if (game.posx > MAZE_W) game.posx = MAZE_W;
    if (game.posy < 1) game.posy = 1;
    if (game.posy > MAZE_H) game.posy = MAZE_H;
    setbits(game.posx, game.posy, CELL_SEEN);
    // The hole comes before the cheese, so a mouse arriving with ten pieces unloads first and can
    // then take one lying there. The sum is an int, so 65530 + 10 is cut to 65535 and does not
    // wrap.
    if (game.posx == game.homex && game.posy == game.homey) {
      game.stored = static_cast<uint16_t>(std::min(65535, game.stored + game.carried));
      game.carried = 0;
    }
    if ((cellat(game.posx, game.posy) & CELL_CHEESE) && game.carried < 10) takecheese();
    // The turn is still finished, so cheese stored or taken in it counts.
    if (minutesleft() < 6) quit = true;
    if (!redraw) {
      drawat(game.posx, game.posy);
      if (lscreen.drawmouse) lscreen.drawmouse();
      if (lscreen.panelupdate) lscreen.panelupdate();
    }
    if (lscreen.turnend && !lscreen.turnend()) quit = true;
    game.prevx = game.posx;
    game.prevy = game.posy;
  }

  screenleave();
  playtextclear();
  playtextline("Game files are being closed");
  if (game.dieflag) {
    playtextline("Deleting you from game!");
    playerrec& p = game.player;
    // mergeslot reads this name as giving up. The live values are emptied too, because the save
    // takes its numbers from them.
    p.name.set(FREESLOT);
    p.x = p.y = 0;
    p.stored = 0;
    p.carried = 0;
    game.stored = 0;
    game.carried = 0;
  }
}

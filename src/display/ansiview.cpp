/*
 * Paints the maze around the mouse as text into the cells of ansiscreen. Nothing here sends bytes:
 * a change reaches the terminal through AnsiDiff. AnsiDrawView paints the whole screen in a fixed
 * order: clear, 49 boxes, mouse, panel, legend, mini-map. AnsiViewWire hands that routine and the
 * smaller ones to lscreen, so a box, the mouse or a line can be repainted alone. Positions, counts
 * and cell flags are read from game when a routine runs, so game must be up to date first.
 */
#include "display/ansiview.h"

#include "game/gamestate.h"
#include "game/localscreen.h"
#include "display/ansiscreen.h"

ansiviewrec ansiview;

namespace {

constexpr uint8_t HLINE = 0xC4, VLINE = 0xB3;
constexpr uint8_t CHEESE = 0xFE;  // a small square
constexpr uint8_t UPPERHALF = 0xDF;
constexpr int TOPROW = 1;

// The screen position of the top-left wall corner of box (a, b).
int BoxLeft(int a) { return ANSI_VIEW_X + (a - 1) * ANSI_BOX_W; }
int BoxTop(int b) { return ANSI_VIEW_Y + (b - 2) * ANSI_BOX_H; }

// Outside the maze this is 0, no walls, so a border cell's neighbours can be asked for without a
// check.
uint8_t CellOf(int x, int y) { return InMaze(x, y) ? GetCell(game.mapgrid.data(), x, y) : 0; }

uint8_t ModelCh(int x, int y) {
  if (x < 1 || x > ANSI_COLS || y < 1 || y > ANSI_ROWS) return ' ';
  return ansiscreen.cells[static_cast<size_t>((y - 1) * ANSI_COLS + (x - 1))].ch;
}

// A wall corner joins the lines that reach it.
void Corner(int cx, int cy) {
  // The joint is read back from the model, so the lines around it must be drawn first. The bounds
  // keep row 1, row 24 and the panel out of it.
  const bool up = cy > ANSI_VIEW_Y && ModelCh(cx, cy - 1) == VLINE;
  const bool down = ModelCh(cx, cy + 1) == VLINE && cy + 1 < ANSI_VIEW_Y + 7 * ANSI_BOX_H;
  const bool left = cx > ANSI_VIEW_X && ModelCh(cx - 1, cy) == HLINE;
  const bool right = ModelCh(cx + 1, cy) == HLINE && cx + 1 < ANSI_VIEW_X + 7 * ANSI_BOX_W;
  static constexpr uint8_t JOIN[16] = {
      // index: up 8, down 4, left 2, right 1
      ' ',  HLINE, HLINE, HLINE, VLINE, 0xDA, 0xBF, 0xC2,
      VLINE, 0xC0, 0xD9,  0xC1,  VLINE, 0xC3, 0xB4, 0xC5,
  };
  // Lines going up and right give 8 + 1 = 9, and JOIN[9] is C0h, a bottom-left corner. With no
  // line at all the corner becomes plain floor.
  const int k = (up ? 8 : 0) | (down ? 4 : 0) | (left ? 2 : 0) | (right ? 1 : 0);
  AnsiPut(cx, cy, JOIN[k], k == 0 ? ANSI_FLOOR : ANSI_WALL);
}

// A count at a label, with room cleared after it.
void Value(int x, int y, const std::string& label, long value, int room) {
  AnsiText(x, y, label, ANSI_LABEL);
  std::string v = std::to_string(value);
  // The padding wipes what a longer number left behind: 9 after 10 shows no stray 0. Digits beyond
  // room are cut.
  v.resize(static_cast<size_t>(room), ' ');
  AnsiText(x + static_cast<int>(label.size()), y, v, ANSI_VALUE);
}

void Legend() {
  const int x = ANSI_PANEL_X;
  AnsiText(x, 7, AnsiMouse(2), ANSI_MOUSE);
  AnsiText(x + 2, 7, " you  ", ANSI_TEXT);
  AnsiText(x + 8, 7, "()", ANSI_HOLE);
  AnsiText(x + 10, 7, " hole  ", ANSI_TEXT);
  AnsiPut(x + 17, 7, CHEESE, ANSI_CHEESE);
  AnsiText(x + 18, 7, " cheese", ANSI_TEXT);
  for (int k = 1; k <= 4; k++) AnsiText(x + (k - 1) * 6, 8, AnsiCatFace(k), AnsiCatAttr(k));
  // Lines past ANSI_KEYS_ROWS are not shown; the next row is the mini-map's heading.
  for (size_t i = 0; i < ansiview.keys.size() && i < ANSI_KEYS_ROWS; i++)
    AnsiText(x, ANSI_KEYS_Y + static_cast<int>(i), ansiview.keys[i].substr(0, ANSI_PANEL_W), ANSI_TEXT);
  AnsiText(x, ANSI_MINI_Y - 1, "Cells seen:", ANSI_LABEL);
}

}  // namespace

void AnsiViewReset() { ansiview = ansiviewrec{}; }

// Each face is five characters, which fits the six floor columns of a box and the legend's step of
// 6.
std::string AnsiCatFace(int kind) {
  switch (kind) {
    case 1: return "=^.^=";
    case 2: return "=^o^=";
    case 3: return "=^-^=";
    default: return "=^x^=";
  }
}

uint8_t AnsiCatAttr(int kind) {
  switch (kind) {
    case 1: return 0x1C;  // light red: moves only while in view
    case 2: return 0x1A;  // light green: roams
    case 3: return 0x17;  // light grey: a ghost now and then
    default: return 0x18; // dark grey: a ghost, through walls
  }
}

std::string AnsiMouse(int facing) {
  switch (facing) {
    case 3: return "<@";
    case 4: return "@^";
    case 5: return "@v";
    default: return "@>";
  }
}

int AnsiBoxX(int a) { return BoxLeft(a) + 1; }
int AnsiBoxY(int b) { return BoxTop(b) + 1; }

void AnsiDrawCell(int16_t a, int16_t b, uint8_t flags, int16_t x, int16_t y) {
  if (a < 1 || a > 7 || b < 2 || b > 8) return;
  const int left = BoxLeft(a), top = BoxTop(b);
  // The maze cell this box stands for, also when it lies outside the maze
  // (then its own byte is 0 and only the neighbours' walls show).
  const int mx = game.viewx + a - 1, my = game.viewy + b - 2;
  // This also wipes the mouse, so AnsiDrawMouse has to follow when its box is redrawn.
  AnsiFill(left + 1, top + 1, left + ANSI_BOX_W - 1, top + ANSI_BOX_H - 1, ' ', ANSI_FLOOR);
  if (flags & CELL_CAT) {
    // The flag only says that a cat is here; its kind comes from the first cat found at (x, y).
    for (const catrec& c : game.cats) {
      if (c.x == x && c.y == y) {
        AnsiText(left + 1, top + 1, AnsiCatFace(c.kind), AnsiCatAttr(c.kind));
        break;
      }
    }
  }
  // Hole, mouse and cheese share the lower floor row at offsets 1, 3 and 6, and a cat has the
  // upper row, so none covers another.
  if (flags & CELL_HOLE) AnsiText(left + 1, top + 2, "()", ANSI_HOLE);
  if (flags & CELL_CHEESE) AnsiPut(left + 6, top + 2, CHEESE, ANSI_CHEESE);
  // Walls: a line is shared with the neighbour, so either side's mark draws it.
  const bool n = (flags & CELL_WALL_N) || (CellOf(mx, my - 1) & CELL_WALL_S);
  const bool s = (flags & CELL_WALL_S) || (CellOf(mx, my + 1) & CELL_WALL_N);
  const bool w = (flags & CELL_WALL_W) || (CellOf(mx - 1, my) & CELL_WALL_E);
  const bool e = (flags & CELL_WALL_E) || (CellOf(mx + 1, my) & CELL_WALL_W);
  // A missing wall is painted as floor, to remove an old line. Without the neighbours' marks
  // above, this would erase a wall that only the neighbour records.
  for (int i = 1; i < ANSI_BOX_W; i++) {
    AnsiPut(left + i, top, n ? HLINE : ' ', n ? ANSI_WALL : ANSI_FLOOR);
    AnsiPut(left + i, top + ANSI_BOX_H, s ? HLINE : ' ', s ? ANSI_WALL : ANSI_FLOOR);
  }
  for (int j = 1; j < ANSI_BOX_H; j++) {
    AnsiPut(left, top + j, w ? VLINE : ' ', w ? ANSI_WALL : ANSI_FLOOR);
    AnsiPut(left + ANSI_BOX_W, top + j, e ? VLINE : ' ', e ? ANSI_WALL : ANSI_FLOOR);
  }
  // Corners come last because they read the lines just drawn. Lines of adjoining boxes are still
  // in the model, so redrawing one box keeps their joints.
  Corner(left, top);
  Corner(left + ANSI_BOX_W, top);
  Corner(left, top + ANSI_BOX_H);
  Corner(left + ANSI_BOX_W, top + ANSI_BOX_H);
}

void AnsiDrawMouse() {
  // With viewx 10 and posx 13 the mouse is in column box 4; outside the view it is not drawn.
  const int a = game.posx - game.viewx + 1, b = game.posy - game.viewy + 2;
  if (a < 1 || a > 7 || b < 2 || b > 8) return;
  AnsiText(BoxLeft(a) + 3, BoxTop(b) + 2, AnsiMouse(game.facing), ANSI_MOUSE);
}

void AnsiDrawPanel() {
  // Clears the whole row, so a text from AnsiTopLine goes too.
  AnsiFill(1, TOPROW, ANSI_COLS, TOPROW, ' ', ANSI_TEXT);
  Value(2, TOPROW, "Stored:", game.stored, 6);
  Value(20, TOPROW, "Carried:", game.carried, 3);
  const int x = ANSI_PANEL_X;
  Value(x, 2, "In maze:", game.cheeseleft, 5);
  Value(x, 3, "X=", game.posx, 4);
  Value(x + 8, 3, "Y=", game.posy, 4);
  Value(x, 4, "Safe:", game.safeturns, 3);
  Value(x, 5, "Time:", minutesleft() - 5, 6);
}

void AnsiTopLine(int x2, const char* text) {
  // Four units of x2 make one column, rounded up: 157 to 160 all give 40. A null text just clears.
  const int last = x2 >= 320 ? ANSI_COLS : (x2 + 3) / 4;
  AnsiFill(1, TOPROW, last, TOPROW, ' ', ANSI_TEXT);
  if (text) AnsiText(2, TOPROW, text, ANSI_ALERT);
}

void AnsiDrawMini() {
  // Two cells a character: the upper one in the foreground, the lower in the background.
  auto colour = [](int i, int j) {
    const int x = game.posx + i, y = game.posy + j;
    // The order matters: on the hole, the mouse is what shows.
    if (i == 0 && j == 0) return 14;                     // the mouse
    if (x == game.homex && y == game.homey) return 5;    // the caller's hole
    if (!InMaze(x, y)) return 1;                         // outside the maze
    return (GetCell(game.mapgrid.data(), x, y) & CELL_SEEN) ? 0 : 7;
  };
  const int half = ANSI_MINI_W / 2;
  for (int r = 0; r < ANSI_MINI_ROWS; r++) {
    for (int c = 0; c < ANSI_MINI_W; c++) {
      // With r = 5, j is 0, so the mouse is an upper cell. An odd ANSI_MINI_ROWS would make it a
      // lower one, where the mask below turns its 14 into 6, as a background has only colours 0 to
      // 7.
      const int i = c - half, j = r * 2 - ANSI_MINI_ROWS;
      const int top = colour(i, j), bottom = colour(i, j + 1) & 7;
      if (top == bottom)
        AnsiPut(ANSI_MINI_X + c, ANSI_MINI_Y + r, ' ', static_cast<uint8_t>(bottom << 4));
      else
        AnsiPut(ANSI_MINI_X + c, ANSI_MINI_Y + r, UPPERHALF, static_cast<uint8_t>(top | (bottom << 4)));
    }
  }
}

// The mini-map is not wired here, so among these routines only AnsiDrawView refreshes it.
void AnsiViewWire() {
  lscreen.drawview = AnsiDrawView;
  lscreen.drawcell = AnsiDrawCell;
  lscreen.drawmouse = AnsiDrawMouse;
  lscreen.panelupdate = AnsiDrawPanel;
  lscreen.topline = AnsiTopLine;
}

void AnsiDrawView() {
  AnsiFill(1, 1, ANSI_COLS, ANSI_ROWS, ' ', ANSI_TEXT);
  for (int i = -3; i <= 3; i++) {
    for (int j = -3; j <= 3; j++) {
      // Boxes are centred on the mouse, while AnsiDrawCell and AnsiDrawMouse count from viewx and
      // viewy. They agree when those are posx - 3 and posy - 3, which puts the mouse in box (4,
      // 5).
      const int x = game.posx + i, y = game.posy + j;
      if (InMaze(x, y))
        AnsiDrawCell(static_cast<int16_t>(i + 4), static_cast<int16_t>(j + 5), CellOf(x, y), static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
      else
        AnsiDrawCell(static_cast<int16_t>(i + 4), static_cast<int16_t>(j + 5), 0, 0, 0);
    }
  }
  AnsiDrawMouse();
  AnsiDrawPanel();
  Legend();
  AnsiDrawMini();
}

/*
 * Draws the maze around the mouse from the shared `game` record, with sprite blocks that
 * loadsprites must have put on the heap first. drawview paints the cells on page game.page, shows
 * that page, adds the panel and the mini-map, then flips game.page and leaves drawing on the
 * visible page. Between full redraws, drawpanel and drawtopline refresh the text there.
 */
#include "display/view.h"

#include <string>

#include "game/gamestate.h"
#include "pc/bgi.h"
#include "pc/dos.h"
#include "pc/system.h"

viewrec view;

const char* const kSpriteNames[15] = {"rmouse", "lmouse", "umouse", "dmouse", "cheese", "lcat", "hole", "lcat",
                                      "rcat",   "gcat",   "rgcat",  "wcat",   "rwcat",  "bcat", "rbcat"};

namespace {

constexpr int kPanelX = 256;
constexpr int kMiniX = 286, kMiniY = 112;

void PutSprite(int n, int x, int y) {
  // Guards the table index; an entry without a block, such as one whose file was empty, draws
  // nothing.
  if (n < 0 || n >= NUM_SPRITES) return;
  const spriteentry& e = view.sprites[static_cast<size_t>(n)];
  if (e.addr && e.size) pc::PutImage(x, y, e.addr, e.size, pc::TransPut);
}

void Text(int x, int y, const std::string& s) { pc::OutTextXY(x, y, s); }

int Minutes() { return view.timeleft ? view.timeleft() : 0; }

// Black fill for the panel, white for its text.
void PanelColours() {
  pc::SetColor(COL_BLACK);
  pc::SetFillStyle(pc::SolidFill, COL_BLACK);
}

}  // namespace

void ViewReset() { view = viewrec{}; }

// Entries are emptied once freed, so a second call frees nothing twice.
void releasesprites() {
  for (int n = 1; n <= 16; n++) {
    spriteentry& e = view.sprites[static_cast<size_t>(n)];
    if (e.addr && e.size) pc::FreeMem(e.addr, e.size);
    e = spriteentry{};
  }
}

void loadsprites() {
  for (int i = 0; i < 15; i++) {
    // File i goes to entry i + 2, which ties the order of the names to the SPR_ numbers: "cheese"
    // is i = 4 and lands in entry 6, SPR_CHEESE. Reordering the names would swap pictures.
    int n = i + 2;
    std::string file = std::string(kSpriteNames[i]) + ".BIT";
    std::string bytes;
    int err = pc::DosReadFile(pc::DosDataFile(file), bytes, 65536);
    if (err != 0) pc::RunError(err, file);
    // The size is kept in 16 bits: a larger file cannot be an image of ours.
    if (bytes.size() > 65535) pc::RunError(201, file);
    spriteentry& e = view.sprites[static_cast<size_t>(n)];
    // A repeated load gives the old block back first, or its address would be lost.
    if (e.addr && e.size) pc::FreeMem(e.addr, e.size);
    e = spriteentry{};
    if (bytes.empty()) continue;
    e.addr = static_cast<uint8_t*>(pc::GetMem(bytes.size()));
    e.size = static_cast<uint16_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), e.addr);
  }
}

// a and b are the screen column and row, counted from 1; x and y are maze coordinates, used just
// to find which cat stands here. A cell covers 35 x 21 pixels: a = 4, b = 5 gives left 106 and top
// 85, ending at 140 and 105. Walls are drawn last so that no sprite covers them.
void drawcell(int16_t a, int16_t b, uint8_t flags, int16_t x, int16_t y) {
  int left = (a - 1) * CELL_PIXW + 1, top = (b - 1) * CELL_PIXH + 1;
  pc::SetFillStyle(pc::SolidFill, COL_FLOOR);
  pc::Bar(left, top, left + 34, top + 20);
  if (flags & CELL_HOLE) PutSprite(SPR_HOLE, left, top);
  if (flags & CELL_CHEESE) PutSprite(SPR_CHEESE, left + 14, top + 8);
  if (flags & CELL_CAT) {
    for (const catrec& c : game.cats) {
      if (c.x == x && c.y == y) {
        PutSprite(c.sprite, left, top);
        break;
      }
    }
  }
  pc::SetColor(COL_BLACK);
  if (flags & CELL_WALL_N) pc::Line(left, top, left + 34, top);
  if (flags & CELL_WALL_S) pc::Line(left, top + 20, left + 34, top + 20);
  if (flags & CELL_WALL_E) pc::Line(left + 34, top, left + 34, top + 20);
  if (flags & CELL_WALL_W) pc::Line(left, top, left, top + 20);
}

void drawmouse() {
  // With the view centred on the mouse, x = 3 * 35 + 3 = 108 and y = (3 + 1) * 21 + 1 = 85, two
  // pixels inside the centre cell's left edge. The facing then shifts the sprite. This relies on
  // viewx and viewy as drawview last set them.
  int x = (game.posx - game.viewx) * CELL_PIXW + 3;
  int y = (game.posy - game.viewy + 1) * CELL_PIXH + 1;
  if (game.facing == SPR_RMOUSE || game.facing == SPR_LMOUSE) y += 5;
  if (game.facing == SPR_UMOUSE || game.facing == SPR_DMOUSE) x += 10;
  PutSprite(game.facing, x, y);
}

void drawmini() {
  // One pixel per cell, 31 x 31 around the mouse. The order of the tests is the priority: the
  // mouse hides home, and InMaze comes before GetCell so that the grid is not read for cells
  // outside the maze.
  for (int i = -15; i <= 15; i++) {
    for (int j = -15; j <= 15; j++) {
      int x = game.posx + i, y = game.posy + j;
      int c;
      if (i == 0 && j == 0)
        c = COL_MINI_MOUSE;
      else if (x == game.homex && y == game.homey)
        c = COL_MINI_HOME;
      else if (!InMaze(x, y))
        c = COL_MINI_OUTSIDE;
      else if (GetCell(game.mapgrid.data(), x, y) & CELL_SEEN)
        c = COL_BLACK;
      else
        c = COL_WHITE;
      pc::PutPixel(kMiniX + i, kMiniY + j, c);
    }
  }
}

void drawview() {
  pc::SetActivePage(game.page);
  game.viewx = static_cast<int16_t>(game.posx - 3);
  game.viewy = static_cast<int16_t>(game.posy - 3);
  for (int i = -3; i <= 3; i++) {
    for (int j = -3; j <= 3; j++) {
      int x = game.posx + i, y = game.posy + j;
      // Rows start at j + 5, so the first is b = 2 at pixel 22, which keeps the strip above free
      // for the counters. Cells outside the maze pass no flags and come out as bare floor.
      if (InMaze(x, y))
        drawcell(static_cast<int16_t>(i + 4), static_cast<int16_t>(j + 5), GetCell(game.mapgrid.data(), x, y),
                 static_cast<int16_t>(x), static_cast<int16_t>(y));
      else
        drawcell(static_cast<int16_t>(i + 4), static_cast<int16_t>(j + 5), 0, 0, 0);
    }
  }
  drawmouse();
  pc::SetVisualPage(game.page);
  PanelColours();
  pc::Bar(kPanelX, 5, 320, 80);
  pc::SetColor(COL_WHITE);
  Text(kPanelX, 36, "X=" + std::to_string(game.posx));
  Text(kPanelX, 44, "Y=" + std::to_string(game.posy));
  Text(kPanelX, 5, "In maze:");
  Text(kPanelX, 14, std::to_string(game.cheeseleft));
  pc::Bar(10, 2, 140, 10);
  Text(10, 2, "Cheese stored:" + std::to_string(game.stored));
  pc::Bar(150, 2, 230, 10);
  Text(150, 2, "Carried:" + std::to_string(game.carried));
  Text(kPanelX, 53, std::to_string(game.safeturns) + "__");
  Text(kPanelX, 62, "Time:");
  Text(kPanelX, 71, std::to_string(Minutes() - 5));
  Text(kPanelX, 130, "Move:");
  Text(kPanelX, 139, "Arrows");
  Text(kPanelX, 148, "  or");
  Text(kPanelX, 157, "Mouse");
  Text(kPanelX, 167, "? Rank");
  Text(kPanelX, 176, "Q Quit");
  Text(kPanelX, 184, "Z Die");
  drawmini();
  // The next full redraw goes to the other page and is shown when complete;
  // until then the turns draw on the page being shown, where they are seen.
  game.page = 1 - game.page;
  pc::SetActivePage(1 - game.page);
}

void drawpanel() {
  PanelColours();
  pc::Bar(kPanelX, 5, 320, 80);
  pc::SetColor(COL_WHITE);
  Text(kPanelX, 5, "In maze:");
  Text(kPanelX, 14, std::to_string(game.cheeseleft));
  // This wipe is narrower than drawview's: it clears the old digits, and the unchanged label is
  // written over itself.
  pc::Bar(110, 2, 140, 10);
  pc::Bar(150, 2, 230, 10);
  Text(10, 2, "Cheese stored:" + std::to_string(game.stored));
  Text(150, 2, "Carried:" + std::to_string(game.carried));
  Text(kPanelX, 36, "X=" + std::to_string(game.posx));
  Text(kPanelX, 44, "Y=" + std::to_string(game.posy));
  Text(kPanelX, 53, std::to_string(game.safeturns) + "__");
  Text(kPanelX, 62, "Time:");
  Text(kPanelX, 71, std::to_string(Minutes() - 5));
}

void drawtopline(int x2, const char* text) {
  // The top line speaks to the caller, so it goes on the page being shown:
  // before the first full redraw the drawing page is still the hidden one
  // (a catch on the first turn would otherwise leave a black screen).
  const int drawing = pc::bgi.activepage;
  pc::SetActivePage(pc::bgi.visualpage);
  PanelColours();
  pc::Bar(10, 2, x2, 10);
  pc::SetColor(COL_WHITE);
  if (text) Text(10, 2, text);
  pc::SetActivePage(drawing);
}

/*
 * Brings the program's graphics screen to the user, in a window or as coloured half blocks on a
 * terminal. DisplayHostStart hooks these functions into the console and the key script and
 * registers Refresh as an idle poller; DisplayHostStop removes the poller and the window.
 * TtyGraphics and Refresh share displayhost.shownserial, so a frame already painted does not by
 * itself make Refresh notify the front-end.
 */
#include "pc/host/displayhost.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/host/console.h"
#include "pc/host/screenimage.h"
#include "pc/idle.h"
#include "pc/system.h"
#include "pc/host/hostfs.h"
#include "pc/keyscript.h"
#include "pc/mousedrv.h"

namespace pc::host {

displayhostrec displayhost;

namespace {

void WriteAllFd(int fd, const std::string& s) {
  WriteAll(fd, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A variable that is set but empty counts as no display.
bool HaveDisplay() {
#ifdef _WIN32
  return true;  // the desktop is always there
#endif
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void TtyGraphics(int fd, int cols, int rows, bool full) {
  if (!displayhost.windowtried) {
    // Set before the attempt, so a window that fails to open is not tried again at each frame;
    // half blocks are used from then on.
    displayhost.windowtried = true;
    std::string err;
    if (HaveDisplay()) displayhost.graphicswindow = MakeWindowFrontendOrNull(err);
  }
  if (displayhost.graphicswindow) {
    if (full) WriteAllFd(fd, "\x1b[0m\x1b[2J\x1b[H(graphics mode: see the Quibrix 93 window)\r\n");
    displayhost.shownserial = bgi.serial;
    return;
  }
  std::string out = HalfBlockPaint(displayhost.half, cols, rows, full);
  if (!out.empty()) WriteAllFd(fd, out);
  displayhost.shownserial = bgi.serial;
}

void Snap(const std::string& file) {
  if (!SnapScreen(file)) HostNotice("cannot write the snapshot " + file);
}

// Graphics drawn since the front-end last looked is shown at the next wait.
bool Refresh() {
  bool g = bgi.graphics;
  if (crt.frontend && (bgi.serial != displayhost.shownserial || g != displayhost.wasgraphics)) {
    // Recorded before changed() runs, so a poll made from inside it finds nothing new.
    displayhost.shownserial = bgi.serial;
    displayhost.wasgraphics = g;
    crt.frontend->changed();
  }
  return false;
}

crtfrontend* MakeWindow(std::string& err) { return MakeWindowFrontendOrNull(err); }

}  // namespace

bool TextViewChosen(const hostopts& opts) {
  if (opts.view == "text") return true;
  if (opts.view == "graphics") return false;
  return console.kind == "tty" && !HaveDisplay();
}

std::string HalfBlockPaint(halfblockrec& h, int cols, int rows, bool full) {
  screenimage img;
  RenderScreen(img);
  std::string out;
  if (cols <= 0 || rows <= 0 || img.width <= 0) return out;
  // A terminal reporting an absurd size gets a picture of a sane one.
  cols = std::min(cols, 1000);
  rows = std::min(rows, 500);
  // The cells of h.shown are indexed by the old width, so a new size makes them useless.
  if (h.cols != cols || h.rows != rows) full = true;
  if (full) {
    h.cols = cols;
    h.rows = rows;
    // All ones matches no pair of 24-bit colours, so every picture cell is sent.
    h.shown.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows), ~uint64_t{0});
    // The clear also blanks the margins, which the loops below never write.
    out += "\x1b[0m\x1b[2J\x1b[?25l";
  }
  // Fit the picture (4:3, as a PC monitor shows it) into cols x 2*rows half-cell pixels.
  int outw = cols, outh = rows * 2;
  // An 80x25 terminal has 80x50 pixels: 240 > 200, so the width becomes 66. At 80x40 the height
  // drops from 80 to 60.
  if (outw * 3 > outh * 4)
    outw = outh * 4 / 3;
  else
    outh = outw * 3 / 4;
  outw = std::max(outw, 1);
  // Each cell holds two pixels, so the height is rounded down to even (37 gives 36); the minimums
  // keep sample from dividing by zero.
  outh = std::max(outh & ~1, 2);
  int padx = (cols - outw) / 2, pady = (rows - outh / 2) / 2;
  auto sample = [&](int ox, int oy) {
    int sx = std::min(img.width - 1, ox * img.width / outw);
    int sy = std::min(img.height - 1, oy * img.height / outh);
    return img.rgb[static_cast<size_t>(sy) * static_cast<size_t>(img.width) + static_cast<size_t>(sx)];
  };
  char buf[64];
  uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;
  int curx = -1, cury = -1;
  for (int r = 0; r < outh / 2 && pady + r < rows; r++) {
    for (int c = 0; c < outw && padx + c < cols; c++) {
      uint32_t top = sample(c, 2 * r), bot = sample(c, 2 * r + 1);
      uint64_t key = (uint64_t{top} << 32) | bot;
      uint64_t& shown = h.shown[static_cast<size_t>(pady + r) * static_cast<size_t>(cols) + static_cast<size_t>(padx + c)];
      if (shown == key) continue;
      shown = key;
      // A run of changed cells needs one cursor move, since each glyph advances the cursor;
      // terminal positions count from 1.
      if (cury != pady + r || curx != padx + c) {
        std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", pady + r + 1, padx + c + 1);
        out += buf;
      }
      if (top != fg) {
        std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%um", (top >> 16) & 255, (top >> 8) & 255, top & 255);
        out += buf;
        fg = top;
      }
      if (bot != bg) {
        std::snprintf(buf, sizeof buf, "\x1b[48;2;%u;%u;%um", (bot >> 16) & 255, (bot >> 8) & 255, bot & 255);
        out += buf;
        bg = bot;
      }
      // UTF-8 for the upper half block: the foreground paints the top pixel, the background the
      // bottom one.
      out += "\xe2\x96\x80";
      curx = padx + c + 1;
      cury = pady + r;
    }
  }
  // Later text must not inherit the colours; fg and bg start unknown on each call to match.
  if (!out.empty()) out += "\x1b[0m";
  return out;
}

void DisplayHostStart(const hostopts& opts) {
  MouseDrvInstall(!opts.nomouse);
  console.makewindow = MakeWindow;
  console.ttygraphics = TtyGraphics;
  keyscript.onmouse = MouseDrvMotion;
  keyscript.onclick = MouseDrvClick;
  keyscript.onsnap = Snap;
  // The reset must precede storing pollerid, or the id would be lost.
  displayhost = displayhostrec{};
  displayhost.pollerid = IdleAddPoller(Refresh);
}

void DisplayHostStop() {
  // Zero means no poller, so a repeated stop does nothing.
  if (displayhost.pollerid) IdleRemovePoller(displayhost.pollerid);
  displayhost.pollerid = 0;
  delete displayhost.graphicswindow;
  displayhost.graphicswindow = nullptr;
  displayhost.windowtried = false;
}

}  // namespace pc::host

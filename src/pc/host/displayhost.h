// The display's side of the host: the mouse driver (or none, --no-mouse), the
// window front-end for --console=window, graphics drawn into a tty in half
// blocks, the key script's <mouse>, <click> and <snap>, and the refresh that
// shows graphics drawn since the last wait.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/host/options.h"

namespace pc::host {

// What the terminal shows of graphics mode, so a repaint writes only the
// cells that changed.
struct halfblockrec {
  int cols = 0, rows = 0;
  std::vector<uint64_t> shown;  // per terminal cell: upper colour << 32 | lower colour, or ~0 unknown
};

struct displayhostrec {
  uint32_t shownserial = 0;     // bgi.serial the front-end last showed
  bool wasgraphics = false;
  int pollerid = 0;
  halfblockrec half;
  // Graphics on a tty console with a display at hand: shown in a window of
  // its own (opened at the first graphics frame, kept to the end of the run).
  crtfrontend* graphicswindow = nullptr;
  bool windowtried = false;
};
extern displayhostrec displayhost;

// Sets the hooks up (called by StartHost before the console starts).
void DisplayHostStart(const hostopts& opts);
void DisplayHostStop();

// Whether local play and the terminal's game mode draw the maze in the text
// view (--view=text; --view=auto on a tty console without a display) rather
// than in graphics.  Asked once the console has started.
bool TextViewChosen(const hostopts& opts);

// Output that brings a cols x rows terminal from what h says it shows to the
// current screen drawn in half blocks; full repaints every cell.  Updates h.
std::string HalfBlockPaint(halfblockrec& h, int cols, int rows, bool full);

// The window front-end (SDL).  Returns nullptr and says why when no window can be opened.
crtfrontend* MakeWindowFrontendOrNull(std::string& err);

}  // namespace pc::host

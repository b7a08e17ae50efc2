// The visible PC screen as a picture: graphics mode from the shown page and
// the palette, text mode from the console's cells in the 8 x 16 font (the
// 8 x 8 one in 43- and 50-row modes).  Used by the window, the terminal's
// half-block view and <snap FILE>.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc::host {

struct screenimage {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, width x height, top row first
  bool graphics = false;
};

// Renders what the screen shows now.  blinkoff: the blink's dark phase, in
// which blinking text (attribute bit 7 without blinkbright) is not drawn.
void RenderScreen(screenimage& img, bool blinkoff = false);

// When a front-end that shows whole frames (the window, the web page's
// canvas) has a new one to show: after changed(), a new graphics frame or a
// mode change, and at each turn of the blink (once a second, at the pace of
// the idle waits' looks, while blinking text is on the screen).
struct framewatch {
  bool dirty = true;  // set by the front-end's changed()
  uint32_t serial = 0;
  bool graphics = false;
  bool blinkoff = false;
  // True when a frame is due; then blinkoff says which phase to render, and
  // the frame counts as shown.
  bool Due();
};

// Writes the picture as a PNG file; false when the file cannot be written.
bool WritePng(const std::string& path, const screenimage& img);

// Renders the screen and writes it as a PNG (the key script's <snap FILE>).
bool SnapScreen(const std::string& path);

}  // namespace pc::host

// Helpers for the display tests: a scratch game directory holding the built
// sprite files and driver file, and reading text and images back from the
// framebuffer.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display/graphstart.h"
#include "display/view.h"
#include "game/gamestate.h"
#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/font8x8.h"
#include "pc/system.h"
#include "support/halting.h"

namespace qbxtest {

// Copies the built data files (sprites, driver) into dir.
inline void CopyGameData(const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(QBX_BINARY_DIR) / "data")) {
    std::string ext = e.path().extension().string();
    if (ext == ".BIT" || ext == ".BGI")
      std::filesystem::copy_file(e.path(), dir / e.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
}

inline void ResetDisplayWorld() {
  pc::SystemReset();
  pc::CrtReset();
  pc::HeapInit(600000);
  pc::BgiReset();
  GraphReset();
  ViewReset();
  GameStateReset();
}

// Reads n characters of 8 x 8 text in colour fg at (x, y): each cell must be
// exactly a glyph (lit pixels fg, the others anything but fg).  '\1' marks a
// cell that matches no glyph.
inline std::string ReadText(int x, int y, int n, int fg = 15) {
  std::string s;
  for (int i = 0; i < n; i++) {
    char found = '\1';
    for (int c = 32; c < 127 && found == '\1'; c++) {
      const pc::glyph8& g = pc::FontGlyph8x8(static_cast<uint8_t>(c));
      bool ok = true;
      for (int r = 0; r < 8 && ok; r++)
        for (int b = 0; b < 8 && ok; b++) {
          bool lit = g[static_cast<size_t>(r)] & (0x80 >> b);
          ok = lit == (pc::GetPixel(x + i * 8 + b, y + r) == fg);
        }
      if (ok) found = static_cast<char>(c);
    }
    s += found;
  }
  return s;
}

// The image block of sprite n, as loaded.
inline std::vector<uint8_t> SpriteBlock(int n) {
  const spriteentry& e = view.sprites[static_cast<size_t>(n)];
  return std::vector<uint8_t>(e.addr, e.addr + e.size);
}

inline int BlockW(const std::vector<uint8_t>& b) { return (b[0] | (b[1] << 8)) + 1; }
inline int BlockH(const std::vector<uint8_t>& b) { return (b[2] | (b[3] << 8)) + 1; }
inline uint8_t BlockAt(const std::vector<uint8_t>& b, int x, int y) {
  return b[4 + static_cast<size_t>(y) * static_cast<size_t>(BlockW(b)) + static_cast<size_t>(x)];
}

// A 320 x 200 picture for reference drawing in the tests.
struct picture {
  std::vector<int> px = std::vector<int>(320 * 200, 0);
  int& at(int x, int y) { return px[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; }
  void box(int x1, int y1, int x2, int y2, int c) {
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++) at(x, y) = c;
  }
  void overlay(const std::vector<uint8_t>& b, int x0, int y0) {
    for (int y = 0; y < BlockH(b); y++)
      for (int x = 0; x < BlockW(b); x++)
        if (uint8_t c = BlockAt(b, x, y); c != 0 && x0 + x < 320 && y0 + y < 200) at(x0 + x, y0 + y) = c;
  }
};

// Counts pixels of the rectangle that differ from the picture.
inline int Differences(picture& p, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y <= y2; y++)
    for (int x = x1; x <= x2; x++) n += pc::GetPixel(x, y) != p.at(x, y);
  return n;
}

}  // namespace qbxtest

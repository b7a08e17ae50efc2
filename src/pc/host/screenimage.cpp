#include "pc/host/screenimage.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/font8x8.h"

namespace pc::host {

namespace {

uint32_t Pack(const rgb8& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

}  // namespace

void RenderScreen(screenimage& img) {
  if (const uint8_t* fb = BgiVisiblePixels()) {
    img.graphics = true;
    img.width = bgi.cur.width;
    img.height = bgi.cur.height;
    img.rgb.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
    std::array<uint32_t, 256> pal;
    for (size_t i = 0; i < 256; i++) pal[i] = Pack(bgi.palette[i]);
    for (size_t i = 0; i < img.rgb.size(); i++) img.rgb[i] = pal[fb[i]];
    return;
  }
  img.graphics = false;
  const auto& vga = VgaDefaultPalette();
  int rows = crt.rows;
  int cellh = rows <= 25 ? 16 : 8;
  img.width = CRT_COLS * 8;
  img.height = rows * cellh;
  img.rgb.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
  for (int y = 0; y < rows; y++) {
    for (int x = 0; x < CRT_COLS; x++) {
      size_t idx = static_cast<size_t>(y) * CRT_COLS + static_cast<size_t>(x);
      crtcell c = idx < crt.cells.size() ? crt.cells[idx] : crtcell{};
      uint32_t fg = Pack(vga[c.attr & 0x0F]), bg = Pack(vga[(c.attr >> 4) & 0x07]);
      const glyph8& g = FontGlyph8x8(c.ch);
      for (int py = 0; py < cellh; py++) {
        uint8_t bits = g[static_cast<size_t>(cellh == 16 ? py / 2 : py)];
        uint32_t* row = &img.rgb[static_cast<size_t>(y * cellh + py) * static_cast<size_t>(img.width) +
                                 static_cast<size_t>(x) * 8];
        for (int px = 0; px < 8; px++) row[px] = (bits & (0x80 >> px)) ? fg : bg;
      }
    }
  }
  // The cursor: the two bottom scan lines of its cell in the cell's colour.
  if (crt.cursorvisible && crt.curx >= 1 && crt.curx <= CRT_COLS && crt.cury >= 1 && crt.cury <= rows) {
    crtcell c = crt.cells[static_cast<size_t>(crt.cury - 1) * CRT_COLS + static_cast<size_t>(crt.curx - 1)];
    uint32_t fg = Pack(vga[c.attr & 0x0F]);
    for (int py = cellh - 2; py < cellh; py++)
      for (int px = 0; px < 8; px++)
        img.rgb[static_cast<size_t>((crt.cury - 1) * cellh + py) * static_cast<size_t>(img.width) +
                static_cast<size_t>((crt.curx - 1) * 8 + px)] = fg;
  }
}

bool WritePng(const std::string& path, const screenimage& img) {
  if (img.width <= 0 || img.height <= 0) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(img.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.height; y++) {
    for (int x = 0; x < img.width; x++) {
      uint32_t p = img.rgb[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)];
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(p >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool SnapScreen(const std::string& path) {
  screenimage img;
  RenderScreen(img);
  return WritePng(path, img);
}

std::string HalfBlockFrame(const screenimage& img, int cols, int rows) {
  std::string out;
  if (img.width <= 0 || img.height <= 0 || cols <= 0 || rows <= 0) return out;
  // Each cell shows one pixel column and two pixel rows; a PC graphics pixel
  // of a 320 x 200 screen is taller than wide (4:3 picture), so fit 4:3.
  double aspect = 4.0 / 3.0;
  int outw = cols, outh = rows * 2;
  if (outw / aspect > outh) outw = static_cast<int>(outh * aspect);
  else outh = static_cast<int>(outw / aspect);
  outh &= ~1;
  outw = std::max(outw, 1);
  outh = std::max(outh, 2);
  int padx = (cols - outw) / 2, pady = (rows - outh / 2) / 2;
  auto sample = [&](int ox, int oy) {
    int sx = std::min(img.width - 1, ox * img.width / outw);
    int sy = std::min(img.height - 1, oy * img.height / outh);
    return img.rgb[static_cast<size_t>(sy) * static_cast<size_t>(img.width) + static_cast<size_t>(sx)];
  };
  char buf[64];
  out += "\x1b[0m";
  uint32_t lastfg = 0xFFFFFFFF, lastbg = 0xFFFFFFFF;
  for (int r = 0; r < outh / 2; r++) {
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", pady + r + 1, padx + 1);
    out += buf;
    for (int c = 0; c < outw; c++) {
      uint32_t top = sample(c, 2 * r), bot = sample(c, 2 * r + 1);
      if (top != lastfg) {
        std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%um", (top >> 16) & 255, (top >> 8) & 255, top & 255);
        out += buf;
        lastfg = top;
      }
      if (bot != lastbg) {
        std::snprintf(buf, sizeof buf, "\x1b[48;2;%u;%u;%um", (bot >> 16) & 255, (bot >> 8) & 255, bot & 255);
        out += buf;
        lastbg = bot;
      }
      out += "\xe2\x96\x80";
    }
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace pc::host

/*
 * Turns the emulated screen, held in the globals bgi and crt, into packed pixels and can store
 * them as a PNG. RenderScreen reads that state afresh on each call, and a snapshot is one render
 * into a local picture passed on to WritePng. framewatch::Due compares the same state with what it
 * recorded when a frame was last due, and leaves in blinkoff the phase to hand to RenderScreen.
 */
#include "pc/host/screenimage.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/font8x8.h"

namespace pc::host {

namespace {

uint32_t Pack(const rgb8& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// Text with the blink bit on the screen, the bit meaning blink.
bool Blinking() {
  // With blinkbright set, bit 7 picks a bright background instead, so no cell blinks.
  if (bgi.graphics || crt.blinkbright) return false;
  for (const crtcell& c : crt.cells)
    if (c.attr & 0x80) return true;
  return false;
}

}  // namespace

bool framewatch::Due() {
  if (bgi.serial != serial || bgi.graphics != graphics) dirty = true;
  // Odd seconds are the dark phase: 3500 ms gives 3, dark; 4000 ms gives 4, lit. The clock test
  // comes first, so the cells are scanned in odd seconds only.
  const bool off = (ClockMs() / 1000) % 2 == 1 && Blinking();
  if (off != blinkoff) dirty = true;
  if (!dirty) return false;
  dirty = false;
  serial = bgi.serial;
  graphics = bgi.graphics;
  blinkoff = off;
  return true;
}

void RenderScreen(screenimage& img, bool blinkoff) {
  if (const uint8_t* fb = BgiVisiblePixels()) {
    img.graphics = true;
    img.width = bgi.cur.width;
    img.height = bgi.cur.height;
    img.rgb.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
    // Each byte of the page is a palette index; packing the 256 colours once spares a conversion
    // per pixel.
    std::array<uint32_t, 256> pal;
    for (size_t i = 0; i < 256; i++) pal[i] = Pack(bgi.palette[i]);
    for (size_t i = 0; i < img.rgb.size(); i++) img.rgb[i] = pal[fb[i]];
    return;
  }
  img.graphics = false;
  const auto& vga = VgaDefaultPalette();
  int rows = crt.rows;
  // 25 rows make 25 x 16 = 400 lines, 43 rows make 43 x 8 = 344.
  int cellh = rows <= 25 ? 16 : 8;
  img.width = CRT_COLS * 8;
  img.height = rows * cellh;
  img.rgb.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
  for (int y = 0; y < rows; y++) {
    for (int x = 0; x < CRT_COLS; x++) {
      size_t idx = static_cast<size_t>(y) * CRT_COLS + static_cast<size_t>(x);
      crtcell c = idx < crt.cells.size() ? crt.cells[idx] : crtcell{};
      // Attribute 0x9E blinks on background 1, or is steady on background 9 with blinkbright; its
      // foreground is 14 either way. The dark phase paints the glyph in its background colour.
      uint32_t bg = Pack(vga[(c.attr >> 4) & (crt.blinkbright ? 0x0F : 0x07)]);
      uint32_t fg = blinkoff && (c.attr & 0x80) && !crt.blinkbright ? bg : Pack(vga[c.attr & 0x0F]);
      const uint8_t* g = cellh == 16 ? FontGlyph8x16(c.ch).data() : FontGlyph8x8(c.ch).data();
      for (int py = 0; py < cellh; py++) {
        uint8_t bits = g[py];
        uint32_t* row = &img.rgb[static_cast<size_t>(y * cellh + py) * static_cast<size_t>(img.width) +
                                 static_cast<size_t>(x) * 8];
        for (int px = 0; px < 8; px++) row[px] = (bits & (0x80 >> px)) ? fg : bg;
      }
    }
  }
  // The cursor: the two bottom scan lines of its cell in the cell's colour.
  if (crt.cursorvisible && crt.curx >= 1 && crt.curx <= CRT_COLS && crt.cury >= 1 && crt.cury <= rows) {
    // curx and cury count from 1, the cells from 0.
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
  // Built before setjmp, so that a jump back from libpng does not skip its destructor.
  std::vector<uint8_t> row(static_cast<size_t>(img.width) * 3);
  // An error in a libpng call below jumps back here with a nonzero value, and the structures and
  // the file are released.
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
  // Buffered bytes may be written only now, so a full disk can first show in fclose.
  return std::fclose(f) == 0;
}

bool SnapScreen(const std::string& path) {
  screenimage img;
  RenderScreen(img);
  return WritePng(path, img);
}

}  // namespace pc::host

#include "pc/bios.h"

#include "pc/crt.h"
#include "pc/intr.h"

namespace pc {

biosrec bios;

namespace {

// As the console's own writes: nothing is shown while the front-end is held.
void Notify() {
  if (crt.frontend && !crt.held) crt.frontend->changed();
}

// Scan lines per character in the current text mode.
uint16_t FontPoints() {
  if (crt.rows > 25) return 8;
  return crt.vga ? 16 : 14;
}

void SetMode(uint8_t al) {
  // Bit 7 is dropped before the choice, so 83h selects mode 3 just as 03h does.
  uint8_t mode = al & 0x7F;
  switch (mode) {
    case 2: TextMode(BW80); break;
    case 3: TextMode(CO80); break;
    case 7: TextMode(MONO); break;
    default:
      // The cells and the row count stay as they are; storing the number is what makes
      // BiosGraphicsMode answer true.
      bios.videomode = mode;
      Notify();
      break;
  }
}

// A function or subfunction not handled here leaves the registers as they came in.
void Int10(Registers& r) {
  switch (r.AH()) {
    case 0x00: SetMode(r.AL()); break;
    case 0x01:  // cursor shape: CH start line (bit 5 hides the cursor), CL end line
      crt.cursorstart = r.CH() & 0x1F;
      crt.cursorend = r.CL() & 0x1F;
      crt.cursorvisible = (r.CH() & 0x20) == 0;
      Notify();
      break;
    case 0x02: {  // cursor position: DH row, DL column (0-based)
      int x = r.DL() + 1, y = r.DH() + 1;
      // Clamping to the screen, not to the window, keeps the cell index of the next glyph inside
      // crt.cells: DL = 200 ends up in column 80.
      if (x > CRT_COLS) x = CRT_COLS;
      if (y > crt.rows) y = crt.rows;
      crt.curx = x;
      crt.cury = y;
      Notify();
      break;
    }
    case 0x03:
      r.SetDL(static_cast<uint8_t>(crt.curx - 1));
      r.SetDH(static_cast<uint8_t>(crt.cury - 1));
      r.SetCH(static_cast<uint8_t>(crt.cursorstart | (crt.cursorvisible ? 0 : 0x20)));
      r.SetCL(static_cast<uint8_t>(crt.cursorend));
      break;
    case 0x0F:
      r.SetAL(bios.videomode);
      r.SetAH(CRT_COLS);
      r.SetBH(0);
      break;
    case 0x11:
      if (!bios.ega) break;
      switch (r.AL()) {
        case 0x30:  // font information
          r.CX = FontPoints();
          r.SetDL(static_cast<uint8_t>(crt.rows - 1));
          r.ES = 0xC000;
          r.BP = 0;
          break;
        case 0x12:  // load the 8 x 8 font: 43 or 50 rows
        case 0x02:
          // The low byte keeps the base mode while the font flag is added. TextMode also clears
          // the screen and stores a text mode number, so the request is ignored in a graphics
          // mode.
          if (!BiosGraphicsMode()) TextMode((crt.mode & 0xFF) | FONT8X8);
          break;
        case 0x14:  // load the 8 x 16 (or 8 x 14) font: 25 rows
        case 0x04:
        case 0x11:
        case 0x01:
          if (!BiosGraphicsMode()) TextMode(crt.mode & 0xFF);
          break;
        default: break;
      }
      break;
    case 0x12:
      if (bios.ega && r.BL() == 0x10) {  // EGA information
        r.SetBH(bios.mono ? 1 : 0);
        r.SetBL(bios.egamemory);
        r.SetCH(0);
        r.SetCL(bios.mono ? 0x0B : 0x09);
      }
      break;
    case 0x1A:
      if (bios.ega && r.AL() == 0x00) {  // display combination: a VGA
        r.SetAL(0x1A);
        r.SetBL(bios.mono ? 0x07 : 0x08);
        r.SetBH(0);
      }
      break;
    default: break;
  }
}

void Int11(Registers& r) { r.AX = BiosEquipment(); }

// The byte of the text view behind a real-mode address (segment * 16 +
// offset), or -1 when the address is not text video memory.
long CellByte(uint16_t seg, size_t ofs) {
  // Comparing linear addresses lets different segment and offset pairs reach the same cell:
  // B800:00A0 and B80A:0000 both give byte 160, the first character of row 2.
  size_t linear = (static_cast<size_t>(seg) << 4) + ofs;
  size_t base = static_cast<size_t>(VideoTextSegment()) << 4;
  if (linear < base || linear - base >= VideoMemSize()) return -1;
  return static_cast<long>(linear - base);
}

bool IsModeByte(uint16_t seg, uint16_t ofs) {
  return (static_cast<size_t>(seg) << 4) + ofs == (static_cast<size_t>(SEG_BIOSDATA) << 4) + BDA_VIDEOMODE;
}

}  // namespace

void BiosReset() { bios = biosrec{}; }

void BiosInstall() {
  IntrInstall(0x10, Int10);
  IntrInstall(0x11, Int11);
}

uint16_t BiosEquipment() {
  uint16_t w = 0x0001 | 0x0002;       // a diskette drive, a coprocessor
  w |= bios.mono ? 0x0030 : 0x0020;   // initial video mode
  // With a colour display the word comes to 0823h, with a monochrome one 0833h.
  w |= 4u << 9;                       // serial ports
  return w;
}

bool BiosGraphicsMode() {
  return bios.videomode != 2 && bios.videomode != 3 && bios.videomode != 7;
}

uint16_t VideoTextSegment() { return bios.mono ? SEG_MONOTEXT : SEG_COLORTEXT; }

size_t VideoMemSize() { return static_cast<size_t>(crt.rows) * CRT_COLS * 2; }

void VideoMemRead(uint16_t seg, uint16_t ofs, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; i++) {
    long b = CellByte(seg, static_cast<size_t>(ofs) + i);
    // Two bytes make a cell, the even one its character and the odd one its attribute, so byte 161
    // is the attribute of cell 80.
    if (b < 0 || static_cast<size_t>(b / 2) >= crt.cells.size()) {
      dst[i] = 0xFF;
    } else {
      const crtcell& c = crt.cells[static_cast<size_t>(b / 2)];
      dst[i] = (b & 1) ? c.attr : c.ch;
    }
  }
}

void VideoMemRead(uint16_t seg, uint8_t* dst, size_t n) { VideoMemRead(seg, 0, dst, n); }

void VideoMemWrite(uint16_t seg, uint16_t ofs, const uint8_t* src, size_t n) {
  bool any = false;
  for (size_t i = 0; i < n; i++) {
    long b = CellByte(seg, static_cast<size_t>(ofs) + i);
    if (b < 0 || static_cast<size_t>(b / 2) >= crt.cells.size()) continue;
    crtcell& c = crt.cells[static_cast<size_t>(b / 2)];
    ((b & 1) ? c.attr : c.ch) = src[i];
    any = true;
  }
  if (any) Notify();
}

void VideoMemWrite(uint16_t seg, const uint8_t* src, size_t n) { VideoMemWrite(seg, 0, src, n); }

uint8_t MemReadByte(uint16_t seg, uint16_t ofs) {
  // This has to come first, because the mode byte lies outside text memory and VideoMemRead would
  // give FFh for it.
  if (IsModeByte(seg, ofs)) return bios.videomode;
  uint8_t b;
  VideoMemRead(seg, ofs, &b, 1);
  return b;
}

void MemWriteByte(uint16_t seg, uint16_t ofs, uint8_t v) {
  if (IsModeByte(seg, ofs)) {
    // Only the byte changes: no TextMode call, no cleared cells and no word to the front-end.
    bios.videomode = v;
    return;
  }
  VideoMemWrite(seg, ofs, &v, 1);
}

}  // namespace pc

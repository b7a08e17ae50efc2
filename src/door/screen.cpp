/*
 * Asks the video BIOS which adapter is fitted and derives the cell height, cursor shape and text
 * memory segment from the answer. SaveScreen and RestoreScreen share one buffer in the door state,
 * so a second save replaces the first.
 */
#include "door/screen.h"

#include "door/doorrec.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/intr.h"

bool HasEGA() {
  pc::Registers r;
  r.AX = 0x1200;
  r.BX = 0x0010;  // BH 0, BL 10h: return EGA information
  pc::Intr(0x10, r);
  // A BIOS without this call leaves BX as it was, while an EGA BIOS overwrites BL with its memory
  // size.
  return r.BX != 0x0010;
}

int VideoCard() {
  if (HasEGA()) {
    pc::Registers r;
    r.AX = 0x1200;
    r.BX = 0x0010;
    pc::Intr(0x10, r);
    return r.BH() == 0 ? 3 : 2;
  }
  pc::Registers r;
  pc::Intr(0x11, r);
  // Bits 4 and 5 of the equipment word hold the initial video mode; 3 means 80x25 monochrome.
  int initial = (r.AX >> 4) & 3;
  return initial == 3 ? 0 : 1;
}

int CellHeight() {
  switch (VideoCard()) {
    case 0: return 14;
    case 1: return 8;
    default: {
      pc::Registers r;
      r.AX = 0x1130;
      r.BX = 0x0000;
      pc::Intr(0x10, r);
      return r.CX;
    }
  }
}

uint16_t ScreenSegment() {
  int kind = VideoCard();
  return (kind == 0 || kind == 2) ? pc::SEG_MONOTEXT : pc::SEG_COLORTEXT;
}

void HideCursor() {
  pc::Registers r;
  r.AX = 0x0100;
  // Bit 5 of CH turns the cursor off.
  r.CX = 0x2000;
  pc::Intr(0x10, r);
}

void ShowCursor() {
  int h = CellHeight();
  // A BIOS that answers a cell height of 0 or 1 would give a start line below 0.
  if (h < 2) h = 2;
  if (h > 32) h = 32;
  pc::Registers r;
  r.AX = 0x0100;
  r.SetCH(static_cast<uint8_t>(h - 2));
  r.SetCL(static_cast<uint8_t>(h - 1));
  pc::Intr(0x10, r);
}

void ScreenInit() {
  if (door.savedscreen == nullptr) door.savedscreen = static_cast<uint8_t*>(pc::GetMem(SCREEN_SAVE_BYTES));
}

void SaveScreen() {
  ScreenInit();
  pc::VideoMemRead(ScreenSegment(), 0, door.savedscreen, SCREEN_SAVE_BYTES);
  door.savedx = static_cast<uint16_t>(pc::WhereX());
  door.savedy = static_cast<uint16_t>(pc::WhereY());
}

void RestoreScreen() {
  if (door.savedscreen == nullptr) return;
  pc::VideoMemWrite(ScreenSegment(), 0, door.savedscreen, SCREEN_SAVE_BYTES);
  pc::GotoXY(door.savedx, door.savedy);
}

std::string UpperText(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

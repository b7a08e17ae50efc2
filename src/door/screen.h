// Console services of the door beyond plain text: which display adapter is
// fitted, the cursor shape, saving and restoring the text screen around the
// sysop's full-screen actions, and upper-casing a text.  They talk to the
// video BIOS and to text video memory; nothing here reaches the caller.
#pragma once
#include <cstdint>
#include <string>

constexpr size_t SCREEN_SAVE_BYTES = 4000;  // 80 columns x 25 rows x (character, attribute)

// True when an EGA-class BIOS answers the alternate-select call 12h/10h.
bool HasEGA();
// 0 monochrome (MDA), 1 CGA, 2 EGA or better with a monochrome display, 3 with a colour display.
int VideoCard();
// Character cell height in scan lines.
int CellHeight();
// Segment of the text screen's memory: B000h or B800h.
uint16_t ScreenSegment();
void HideCursor();
// A two-line underline cursor at the bottom of the cell.
void ShowCursor();
// Takes the 4000-byte screen buffer from the heap (program start, before DoorInit).
void ScreenInit();
// Copies the top 25 rows and the cursor (within the current window) to savedscreen.
void SaveScreen();
void RestoreScreen();
// a to z become A to Z; every other character stays.
std::string UpperText(const std::string& s);

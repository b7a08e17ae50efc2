// The PC's video BIOS and the memory the program reads directly: int 10h
// (set mode, cursor shape and position, font information, EGA information),
// int 11h (the equipment word), the BIOS data area's video-mode byte at
// 0040:0049, and text video memory at B800h (B000h on a monochrome adapter),
// which is a view of the console's cells (character, attribute) row by row.
//
// BiosInstall hooks the interrupts; the answers are those of a VGA with a
// colour display unless the record says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

constexpr uint16_t SEG_BIOSDATA = 0x0040;
constexpr uint16_t BDA_VIDEOMODE = 0x0049;
constexpr uint16_t SEG_COLORTEXT = 0xB800;
constexpr uint16_t SEG_MONOTEXT = 0xB000;
constexpr uint8_t VIDEO_MODE_TEXT = 0x03;  // 80 x 25 colour text
constexpr uint8_t VIDEO_MODE_MONO = 0x07;  // 80 x 25 monochrome text
constexpr uint8_t VIDEO_MODE_VGA256 = 0x13;  // 320 x 200, 256 colours

struct biosrec {
  uint8_t videomode = VIDEO_MODE_TEXT;  // the byte at 0040:0049
  bool mono = false;     // monochrome display: text at B000h, BH = 1 from 12h/10h, equipment 11b
  bool ega = true;       // an EGA-class BIOS answers 12h/10h and 11h/30h
  uint8_t egamemory = 3;  // BL of 12h/10h: 0 = 64K ... 3 = 256K
};
extern biosrec bios;

// Resets the record to a VGA with a colour display in text mode 3.
void BiosReset();
// Answers int 10h and int 11h from now on.
void BiosInstall();

// The equipment word int 11h returns: a diskette drive, a coprocessor, the
// initial video mode in bits 4-5 (10b colour 80 x 25, 11b monochrome) and
// four serial ports.
uint16_t BiosEquipment();

// True while the mode byte names a graphics mode (anything but 2, 3 and 7).
bool BiosGraphicsMode();

// Text video memory: the segment that holds it for the current adapter.
uint16_t VideoTextSegment();
// Size of the view in bytes: 160 per screen row (4000 in 80 x 25, 8000 in 50 rows).
size_t VideoMemSize();

// Copies n bytes of video memory at seg:ofs to dst.  Bytes outside the
// screen, or in a segment with no text memory behind it, read as FFh (as an
// empty bus does).
void VideoMemRead(uint16_t seg, uint16_t ofs, uint8_t* dst, size_t n);
void VideoMemRead(uint16_t seg, uint8_t* dst, size_t n);
// Copies n bytes from src to video memory at seg:ofs; bytes that fall outside
// the screen go nowhere.  The console front-end is told once.
void VideoMemWrite(uint16_t seg, uint16_t ofs, const uint8_t* src, size_t n);
void VideoMemWrite(uint16_t seg, const uint8_t* src, size_t n);

// One byte of PC memory: the BIOS data area's mode byte and text video memory
// are behind these; every other address reads FFh and ignores writes.
uint8_t MemReadByte(uint16_t seg, uint16_t ofs);
void MemWriteByte(uint16_t seg, uint16_t ofs, uint8_t v);

}  // namespace pc

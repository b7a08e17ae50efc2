// Graphics start-up for local play: the SVGA256 driver in its mode 0, the
// driver-path prompt when the driver file is missing, and the exit procedure
// that closes graphics on every way out.
#pragma once
#include <cstdint>
#include <string>

#include "pc/system.h"

struct graphrec {
  std::string driverpath;               // at most 255 characters; empty: the current directory
  pc::ExitProcT oldexit = nullptr;      // the exit procedure GraphExit puts back
  int grdriver = 0, grmode = 0;         // as InitGraph left them
  bool installed = false;               // GraphExit is in the chain
  void (*randomize)() = nullptr;        // the game's generator seeding, run once graphics is on
};
extern graphrec graph;

void GraphStart();
void GraphExit();
int DetectMode0();
uint16_t WhiteColor();
uint16_t MapColor(uint16_t color);

// Resets the record (for tests).
void GraphReset();

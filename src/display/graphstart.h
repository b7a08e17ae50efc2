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
};
extern graphrec graph;

void GraphStart();
void GraphExit();
int DetectMode0();
uint16_t WhiteColor();
uint16_t MapColor(uint16_t color);

// Leaving graphics for the text console, and coming back in the mode chosen at start-up.
void GraphLeave();
void GraphReturn();

// Resets the record (for tests).
void GraphReset();

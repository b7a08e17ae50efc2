/*
 * Holds the door state; its reset frees the heap blocks before overwriting their pointers.
 */
#include "door/doorrec.h"

#include "pc/dos.h"

doorrec door;

void DoorStateReset() {
  for (uint8_t*& b : door.hotkeyblock) {
    if (b) pc::FreeMem(b, 256);
    b = nullptr;
  }
  if (door.savedscreen) pc::FreeMem(door.savedscreen, 4000);
  door = doorrec{};
}

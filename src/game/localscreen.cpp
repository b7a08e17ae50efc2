#include "game/localscreen.h"

#include "pc/system.h"

localscreenrec lscreen;

void screenleave() {
  if (lscreen.leavegraphics) lscreen.leavegraphics();
}

void screenreturn() {
  if (lscreen.returngraphics) lscreen.returngraphics();
}

int minutesleft() {
  if (!lscreen.timeleft) pc::RunError(204, "minutes left: no time source wired");
  return lscreen.timeleft();
}

void LocalScreenReset() { lscreen = localscreenrec{}; }

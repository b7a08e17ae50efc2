#include "door/status.h"

#include <algorithm>
#include <string>

#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/screen.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/system.h"

namespace {

// Writes text at column x of the status row, cut so that it never reaches
// the last column (a character there would scroll the whole screen).
void StatusWriteAt(int x, const std::string& text) {
  x = std::clamp(x, 1, pc::CRT_COLS - 1);
  size_t room = static_cast<size_t>(pc::CRT_COLS - x);
  pc::GotoXY(x, door.screenlines);
  pc::CrtWrite(text.substr(0, room));
}

void Elapsed(uint16_t& eh, uint16_t& em, uint16_t& es) {
  pc::DosTime t = pc::ClockTimeOfDay();
  ElapsedTime(t.hour, t.min, t.sec, door.logonhour, door.logonmin, door.logonsec, eh, em, es);
}

}  // namespace

void ElapsedTime(int32_t h, int32_t m, int32_t s, int32_t h0, int32_t m0, int32_t s0, uint16_t& eh,
                 uint16_t& em, uint16_t& es) {
  if (h < h0) h += 24;
  int64_t total = (int64_t{h} * 3600 + int64_t{m} * 60 + s) - (int64_t{h0} * 3600 + int64_t{m0} * 60 + s0);
  if (total < 0) total = 0;
  // One day and a bit at most from real clocks; anything larger is clamped so it fits the results.
  total = std::min<int64_t>(total, int64_t{65535} * 3600 + 3599);
  eh = total >= 3600 ? static_cast<uint16_t>(total / 3600) : 0;
  total -= int64_t{eh} * 3600;
  em = total >= 60 ? static_cast<uint16_t>(total / 60) : 0;
  total -= int64_t{em} * 60;
  es = static_cast<uint16_t>(total);
}

int16_t TimeLeft() {
  uint16_t eh = 0, em = 0, es = 0;
  Elapsed(eh, em, es);
  int32_t left = int32_t{door.timelimit} + door.timeadjust - (int32_t{eh} * 60 + em);
  return static_cast<int16_t>(std::clamp<int32_t>(left, INT16_MIN, INT16_MAX));
}

void StatusLine() {
  int oldx = pc::WhereX(), oldy = pc::WhereY();
  HideCursor();
  pc::Window(1, 1, pc::CRT_COLS, door.screenlines);
  uint16_t oldfore = door.localfore, oldback = door.localback;
  LocalFore(door.statfore);
  LocalBack(door.statback);
  // The console log takes the status line as a plain line of its own (below),
  // not as the bytes that repaint the row every second.
  pc::CrtLogPause(true);
  if (door.statusredraw) {
    pc::GotoXY(1, door.screenlines);
    pc::ClrEol();
    StatusWriteAt(1, door.firstname + " " + door.lastname);
    std::string mid = door.progname.substr(0, PROGNAME_MAX) + " - Node " + std::to_string(door.node);
    StatusWriteAt(40 - static_cast<int>(mid.size() / 2), mid);
    door.statusredraw = false;
  }
  uint16_t eh = 0, em = 0, es = 0;
  Elapsed(eh, em, es);
  int32_t minutes = int32_t{door.timelimit} - 1 + door.timeadjust - (int32_t{eh} * 60 + em);
  int32_t seconds = 60 - es;
  StatusWriteAt(STATUS_TIME_COLUMN, std::to_string(minutes) + ":" + std::to_string(seconds) + "   ");
  pc::CrtLogPause(false);
  std::string note = "Status: " + door.firstname + " " + door.lastname + " | " + door.progname.substr(0, PROGNAME_MAX) +
                     " - Node " + std::to_string(door.node) + " | " + std::to_string(TimeLeft()) + " minutes left";
  if (note != door.statuslogged) {
    pc::CrtLogLine(note);
    door.statuslogged = note;
  }
  if (TimeLeft() < door.minleft && door.timecheck) {
    ShowCursor();
    door.moreprompt = false;  // the caller's time is up: nothing may wait for a key now
    DoorWriteLn("(*** Time limit exceeded ***)");
    DoorWriteLn("");
    // A game played through the key wait (ANSI play) ends itself before the
    // limit, but the sysop's Down arrow can take the last minutes at once:
    // what was played is kept as on a hang-up.
    DoorBeforeStop();
    pc::Halt(0);
  }
  LocalFore(oldfore);
  LocalBack(oldback);
  pc::Window(1, 1, pc::CRT_COLS, std::max(1, door.screenlines - 1));
  pc::GotoXY(oldx, oldy);
  ShowCursor();
}

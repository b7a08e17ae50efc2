// The key script (--keys=FILE): console keys typed from a file, each offered
// once the program has read the one before.  Printable characters are typed
// as themselves (a UTF-8 character as its CP437 code); <Enter> <Esc> <Tab>
// <BS> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn> <Ins> <Del>
// <F1>..<F10> <Alt-A>..<Alt-Z> <Ctrl-A>..<Ctrl-Z> are those keys with their PC
// codes; <wait MS> pauses the typing for MS milliseconds of the PC clock;
// <until TEXT> pauses it until TEXT (any characters but ">", a UTF-8
// character as its CP437 code) has been written to the text console since
// the script started or since the previous <until> was met;
// <mouse DX DY> moves the pointing device, <click> presses and releases button
// 1, <snap FILE> writes the visible screen as a PNG, <close> closes the
// program's window as its close button does (through the hooks below, which
// the display code sets; unset, they do nothing); "<<" types "<".
// In a window the keys are typed through the window's own input, as keys
// pressed there are (the onkey hook).
// Whitespace other than a space is ignored.  Names are not case-sensitive.
//
// When the script has run out nothing more is typed: a headless run then
// waits for keys forever (without spinning), so a test's script must end with
// the keys that end the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

enum class keystepkind { key, wait, mouse, click, snap, until, close };

struct keystep {
  keystepkind kind = keystepkind::key;
  uint8_t ascii = 0, scan = 0;  // key: the byte typed, or 0 and a scan code
  int a = 0, b = 0;             // wait: milliseconds in a; mouse: DX, DY
  std::string file;             // snap: the file; until: the text awaited (CP437)
  int line = 0;                 // where it stands in the script
  bool operator==(const keystep&) const = default;
};

struct keyscriptrec {
  std::vector<keystep> steps;
  size_t next = 0;              // the step to offer next
  bool waiting = false;         // a <wait> is running until waituntil (PC clock)
  int64_t waituntil = 0;
  int pollerid = 0;             // idle poller that feeds the script while the program waits
  int timerid = 0;              // idle timer that ends a wait when a <wait> is over
  // <until>: the steps are met in order.  met counts those already met;
  // seen holds the console text since the last one met, cut to the length of
  // the next one's text.
  std::vector<size_t> untils;   // the <until> steps' indexes
  size_t met = 0;
  size_t passed = 0;            // <until> steps the typing has gone past
  std::string seen;
  // Hooks for the pointing device, the screen snapshot and the window; kept by KeyScriptReset.
  void (*onmouse)(int dx, int dy) = nullptr;
  void (*onclick)() = nullptr;
  void (*onsnap)(const std::string& file) = nullptr;
  void (*onclose)() = nullptr;
  // Types a key through the console's own input (the window's host events);
  // false when it has no way to, and the key goes straight into the PC's
  // queue.  A key it took counts in underway until the console has put it
  // into the queue (and lowered underway): the next step waits for that.
  bool (*onkey)(uint8_t ascii, uint8_t scan) = nullptr;
  int underway = 0;
};
extern keyscriptrec keyscript;

// Parses a script.  Returns an empty string, or "line N: what is wrong".
std::string KeyScriptParse(const std::string& text, std::vector<keystep>& out);

// Parses the script and makes it the one being typed; on an error the script
// is left empty and the message names the file: "FILE: line N: ...".
std::string KeyScriptLoad(const std::string& text, const std::string& filename);

// Offers the next step if the program has read every key typed so far: types
// one key, or runs the actions and finished waits in front of it.  Called
// from CrtPoll and from an idle poller.  True when it typed a key.
bool KeyScriptPump();

// Console text as it is written (CrtWrite calls this): meets <until> steps.
void KeyScriptSaw(const std::string& text);

// True when every step has been offered.
bool KeyScriptDone();

// Drops the script (the hooks stay).
void KeyScriptReset();

}  // namespace pc

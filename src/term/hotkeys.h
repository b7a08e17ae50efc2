// The terminal's hot keys: one table and one dispatch that every wait of the
// terminal runs, so that a hot key acts within a second whatever the line is
// doing.  Terminal mode reads its keys in order and hands each Alt-key here
// (HotKeyRun); every other wait (a byte awaited from the BBS, output the BBS
// does not take, game mode's key waits, a transfer) runs the dispatch through
// the idle wait's poller that HotKeysWatch installs, and the transfer relay
// runs it on each of its passes (HotKeysDispatch).
//
// Adding a key: one row in the table that TermHotKeysInstall (termmode.cpp)
// fills, through HotKeyAdd:
//     HotKeyAdd({TERM_KEY_..., HOTKEY_ANYWHERE, MyAction});
// - scan: the key's scan code (Alt-letters are 0 then the scan code).
// - where: HOTKEY_ANYWHERE acts in every wait, also in the middle of an
//   activation, a transfer or game mode (leaving, hanging up: what must always
//   work); HOTKEY_TERMINAL only where terminal mode reads its keys (a key
//   typed meanwhile waits in the key queue until then).
// - act: runs at once, inside the wait it was typed in.  It may end what is
//   under way by throwing (termabort during an activation, pc::Halt), or ask
//   for it by a change of state that the waits see (hanging up the line);
//   a transfer in progress is ended before the throw goes on.  It must not
//   wait for long itself (no key waits, no byte waits).
// - label: its name on the status line ("Alt-A Activate"; "" for a key the
//   status line leaves to the help).
// - help: its line on the help screen, the key's name first.  The help lists
//   the keys in the table's order.
// - shown: whether the key acts now, so the status line shows its label
//   (nullptr: always); a key that does nothing somewhere is not offered there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum hotkeywhere : uint8_t { HOTKEY_ANYWHERE, HOTKEY_TERMINAL };

struct hotkeyrec {
  uint8_t scan = 0;
  hotkeywhere where = HOTKEY_TERMINAL;
  void (*act)() = nullptr;
  std::string label;
  std::string help;
  bool (*shown)() = nullptr;
};

struct hotkeysrec {
  std::vector<hotkeyrec> keys;
  int poller = -1;          // the idle wait's poller while watched, else -1
  bool running = false;     // an action is running (no dispatch inside it)
  bool inwait = false;      // and it runs from a wait's dispatch, not terminal mode's keys
  uint64_t dispatched = 0;  // actions run (for tests)
};
extern hotkeysrec hotkeys;

// Adds a key to the table (a second row for the same scan code replaces the first).
void HotKeyAdd(const hotkeyrec& key);
// The row of a scan code, or nullptr.
const hotkeyrec* HotKeyFind(uint8_t scan);

// Runs the action of scan when it is a hot key that acts here (terminal mode:
// every key; elsewhere only HOTKEY_ANYWHERE).  True when it was a hot key.
bool HotKeyRun(uint8_t scan, bool terminalmode);

// Takes the HOTKEY_ANYWHERE keys out of the console's key queue (the other
// keys stay, in order, for whoever reads them) and runs their actions.  The
// console is polled first.  True when one ran.
bool HotKeysDispatch();

// Runs the dispatch on every idle wait (on), or no longer (off).
void HotKeysWatch(bool on);

// Empties the table and stops watching (for tests and the start).
void HotKeysReset();

#include "term/hotkeys.h"

#include <deque>

#include "pc/crt.h"
#include "pc/idle.h"

hotkeysrec hotkeys;

namespace {

// One action at a time: what an action does (a message, a hang-up) may pass
// through a wait, whose dispatch must not start another.
struct runningguard {
  explicit runningguard(bool inwait) {
    hotkeys.running = true;
    hotkeys.inwait = inwait;
  }
  ~runningguard() { hotkeys.running = hotkeys.inwait = false; }
};

void Act(const hotkeyrec& k, bool inwait) {
  runningguard g(inwait);
  hotkeys.dispatched++;
  if (k.act) k.act();
}

// A key that acted ends the wait at once: its caller looks at what changed.
bool Poller() { return HotKeysDispatch(); }

}  // namespace

void HotKeyAdd(const hotkeyrec& key) {
  for (hotkeyrec& k : hotkeys.keys)
    if (k.scan == key.scan) {
      k = key;
      return;
    }
  hotkeys.keys.push_back(key);
}

const hotkeyrec* HotKeyFind(uint8_t scan) {
  for (const hotkeyrec& k : hotkeys.keys)
    if (k.scan == scan) return &k;
  return nullptr;
}

bool HotKeyRun(uint8_t scan, bool terminalmode) {
  const hotkeyrec* k = HotKeyFind(scan);
  if (!k || (!terminalmode && k->where != HOTKEY_ANYWHERE)) return false;
  const hotkeyrec copy = *k;  // the table may change under the action
  Act(copy, !terminalmode);
  return true;
}

bool HotKeysDispatch() {
  if (hotkeys.running || hotkeys.keys.empty()) return false;
  pc::CrtPoll();
  std::deque<uint8_t>& q = pc::crt.keys;
  for (size_t i = 0; i < q.size(); i++) {
    if (q[i] != 0) continue;
    if (i + 1 >= q.size()) break;  // the scan code is still to come
    const hotkeyrec* k = HotKeyFind(q[i + 1]);
    if (k && k->where == HOTKEY_ANYWHERE) {
      const hotkeyrec copy = *k;
      q.erase(q.begin() + static_cast<std::ptrdiff_t>(i), q.begin() + static_cast<std::ptrdiff_t>(i + 2));
      Act(copy, true);
      return true;  // one action per pass: the wait looks at what it changed
    }
    i++;  // past the scan code of an extended key
  }
  return false;
}

void HotKeysWatch(bool on) {
  if (on && hotkeys.poller < 0) hotkeys.poller = pc::IdleAddPoller(Poller);
  if (!on && hotkeys.poller >= 0) {
    pc::IdleRemovePoller(hotkeys.poller);
    hotkeys.poller = -1;
  }
}

void HotKeysReset() {
  HotKeysWatch(false);
  hotkeys = hotkeysrec{};
}

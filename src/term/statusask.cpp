/*
 * Edits one line in a global record, key by key, and renders it for display. The state goes from
 * typing to done or cancelled, and the caller must look at it before StatusAskTake, which sets it
 * back to idle.
 */
#include "term/statusask.h"

statusaskrec statusask;

void StatusAskStart(const std::string& prompt, size_t max, bool masked) {
  statusask = statusaskrec{};
  statusask.at = statusaskrec::state::typing;
  statusask.prompt = prompt;
  statusask.max = max;
  statusask.masked = masked;
}

bool StatusAskKey(uint8_t ascii, uint8_t scan) {
  (void)scan;
  if (!StatusAsking() || ascii == 0) return false;
  statusaskrec& s = statusask;
  if (ascii == 13) {
    s.at = statusaskrec::state::done;
  } else if (ascii == 27) {
    s.at = statusaskrec::state::cancelled;
    s.text.clear();
  } else if (ascii == 8) {
    if (!s.text.empty()) s.text.pop_back();
  } else if (ascii >= 0x20 && ascii <= 0x7E) {
    if (s.text.size() < s.max) s.text += static_cast<char>(ascii);
  }
  return true;
}

std::string StatusAskLine(size_t width) {
  const statusaskrec& s = statusask;
  std::string shown = s.masked ? std::string(s.text.size(), '*') : s.text;
  std::string line = " " + s.prompt;
  // The end of what is typed stays in sight, with room for the cursor.
  const size_t room = width > line.size() + 1 ? width - line.size() - 1 : 0;
  if (shown.size() > room) shown = shown.substr(shown.size() - room);
  line += shown + "_";
  // Cuts only when the prompt alone leaves no room.
  if (line.size() > width) line.resize(width);
  return line;
}

std::string StatusAskTake() {
  std::string t;
  t.swap(statusask.text);
  statusask = statusaskrec{};
  return t;
}

void StatusAskReset() { statusask = statusaskrec{}; }

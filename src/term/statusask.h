// A line the caller types on the status line (the name of a file to upload;
// a masked entry shows "*" for each character typed, for a secret).  The
// BBS's screen stays as it is and goes on showing what arrives.  Printable
// keys (20h-7Eh) add to the line up to its length, BS takes the last one
// back, Enter ends it, ESC cancels it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct statusaskrec {
  enum class state { idle, typing, done, cancelled } at = state::idle;
  std::string prompt;   // before what is typed: "Upload which file? "
  std::string text;     // typed so far
  size_t max = 0;       // longest line taken
  bool masked = false;
};
extern statusaskrec statusask;

inline bool StatusAsking() { return statusask.at == statusaskrec::state::typing; }
void StatusAskStart(const std::string& prompt, size_t max, bool masked = false);
// A key while typing: true when it was the line's (then statusask.at tells
// whether the line is done or cancelled).  False for a key it has no use for
// (an extended key other than BS's), which the caller may act on.
bool StatusAskKey(uint8_t ascii, uint8_t scan);
// The status line while typing: the prompt and the line (the end of a long
// one), cut to width.
std::string StatusAskLine(size_t width);
// Takes the finished line and goes idle.
std::string StatusAskTake();
void StatusAskReset();

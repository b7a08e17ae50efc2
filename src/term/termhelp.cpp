#include "term/termhelp.h"

#include <algorithm>

#include "term/overlay.h"
#include "term/termmode.h"

namespace {

constexpr uint8_t HELP_ATTR = 0x1F;   // bright white on blue
constexpr uint8_t TITLE_ATTR = 0x1E;  // yellow on blue

}  // namespace

const std::vector<hotkeyhelp>& TermHotKeys() {
  static const std::vector<hotkeyhelp> keys{
      {TERM_KEY_ACTIVATE, "Alt-A", "Activate", "Activate QBX-TERM now: the game with the door"},
      {TERM_KEY_AUTO, "Alt-O", "Auto", "Automatic activation at the door's prompt on / off"},
      {TERM_KEY_SCROLLBACK, "Alt-B", "", "Scrollback: read back what scrolled off the screen"},
      {TERM_KEY_CAPTURE, "Alt-C", "", "Capture on / off: what the BBS sends, to capture-*.ans"},
      {TERM_KEY_UPLOAD, "Alt-U", "", "Upload a file of this directory by ZMODEM"},
      {TERM_KEY_HANGUP, "Alt-H", "", "Hang up (you stay in QBX-TERM, offline)"},
      {TERM_KEY_RECALL, "Alt-R", "", "Call the same BBS again"},
      {TERM_KEY_LEAVE, "Alt-X", "Leave", "Leave QBX-TERM (a modem is hung up first)"},
      {TERM_KEY_HELP, "Alt-Z", "Help", "This help"},
  };
  return keys;
}

std::vector<std::string> TermHelpLines() {
  std::vector<std::string> lines{"", "  QBX-TERM hot keys", ""};
  for (const hotkeyhelp& k : TermHotKeys()) lines.push_back("    " + std::string(k.key) + "   " + k.does);
  lines.push_back("");
  lines.push_back("  In the scrollback: \x18 \x19 a row, PgUp PgDn a page, Home the oldest, End the");
  lines.push_back("  screen; any other key returns.  During a download or an upload, Alt-X and");
  lines.push_back("  Alt-H end it.  During the game the game's own keys apply.");
  lines.push_back("");
  lines.push_back("  Press any key to return.");
  return lines;
}

void TermHelpOpen(int rows) {
  OverlayOpen(overlaykind::help, rows);
  const std::vector<std::string> lines = TermHelpLines();
  for (int y = 1; y <= overlay.rows; y++) {
    const size_t i = static_cast<size_t>(y - 1);
    OverlayRow(y, i < lines.size() ? lines[i] : std::string(), y == 2 ? TITLE_ATTR : HELP_ATTR);
  }
  pc::CrtChanged();
}

std::string TermHelpStatus() { return " Help \xb3 any key returns"; }

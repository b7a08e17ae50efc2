/*
 * Builds the help text from the hot-key table and paints it over the BBS's rows, with a status
 * line to match.
 */
#include "term/termhelp.h"

#include <algorithm>

#include "term/overlay.h"
#include "term/hotkeys.h"

namespace {

constexpr uint8_t HELP_ATTR = 0x1F;   // bright white on blue
constexpr uint8_t TITLE_ATTR = 0x1E;  // yellow on blue

}  // namespace

std::vector<std::string> TermHelpLines() {
  // The title must stay second: TermHelpOpen colours row 2 as the title.
  std::vector<std::string> lines{"", "  QBX-TERM hot keys", ""};
  for (const hotkeyrec& k : hotkeys.keys)
    if (!k.help.empty()) lines.push_back("    " + k.help);
  lines.push_back("");
  lines.push_back("  In the scrollback: \x18 \x19 a row, PgUp PgDn a page, Home the oldest, End the");
  lines.push_back("  screen; any other key returns.  During a download, an upload or the game,");
  lines.push_back("  Alt-X and Alt-H end it (the game's map is saved); every other key of the game");
  lines.push_back("  is the game's.");
  lines.push_back("");
  lines.push_back("  Press any key to return.");
  return lines;
}

void TermHelpOpen(int rows) {
  OverlayOpen(overlaykind::help, rows);
  const std::vector<std::string> lines = TermHelpLines();
  // Runs over the overlay's rows, not the text's: nine keys give 19 lines, so rows from 20 on are
  // blanked, and lines beyond the last row are dropped.
  for (int y = 1; y <= overlay.rows; y++) {
    const size_t i = static_cast<size_t>(y - 1);
    OverlayRow(y, i < lines.size() ? lines[i] : std::string(), y == 2 ? TITLE_ATTR : HELP_ATTR);
  }
  pc::CrtChanged();
}

// The space after \xb3 ends the escape; without it the "a" of "any" would count as a hex digit.
std::string TermHelpStatus() { return " Help \xb3 any key returns"; }

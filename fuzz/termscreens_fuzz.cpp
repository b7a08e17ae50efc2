// The caller's keys over the terminal's own screens (the scrollback, the
// help, the line typed on the status line) between what a BBS sends and
// scrolls off.  The scrollback holds at most its rows in a ring that never
// changes size, the view never leaves what it holds, closing a screen gives
// the BBS's rows and cursor back exactly, and the typed line holds only
// printable bytes up to its length and fits the status line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "pc/crt.h"
#include "term/ansi.h"
#include "term/overlay.h"
#include "term/scrollback.h"
#include "term/statusask.h"
#include "term/termhelp.h"

namespace {

constexpr int kRows = 24;

bool SameCells(const std::vector<pc::crtcell>& a, const std::vector<pc::crtcell>& b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::ResetPc();
  pc::CrtReset();
  ScrollbackReset();
  OverlayReset();
  StatusAskReset();
  term::AnsiReset(kRows);
  pc::crt.scrolledoff = ScrollbackKeep;
  qbxfuzz::reader in(data, size);
  std::vector<pc::crtcell> before;
  int bx = 1, by = 1;
  const size_t shown = static_cast<size_t>(kRows) * pc::CRT_COLS;
  for (int op = 0; op < 4096 && in.left() > 0; op++) {
    const uint8_t what = in.Byte();
    switch (what % 5) {
      case 0:  // the BBS sends (only while its screen is shown: else the line waits)
        if (!OverlayShown()) term::AnsiWrite(in.Bytes(in.Byte()));
        break;
      case 1:  // the scrollback or the help opens, over the BBS's screen
        if (!OverlayShown()) {
          before.assign(pc::crt.cells.begin(), pc::crt.cells.end());
          bx = pc::crt.curx;
          by = pc::crt.cury;
        }
        if (what & 8) TermHelpOpen(kRows);
        else {
          OverlayClose();
          ScrollbackOpen(kRows);
        }
        break;
      case 2: {  // a key over the screen: any other than the viewer's closes it
        const uint8_t ascii = in.Byte(), scan = ascii == 0 ? in.Byte() : 0;
        if (!OverlayShown()) break;
        if (overlay.kind == overlaykind::scrollback && ScrollbackKey(ascii, scan)) break;
        OverlayClose();
        QBX_FUZZ_CHECK(SameCells(before, pc::crt.cells, shown));
        QBX_FUZZ_CHECK(pc::crt.curx == bx && pc::crt.cury == by);
        break;
      }
      case 3:  // the status line's question
        if (!StatusAsking()) StatusAskStart("File? ", in.Byte(), what & 8);
        StatusAskKey(in.Byte(), 0);
        QBX_FUZZ_CHECK(statusask.text.size() <= statusask.max);
        for (unsigned char c : statusask.text) QBX_FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
        QBX_FUZZ_CHECK(StatusAskLine(pc::CRT_COLS).size() <= static_cast<size_t>(pc::CRT_COLS));
        if (!StatusAsking()) StatusAskTake();
        break;
      default:  // an extended key to the question: never taken as typed text
        QBX_FUZZ_CHECK(!StatusAskKey(0, in.Byte()));
        break;
    }
    QBX_FUZZ_CHECK(scrollback.count <= SCROLLBACK_LINES);
    QBX_FUZZ_CHECK(scrollback.ring.empty() || scrollback.ring.size() == SCROLLBACK_LINES * pc::CRT_COLS);
    QBX_FUZZ_CHECK(scrollback.back <= scrollback.count);
    QBX_FUZZ_CHECK(ScrollbackStatus().size() <= static_cast<size_t>(pc::CRT_COLS));
  }
  if (OverlayShown()) {
    OverlayClose();
    QBX_FUZZ_CHECK(SameCells(before, pc::crt.cells, shown));
  }
  pc::crt.scrolledoff = nullptr;
  return 0;
}

// The terminal's ANSI screen: whatever a BBS sends.  The cursor stays on the
// BBS's rows, the terminal's own status row is never written, the colours in
// use are those of the attributes read, the answers the BBS asked for are
// whole position or status reports within their cap, and the same bytes cut
// into other pieces give the same screen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "pc/crt.h"
#include "term/ansi.h"

namespace {

constexpr int kRows = 24;

// Digits at r[i..]: at least one, at most max; i moves past them.
bool Digits(const std::string& r, size_t& i, size_t max) {
  size_t start = i;
  while (i < r.size() && r[i] >= '0' && r[i] <= '9') i++;
  return i > start && i - start <= max;
}

bool Take(const std::string& r, size_t& i, const char* s) {
  size_t n = std::char_traits<char>::length(s);
  if (r.compare(i, n, s) != 0) return false;
  i += n;
  return true;
}

// Every answer is one the screen gives: ESC [ 0 n, ESC [ row ; column R,
// ESC [ ? 1 ; 0 c, a mode report ESC [ [?] mode ; state $ y, or a settings
// report ESC P 1 $ r ... m|r ESC \ or ESC P 0 $ r ESC \.
bool WellFormed(const std::string& r) {
  size_t i = 0;
  while (i < r.size()) {
    if (Take(r, i, "\x1b[0n") || Take(r, i, "\x1b[?1;0c") || Take(r, i, "\x1bP0$r\x1b\\")) continue;
    if (Take(r, i, "\x1bP1$r")) {
      size_t end = r.find("\x1b\\", i);
      if (end == std::string::npos || end == i) return false;
      char kind = r[end - 1];
      if (kind != 'm' && kind != 'r') return false;
      for (size_t k = i; k + 1 < end; k++)
        if (!((r[k] >= '0' && r[k] <= '9') || r[k] == ';')) return false;
      i = end + 2;
      continue;
    }
    if (!Take(r, i, "\x1b[")) return false;
    bool priv = Take(r, i, "?");
    size_t first = i;
    if (!Digits(r, i, 5)) return false;
    size_t firstlen = i - first;
    if (!Take(r, i, ";")) return false;
    size_t second = i;
    if (!Digits(r, i, 2)) return false;
    if (Take(r, i, "$y")) {
      if (i - second != 3 || r[second] > '2') return false;  // the state: 0, 1 or 2
      continue;
    }
    if (priv || firstlen > 2 || !Take(r, i, "R")) return false;  // a position: two digits at most each
  }
  return true;
}

struct shot {
  std::vector<pc::crtcell> cells;
  int x, y;
  uint8_t attr;
  std::string reply;
};

shot Show(const std::string& bytes, size_t cut) {
  qbxfuzz::ResetPc();
  pc::CrtReset();
  term::AnsiReset(kRows);
  for (int x = 1; x <= pc::CRT_COLS; x++) pc::CrtPutCell(x, 25, pc::crtcell{'S', 0x70});
  term::AnsiWrite(bytes.substr(0, cut));
  std::string reply = term::AnsiTakeReply();
  term::AnsiWrite(bytes.substr(cut));
  reply += term::AnsiTakeReply();
  return shot{pc::crt.cells, pc::crt.curx, pc::crt.cury, pc::crt.textattr, reply};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::reader in(data, size);
  const size_t cut = in.Word();
  const std::string bytes = in.Rest();
  const shot whole = Show(bytes, bytes.size());
  QBX_FUZZ_CHECK(whole.x >= 1 && whole.x <= pc::CRT_COLS);
  QBX_FUZZ_CHECK(whole.y >= 1 && whole.y <= kRows);
  QBX_FUZZ_CHECK(whole.cells.size() == static_cast<size_t>(pc::CRT_COLS) * 25);
  for (int x = 0; x < pc::CRT_COLS; x++) {
    const pc::crtcell& c = whole.cells[24 * pc::CRT_COLS + x];
    QBX_FUZZ_CHECK(c.ch == 'S' && c.attr == 0x70);
  }
  QBX_FUZZ_CHECK(whole.attr == term::AnsiAttr());
  QBX_FUZZ_CHECK(whole.reply.size() <= term::ANSI_REPLYCAP);
  QBX_FUZZ_CHECK(WellFormed(whole.reply));
  // Pieces: the same screen, cursor, colours and answers (while under the cap).
  const shot pieces = Show(bytes, bytes.empty() ? 0 : cut % (bytes.size() + 1));
  for (size_t i = 0; i < whole.cells.size(); i++)
    QBX_FUZZ_CHECK(pieces.cells[i].ch == whole.cells[i].ch && pieces.cells[i].attr == whole.cells[i].attr);
  QBX_FUZZ_CHECK(pieces.x == whole.x && pieces.y == whole.y && pieces.attr == whole.attr);
  if (whole.reply.size() + 16 < term::ANSI_REPLYCAP) QBX_FUZZ_CHECK(pieces.reply == whole.reply);
  return 0;
}

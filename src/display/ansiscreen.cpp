#include "display/ansiscreen.h"

#include "pc/cp437.h"

ansiscreenrec ansiscreen;

namespace {

constexpr char ESC = 27;
// The ANSI colour digit of each PC colour's low three bits.
constexpr char ANSI_DIGIT[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
constexpr uint8_t BLANK_ATTR = 7;

bool OnScreen(int x, int y) {
  return x >= 1 && x <= ANSI_COLS && y >= 1 && y <= ANSI_ROWS && !(x == ANSI_COLS && y == ANSI_ROWS);
}

size_t At(int x, int y) { return static_cast<size_t>((y - 1) * ANSI_COLS + (x - 1)); }

std::string Csi(int n, char final) {
  std::string s = {ESC, '['};
  if (n != 1) s += std::to_string(n);
  s += final;
  return s;
}

// The colour change from pen to attr, or nothing when they agree.
std::string Sgr(int pen, uint8_t attr) {
  const int fore = attr & 15, back = (attr >> 4) & 7;
  std::string p;
  auto add = [&p](const std::string& part) {
    if (!p.empty()) p += ';';
    p += part;
  };
  if (pen < 0 || ((pen & 8) && !(fore & 8))) {
    // Bold off needs a reset, after which both colours are set anew
    // (a terminal's own default colours are not ours).
    add("0");
    if (fore & 8) add("1");
    add(std::string("3") + ANSI_DIGIT[fore & 7]);
    add(std::string("4") + ANSI_DIGIT[back]);
  } else {
    if ((fore & 8) && !(pen & 8)) add("1");
    if ((fore & 7) != (pen & 7)) add(std::string("3") + ANSI_DIGIT[fore & 7]);
    if (back != ((pen >> 4) & 7)) add(std::string("4") + ANSI_DIGIT[back]);
  }
  if (p.empty()) return p;
  return std::string{ESC, '['} + p + 'm';
}

// The cheapest way from the caller's cursor to (x, y): an absolute move; on
// the same row a move forward or back, or rewriting the few cells between
// when they need no colour change; on the next row CR LF first.
std::string MoveTo(int x, int y) {
  const ansiscreenrec& s = ansiscreen;
  std::string best = std::string{ESC, '['} + (y == 1 && x == 1 ? "" : std::to_string(y)) +
                     (x == 1 ? "" : ";" + std::to_string(x)) + "H";
  auto along = [&](int from) -> std::string {
    // Moves along row y from column `from` to x.
    if (from == x) return "";
    if (from > x) return x == 1 ? "\r" : Csi(from - x, 'D');
    std::string rewrite;
    bool same = true;
    for (int c = from; c < x && same && AnsiCost(rewrite) < 8; c++) {
      const ansicellrec& cell = s.cells[At(c, y)];
      same = cell == s.shown[At(c, y)] && cell.attr == s.pen;
      rewrite += static_cast<char>(cell.ch);
    }
    std::string forward = Csi(x - from, 'C');
    if (same && static_cast<int>(rewrite.size()) == x - from && AnsiCost(rewrite) < forward.size()) return rewrite;
    return forward;
  };
  if (s.curx < 1 || s.cury < 1) return best;
  std::string way;
  if (s.cury == y) {
    way = along(s.curx);
  } else if (s.cury + 1 == y) {
    way = "\r\n" + (x == 1 ? std::string() : Csi(x - 1, 'C'));
  } else if (s.cury < y) {
    way = Csi(y - s.cury, 'B') + (s.curx == x ? std::string() : x < s.curx ? Csi(s.curx - x, 'D') : Csi(x - s.curx, 'C'));
  } else {
    return best;
  }
  return AnsiCost(way) < best.size() ? way : best;
}

}  // namespace

size_t AnsiCost(const std::string& text) {
  if (!ansiscreen.utf8) return text.size();
  size_t n = 0;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    n += b < 0x80 ? 1 : pc::Cp437ToUtf8(b).size();
  }
  return n;
}

void AnsiScreenReset() { ansiscreen = ansiscreenrec{}; }

void AnsiPut(int x, int y, uint8_t ch, uint8_t attr) {
  if (!OnScreen(x, y)) return;
  ansiscreen.cells[At(x, y)] = ansicellrec{ch, static_cast<uint8_t>(attr & 0x7F)};
}

void AnsiText(int x, int y, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); i++) AnsiPut(x + static_cast<int>(i), y, static_cast<uint8_t>(text[i]), attr);
}

void AnsiFill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr) {
  for (int y = y1; y <= y2; y++)
    for (int x = x1; x <= x2; x++) AnsiPut(x, y, ch, attr);
}

void AnsiForget() {
  ansiscreen.known = false;
  ansiscreen.curx = ansiscreen.cury = 0;
  ansiscreen.pen = -1;
}

std::string AnsiDiff() {
  ansiscreenrec& s = ansiscreen;
  std::string out;
  if (!s.known) {
    out += Sgr(-1, BLANK_ATTR);
    out += std::string{ESC, '[', '2', 'J', ESC, '[', 'H'};
    s.pen = BLANK_ATTR;
    s.curx = s.cury = 1;
    s.shown.fill(ansicellrec{' ', BLANK_ATTR});
    s.known = true;
  }
  for (int y = 1; y <= ANSI_ROWS; y++) {
    for (int x = 1; x <= ANSI_COLS; x++) {
      if (!OnScreen(x, y)) continue;
      const ansicellrec& want = s.cells[At(x, y)];
      ansicellrec& have = s.shown[At(x, y)];
      // A blank shows only its background: its foreground may be anything.
      if (want == have || (want.ch == ' ' && have.ch == ' ' && (want.attr & 0x70) == (have.attr & 0x70))) continue;
      if (s.curx != x || s.cury != y) out += MoveTo(x, y);
      uint8_t attr = want.attr;
      if (want.ch == ' ' && s.pen >= 0 && ((s.pen >> 4) & 7) == ((attr >> 4) & 7)) attr = static_cast<uint8_t>(s.pen);
      out += Sgr(s.pen, attr);
      s.pen = attr;
      out += static_cast<char>(want.ch);
      have = ansicellrec{want.ch, attr};
      if (x < ANSI_COLS) {
        s.curx = x + 1;
        s.cury = y;
      } else {
        s.curx = s.cury = 0;  // terminals differ at the right margin
      }
    }
  }
  return out;
}

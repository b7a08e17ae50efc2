#include "term/ansi.h"

#include <algorithm>
#include <cstdlib>

#include "pc/crt.h"

namespace term {

ansirec ansi;

namespace {

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC's (black, blue, green, cyan, red, magenta, brown, light grey), and
// back: the table is its own inverse.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's sixteen text colours as a VGA shows them.
constexpr int kVgaRgb[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- The parameters of the sequence just read ----

int Kept() { return std::min(ansi.nparams, ANSI_MAXPARAMS); }
int Value(int i) { return i < Kept() ? ansi.params[i] : 0; }
// A parameter as a count: absent or 0 means 1.
int Count(int i) { return std::max(1, Value(i)); }

void Reply(const std::string& s) {
  if (ansi.reply.size() + s.size() <= ANSI_REPLYCAP) ansi.reply += s;
}

// ---- The screen: cells of the console's rows 1..ansi.rows ----

pc::crtcell& Cell(int x, int y) { return pc::crt.cells[static_cast<size_t>((y - 1) * pc::CRT_COLS + x - 1)]; }
pc::crtcell Blank() { return pc::crtcell{' ', pc::crt.textattr}; }

void MoveTo(int x, int y) {
  pc::crt.curx = Clamp(x, 1, pc::CRT_COLS);
  pc::crt.cury = Clamp(y, 1, ansi.rows);
}

void Fill(int x1, int y1, int x2, int y2) {  // rows y1..y2, columns x1..x2 (inclusive) within each
  for (int y = y1; y <= y2; y++)
    for (int x = x1; x <= x2; x++) Cell(x, y) = Blank();
}

// Rows a..b move up (or down) by n, the rows left behind blank.  The
// front-ends' scroll hint no longer describes the screen.
void Scroll(int a, int b, int n, bool up) {
  n = std::min(n, b - a + 1);
  pc::crt.scrolled.count = -1;
  if (up) {
    for (int y = a; y <= b - n; y++)
      for (int x = 1; x <= pc::CRT_COLS; x++) Cell(x, y) = Cell(x, y + n);
    Fill(1, b - n + 1, pc::CRT_COLS, b);
  } else {
    for (int y = b; y >= a + n; y--)
      for (int x = 1; x <= pc::CRT_COLS; x++) Cell(x, y) = Cell(x, y - n);
    Fill(1, a, pc::CRT_COLS, a + n - 1);
  }
}

bool InRegion() { return pc::crt.cury >= ansi.top && pc::crt.cury <= ansi.bottom; }
bool WholeRegion() { return ansi.top == 1 && ansi.bottom == ansi.rows; }

// The console's window, which decides where a line feed or a wrap scrolls:
// the scrolling region while the cursor is in it, else the rows around it.
void WindowForCursor() {
  pc::crtrec& c = pc::crt;
  c.windmin_x = 1;
  c.windmax_x = pc::CRT_COLS;
  if (WholeRegion() || InRegion()) {
    c.windmin_y = ansi.top;
    c.windmax_y = ansi.bottom;
  } else if (c.cury < ansi.top) {
    c.windmin_y = 1;
    c.windmax_y = ansi.rows;
  } else {
    c.windmin_y = ansi.bottom + 1;
    c.windmax_y = ansi.rows;
  }
}

// Glyphs and the controls the console itself knows (CR, LF, BS, BEL) are
// gathered and written in one go, so the console log and the key script see
// the text as it appears.
struct textrun {
  std::string bytes;
  void Flush() {
    if (bytes.empty()) return;
    if (WholeRegion()) {
      pc::CrtWrite(bytes);
    } else {
      // Each byte in the window of where the cursor is when it comes.
      for (char b : bytes) {
        WindowForCursor();
        pc::CrtWrite(std::string(1, b));
      }
      WindowForCursor();
    }
    bytes.clear();
  }
};

// ---- Attributes ----

// A colour of the 256-colour palette as r, g, b.
void PaletteRgb(int i, int& r, int& g, int& b) {
  if (i < 16) {
    int pc = kPcColour[i & 7] | (i & 8);
    r = kVgaRgb[pc][0], g = kVgaRgb[pc][1], b = kVgaRgb[pc][2];
  } else if (i < 232) {
    constexpr int level[6] = {0, 95, 135, 175, 215, 255};
    i -= 16;
    r = level[i / 36], g = level[(i / 6) % 6], b = level[i % 6];
  } else {
    r = g = b = 8 + 10 * (i - 232);
  }
}

// Sets the foreground or background to PC colour pc (0..15).
void SetPcColour(bool fore, int pc) {
  if (fore) {
    ansi.fore = kPcColour[pc & 7];
    ansi.bold = (pc & 8) != 0;
  } else {
    ansi.back = kPcColour[pc & 7];
    ansi.blink = (pc & 8) != 0;
  }
}

// SGR 38 / 48 at parameter i: the colour it names; returns the last
// parameter it took.
int ExtendedColour(int i) {
  bool fore = ansi.params[i] == 38;
  int n = Kept();
  if (i + 1 >= n) return i;
  // Without iCE colours a bright background would blink: the nearest of the eight dark ones.
  bool bright = fore || ansi.ice;
  if (ansi.params[i + 1] == 5) {
    if (i + 2 < n) {
      const int index = std::min(ansi.params[i + 2], 255);
      if (index < 16) {
        // The sixteen colours are the PC's own (a bright background without
        // iCE colours would blink: its dark half).
        const int pc = kPcColour[index & 7] | (index & 8);
        SetPcColour(fore, bright ? pc : pc & 7);
      } else {
        int r, g, b;
        PaletteRgb(index, r, g, b);
        SetPcColour(fore, AnsiNearestRgb(r, g, b, bright));
      }
    }
    return std::min(i + 2, n - 1);
  }
  if (ansi.params[i + 1] == 2) {
    if (i + 4 < n)
      SetPcColour(fore, AnsiNearestRgb(std::min(ansi.params[i + 2], 255), std::min(ansi.params[i + 3], 255),
                                       std::min(ansi.params[i + 4], 255), bright));
    return std::min(i + 4, n - 1);
  }
  return i + 1;
}

void Attributes() {
  int n = std::max(1, Kept());
  for (int i = 0; i < n; i++) {
    int p = ansi.params[i];
    if (p == 0) {
      ansi.fore = 7;
      ansi.back = 0;
      ansi.bold = ansi.blink = ansi.reverse = ansi.conceal = false;
    } else if (p == 1) {
      ansi.bold = true;
    } else if (p == 2 || p == 22) {
      ansi.bold = false;  // the PC has no faint: normal intensity
    } else if (p == 5 || p == 6) {
      ansi.blink = true;
    } else if (p == 7) {
      ansi.reverse = true;
    } else if (p == 8) {
      ansi.conceal = true;
    } else if (p == 25) {
      ansi.blink = false;
    } else if (p == 27) {
      ansi.reverse = false;
    } else if (p == 28) {
      ansi.conceal = false;
    } else if (p >= 30 && p <= 37) {
      ansi.fore = p - 30;
    } else if (p == 38 || p == 48) {
      i = ExtendedColour(i);
    } else if (p == 39) {
      ansi.fore = 7;
    } else if (p >= 40 && p <= 47) {
      ansi.back = p - 40;
    } else if (p == 49) {
      ansi.back = 0;
    } else if (p >= 90 && p <= 97) {
      ansi.fore = p - 90;
      ansi.bold = true;
    } else if (p >= 100 && p <= 107) {
      ansi.back = p - 100;
      ansi.blink = true;  // the bright background is the blink bit, bright under iCE colours
    }
    // 3, 4, 23, 24, 26 (italic, underline, spacing) and the rest: the PC has no such thing.
  }
  pc::crt.textattr = AnsiAttr();
}

// The attributes as SGR parameters (DECRQSS).
std::string AttributeParams() {
  std::string s = "0";
  if (ansi.bold) s += ";1";
  if (ansi.blink) s += ";5";
  if (ansi.reverse) s += ";7";
  if (ansi.conceal) s += ";8";
  return s + ";3" + std::to_string(ansi.fore) + ";4" + std::to_string(ansi.back);
}

// ---- Sequences ----

void PrivateModes(bool on) {
  pc::crtrec& c = pc::crt;
  for (int i = 0; i < Kept(); i++) {
    if (ansi.params[i] == 7) {
      ansi.wrap = on;
      c.nowrap = !on;
    } else if (ansi.params[i] == 25) {
      c.cursorvisible = on;
    } else if (ansi.params[i] == 33) {
      ansi.ice = on;
      c.blinkbright = on;
    }
  }
}

// DECRQM: 1 set, 2 reset, 0 a mode we do not have.
int ModeState(int mode) {
  if (mode == 7) return ansi.wrap ? 1 : 2;
  if (mode == 25) return pc::crt.cursorvisible ? 1 : 2;
  if (mode == 33) return ansi.ice ? 1 : 2;
  return 0;
}

void Sequence(uint8_t final, textrun& run) {
  ansi.sequences++;
  if (ansi.foreign) return;
  pc::crtrec& c = pc::crt;
  if (ansi.inter == '$' && final == 'p') {
    if (ansi.marker == '?')
      Reply("\x1b[?" + std::to_string(Value(0)) + ";" + std::to_string(ModeState(Value(0))) + "$y");
    else if (ansi.marker == 0)
      Reply("\x1b[" + std::to_string(Value(0)) + ";0$y");
    return;
  }
  if (ansi.inter != 0) return;
  if (ansi.marker == '?') {
    if (final == 'h' || final == 'l') PrivateModes(final == 'h');
    return;
  }
  if (ansi.marker != 0) return;
  switch (final) {
    case 'A': MoveTo(c.curx, c.cury - Count(0)); break;
    case 'B':
    case 'e': MoveTo(c.curx, c.cury + Count(0)); break;
    case 'C':
    case 'a': MoveTo(c.curx + Count(0), c.cury); break;
    case 'D': MoveTo(c.curx - Count(0), c.cury); break;
    case 'E': MoveTo(1, c.cury + Count(0)); break;
    case 'F': MoveTo(1, c.cury - Count(0)); break;
    case 'G':
    case '`': MoveTo(Count(0), c.cury); break;
    case 'd': MoveTo(c.curx, Count(0)); break;
    case 'H':
    case 'f': MoveTo(Count(1), Count(0)); break;
    case 'J':
      if (Value(0) == 0) {
        Fill(c.curx, c.cury, pc::CRT_COLS, c.cury);
        if (c.cury < ansi.rows) Fill(1, c.cury + 1, pc::CRT_COLS, ansi.rows);
      } else if (Value(0) == 1) {
        if (c.cury > 1) Fill(1, 1, pc::CRT_COLS, c.cury - 1);
        Fill(1, c.cury, c.curx, c.cury);
      } else if (Value(0) == 2) {
        Fill(1, 1, pc::CRT_COLS, ansi.rows);
        MoveTo(1, 1);  // as the PC's ANSI driver does
      }
      break;
    case 'K':
      if (Value(0) == 0) Fill(c.curx, c.cury, pc::CRT_COLS, c.cury);
      else if (Value(0) == 1) Fill(1, c.cury, c.curx, c.cury);
      else if (Value(0) == 2) Fill(1, c.cury, pc::CRT_COLS, c.cury);
      break;
    case '@': {
      int n = std::min(Count(0), pc::CRT_COLS - c.curx + 1);
      for (int x = pc::CRT_COLS; x >= c.curx + n; x--) Cell(x, c.cury) = Cell(x - n, c.cury);
      Fill(c.curx, c.cury, c.curx + n - 1, c.cury);
      break;
    }
    case 'P': {
      int n = std::min(Count(0), pc::CRT_COLS - c.curx + 1);
      for (int x = c.curx; x <= pc::CRT_COLS - n; x++) Cell(x, c.cury) = Cell(x + n, c.cury);
      Fill(pc::CRT_COLS - n + 1, c.cury, pc::CRT_COLS, c.cury);
      break;
    }
    case 'X': Fill(c.curx, c.cury, std::min(pc::CRT_COLS, c.curx + Count(0) - 1), c.cury); break;
    case 'L':
      if (InRegion()) Scroll(c.cury, ansi.bottom, Count(0), false);
      break;
    case 'M':
      if (InRegion()) Scroll(c.cury, ansi.bottom, Count(0), true);
      break;
    case 'S':
      // Rows scrolled off the top of the screen go where a line feed's go.
      if (ansi.top == 1 && pc::crt.scrolledoff)
        for (int y = 1; y <= std::min(Count(0), ansi.bottom); y++) pc::crt.scrolledoff(&Cell(1, y));
      Scroll(ansi.top, ansi.bottom, Count(0), true);
      break;
    case 'T': Scroll(ansi.top, ansi.bottom, Count(0), false); break;
    case 'r': {
      int t = Clamp(Count(0), 1, ansi.rows), b = Value(1) == 0 ? ansi.rows : Clamp(Value(1), 1, ansi.rows);
      if (t < b) {
        ansi.top = t;
        ansi.bottom = b;
        MoveTo(1, 1);
      }
      break;
    }
    case 'b':
      if (ansi.last != 0) run.bytes.append(static_cast<size_t>(Count(0)), static_cast<char>(ansi.last));
      break;
    case 'm': Attributes(); break;
    case 's':
      ansi.savedx = c.curx;
      ansi.savedy = c.cury;
      break;
    case 'u': MoveTo(ansi.savedx, ansi.savedy); break;
    case 'n':
      if (Value(0) == 6) Reply("\x1b[" + std::to_string(c.cury) + ";" + std::to_string(c.curx) + "R");
      else if (Value(0) == 5) Reply("\x1b[0n");
      else if (Value(0) == 255) Reply("\x1b[" + std::to_string(ansi.rows) + ";" + std::to_string(pc::CRT_COLS) + "R");
      break;
    case 'c':
      if (Value(0) == 0) Reply("\x1b[?1;0c");
      break;
    default: break;
  }
}

// A string (DCS and its kind) has ended: a settings query in a DCS is answered.
void StringEnd() {
  if (ansi.introducer != 'P' || ansi.kept.compare(0, 2, "$q") != 0) return;
  std::string what = ansi.kept.substr(2);
  if (what == "m")
    Reply("\x1bP1$r" + AttributeParams() + "m\x1b\\");
  else if (what == "r")
    Reply("\x1bP1$r" + std::to_string(ansi.top) + ";" + std::to_string(ansi.bottom) + "r\x1b\\");
  else
    Reply("\x1bP0$r\x1b\\");
}

void Control(uint8_t b, textrun& run) {
  pc::crtrec& c = pc::crt;
  switch (b) {
    case 0: break;  // padding
    case 9:
      run.Flush();
      MoveTo(std::min(pc::CRT_COLS, ((c.curx - 1) / 8 + 1) * 8 + 1), c.cury);
      break;
    case 12:  // form feed: a new page
      run.Flush();
      Fill(1, 1, pc::CRT_COLS, ansi.rows);
      MoveTo(1, 1);
      break;
    case 7:
    case 8:
    case 10:
    case 13: run.bytes += static_cast<char>(b); break;  // the console acts on them
    default:  // the rest are glyphs
      run.bytes += static_cast<char>(b);
      ansi.last = b;
      break;
  }
}

void StartCsi() {
  ansi.at = ansirec::stage::csi;
  ansi.marker = 0;
  ansi.inter = 0;
  ansi.foreign = false;
  ansi.nparams = 0;
  ansi.digits = false;
  std::fill(std::begin(ansi.params), std::end(ansi.params), 0);
}

constexpr uint8_t CAN = 0x18, SUB = 0x1A;

}  // namespace

int AnsiNearestRgb(int r, int g, int b, bool brightallowed) {
  if (r == g && g == b) {
    // A grey stays a grey (never the brown that is nearest by distance):
    // black, dark grey, light grey, white, or without the bright half black
    // and light grey.
    static constexpr int greys[4] = {0, 8, 7, 15};
    int best = 0;
    for (int pc : greys) {
      if (!brightallowed && pc >= 8) continue;
      if (std::abs(r - kVgaRgb[pc][0]) < std::abs(r - kVgaRgb[best][0])) best = pc;
    }
    return best;
  }
  int best = 0;
  long bestd = -1;
  for (int i = 0; i < (brightallowed ? 16 : 8); i++) {
    long dr = r - kVgaRgb[i][0], dg = g - kVgaRgb[i][1], db = b - kVgaRgb[i][2];
    long d = dr * dr + dg * dg + db * db;
    if (bestd < 0 || d < bestd) best = i, bestd = d;
  }
  return best;
}

int AnsiNearestColour(int index) {
  int r, g, b;
  PaletteRgb(Clamp(index, 0, 255), r, g, b);
  return AnsiNearestRgb(r, g, b);
}

uint8_t AnsiAttr() {
  int f = ansi.reverse ? ansi.back : ansi.fore;
  int b = ansi.reverse ? ansi.fore : ansi.back;
  uint8_t fg = static_cast<uint8_t>(kPcColour[f & 7] | (ansi.bold ? 8 : 0));
  uint8_t bg = kPcColour[b & 7];
  if (ansi.conceal) fg = bg;
  return static_cast<uint8_t>((ansi.blink ? 0x80 : 0) | (bg << 4) | fg);
}

void AnsiReset(int rows) {
  ansi = ansirec{};
  ansi.rows = Clamp(rows, 1, pc::crt.rows);
  ansi.bottom = ansi.rows;
  pc::crt.nowrap = false;
  pc::crt.cursorvisible = true;
  pc::crt.blinkbright = false;
  pc::Window(1, 1, pc::CRT_COLS, ansi.rows);
  pc::crt.textattr = AnsiAttr();
  pc::ClrScr();
}

void AnsiWrite(const uint8_t* data, size_t n) {
  // The screen is ours whatever happened on the console in between (a game
  // in graphics mode, a status line): window, cursor, wrap, colours and modes.
  pc::crtrec& c = pc::crt;
  ansi.rows = Clamp(ansi.rows, 1, c.rows);
  ansi.bottom = Clamp(ansi.bottom, 1, ansi.rows);
  ansi.top = Clamp(ansi.top, 1, ansi.bottom);
  MoveTo(c.curx, c.cury);
  WindowForCursor();
  c.nowrap = !ansi.wrap;
  c.blinkbright = ansi.ice;
  c.textattr = AnsiAttr();
  // The front-end looks once, at the end, not at every byte.
  pc::crtfrontend* fe = pc::crt.frontend;
  pc::crt.frontend = nullptr;
  int bells = pc::crt.bells;
  textrun run;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = data[i];
    switch (ansi.at) {
      case ansirec::stage::text:
        if (b >= 32) {
          // A stretch of glyphs goes in one piece.
          size_t j = i;
          while (j < n && data[j] >= 32) j++;
          run.bytes.append(reinterpret_cast<const char*>(data + i), j - i);
          ansi.last = data[j - 1];
          i = j - 1;
        } else if (b == 27) {
          run.Flush();
          ansi.at = ansirec::stage::escape;
        } else {
          Control(b, run);
        }
        break;
      case ansirec::stage::escape:
        if (b == '[') {
          StartCsi();
        } else if (b == 'P' || b == ']' || b == '^' || b == '_' || b == 'X') {
          ansi.at = ansirec::stage::string;
          ansi.introducer = static_cast<char>(b);
          ansi.kept.clear();
        } else if (b == 27) {
          // a second ESC starts afresh
        } else if (b == CAN || b == SUB) {
          ansi.at = ansirec::stage::text;  // the sequence is called off
        } else if (b >= 0x20 && b <= 0x7E) {
          ansi.at = ansirec::stage::text;
          ansi.sequences++;
          if (b == '7') {
            ansi.savedx = pc::crt.curx;
            ansi.savedy = pc::crt.cury;
          } else if (b == '8') {
            MoveTo(ansi.savedx, ansi.savedy);
          } else if (b == 'D') {
            run.bytes += '\n';
          } else if (b == 'E') {
            run.bytes += "\r\n";
          } else if (b == 'M') {
            if (pc::crt.cury == ansi.top) Scroll(ansi.top, ansi.bottom, 1, false);
            else MoveTo(pc::crt.curx, pc::crt.cury - 1);
          }
        } else {
          ansi.at = ansirec::stage::text;  // not a sequence: the byte is shown as any other
          if (b < 32) {
            Control(b, run);
          } else {
            run.bytes += static_cast<char>(b);
            ansi.last = b;
          }
        }
        break;
      case ansirec::stage::csi:
        if (b >= '0' && b <= '9') {
          if (ansi.nparams == 0) ansi.nparams = 1;
          if (ansi.inter) ansi.foreign = true;
          if (ansi.nparams <= ANSI_MAXPARAMS) {
            int& p = ansi.params[ansi.nparams - 1];
            p = std::min(ANSI_PARAMMAX, p * 10 + (b - '0'));
          }
          ansi.digits = true;
        } else if (b == ';') {
          if (ansi.nparams == 0) ansi.nparams = 1;
          if (ansi.inter) ansi.foreign = true;
          if (ansi.nparams < 1000000) ansi.nparams++;
        } else if (b >= 0x3C && b <= 0x3F) {
          if (ansi.nparams == 0 && ansi.marker == 0 && !ansi.digits && !ansi.inter) ansi.marker = static_cast<char>(b);
          else ansi.foreign = true;  // a marker in the middle: not ours
        } else if (b >= 0x20 && b <= 0x2F) {
          if (ansi.inter) ansi.foreign = true;
          ansi.inter = static_cast<char>(b);
        } else if (b == ':') {
          ansi.foreign = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          ansi.at = ansirec::stage::text;
          Sequence(b, run);
          // The console's window follows the cursor and the region (also
          // back to the whole screen once the region is reset), as at the
          // start of the next write: cut between two reads or not, the same.
          run.Flush();
          WindowForCursor();
        } else if (b == 27) {
          ansi.at = ansirec::stage::escape;
        } else if (b == CAN || b == SUB) {
          ansi.at = ansirec::stage::text;  // the sequence is called off
        } else if (b < 32) {
          Control(b, run);
          run.Flush();  // controls inside a sequence act at once
        } else {
          ansi.at = ansirec::stage::text;  // a byte no sequence holds ends it and is shown
          run.bytes += static_cast<char>(b);
          ansi.last = b;
        }
        break;
      case ansirec::stage::string:
        if (b == 27) {
          ansi.at = ansirec::stage::stringesc;
        } else if (b == CAN || b == SUB) {
          ansi.at = ansirec::stage::text;
        } else if (b == 7 && ansi.introducer == ']') {
          ansi.at = ansirec::stage::text;  // xterm's end of an OSC
          ansi.sequences++;
        } else if (ansi.kept.size() < ANSI_STRINGKEPT) {
          ansi.kept += static_cast<char>(b);
        }
        break;
      case ansirec::stage::stringesc:
        ansi.at = ansirec::stage::text;
        ansi.sequences++;
        if (b == '\\') {
          StringEnd();
        } else {
          // Another sequence begins: the string ends unread.
          ansi.at = ansirec::stage::escape;
          i--;
        }
        break;
    }
  }
  run.Flush();
  c.windmin_y = 1;
  c.windmax_y = ansi.rows;
  pc::crt.frontend = fe;
  if (fe) {
    if (pc::crt.bells != bells) fe->bell();
    fe->changed();
  }
}

void AnsiSay(const std::string& text) {
  const ansirec bbs = ansi;
  ansi.at = ansirec::stage::text;
  ansi.fore = 7;
  ansi.back = 0;
  ansi.bold = ansi.blink = ansi.reverse = ansi.conceal = false;
  AnsiWrite(text);
  // The BBS's sequence, string and colours go on as they were.
  ansi = bbs;
  pc::crt.textattr = AnsiAttr();
}

std::string AnsiTakeReply() {
  std::string r;
  r.swap(ansi.reply);
  return r;
}

}  // namespace term

#include "term/ansi.h"

#include <algorithm>

#include "pc/crt.h"

namespace term {

ansirec ansi;

namespace {

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC's (black, blue, green, cyan, red, magenta, brown, light grey).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A parameter as a count: absent or 0 means 1.
int Count(int i) {
  int v = i < std::min(ansi.nparams, ANSI_MAXPARAMS) ? ansi.params[i] : 0;
  return v < 1 ? 1 : v;
}
int Value(int i) { return i < std::min(ansi.nparams, ANSI_MAXPARAMS) ? ansi.params[i] : 0; }

void MoveTo(int x, int y) {
  pc::crt.curx = Clamp(x, 1, pc::CRT_COLS);
  pc::crt.cury = Clamp(y, 1, ansi.rows);
}

void Fill(int x1, int y1, int x2, int y2) {  // rows y1..y2, columns x1..x2 (inclusive) within each
  for (int y = y1; y <= y2; y++)
    for (int x = x1; x <= x2; x++) pc::crt.cells[(y - 1) * pc::CRT_COLS + x - 1] = pc::crtcell{' ', pc::crt.textattr};
}

void Reply(const std::string& s) {
  if (ansi.reply.size() + s.size() <= ANSI_REPLYCAP) ansi.reply += s;
}

void Attributes() {
  int n = std::max(1, std::min(ansi.nparams, ANSI_MAXPARAMS));
  for (int i = 0; i < n; i++) {
    int p = ansi.params[i];
    if (p == 0) {
      ansi.fore = 7;
      ansi.back = 0;
      ansi.bold = ansi.blink = ansi.reverse = ansi.conceal = false;
    } else if (p == 1) {
      ansi.bold = true;
    } else if (p == 5) {
      ansi.blink = true;
    } else if (p == 7) {
      ansi.reverse = true;
    } else if (p == 8) {
      ansi.conceal = true;
    } else if (p == 22) {
      ansi.bold = false;
    } else if (p == 25) {
      ansi.blink = false;
    } else if (p == 27) {
      ansi.reverse = false;
    } else if (p == 28) {
      ansi.conceal = false;
    } else if (p >= 30 && p <= 37) {
      ansi.fore = p - 30;
    } else if (p == 39) {
      ansi.fore = 7;
    } else if (p >= 40 && p <= 47) {
      ansi.back = p - 40;
    } else if (p == 49) {
      ansi.back = 0;
    }
    // 23, 24, 26 (italic, underline, spacing off) and the rest: the PC has no such thing.
  }
  pc::crt.textattr = AnsiAttr();
}

void Sequence(uint8_t final) {
  ansi.sequences++;
  if (ansi.intermediate) return;
  pc::crtrec& c = pc::crt;
  if (ansi.marker == '?') {
    if (final != 'h' && final != 'l') return;
    bool on = final == 'h';
    for (int i = 0; i < std::min(ansi.nparams, ANSI_MAXPARAMS); i++) {
      if (ansi.params[i] == 7) {
        ansi.wrap = on;
        c.nowrap = !on;
      } else if (ansi.params[i] == 25) {
        c.cursorvisible = on;
      }
    }
    return;
  }
  if (ansi.marker != 0) return;
  switch (final) {
    case 'A': MoveTo(c.curx, c.cury - Count(0)); break;
    case 'B': MoveTo(c.curx, c.cury + Count(0)); break;
    case 'C': MoveTo(c.curx + Count(0), c.cury); break;
    case 'D': MoveTo(c.curx - Count(0), c.cury); break;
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
    case 'm': Attributes(); break;
    case 's':
      ansi.savedx = c.curx;
      ansi.savedy = c.cury;
      break;
    case 'u': MoveTo(ansi.savedx, ansi.savedy); break;
    case 'n':
      if (Value(0) == 6) Reply("\x1b[" + std::to_string(c.cury) + ";" + std::to_string(c.curx) + "R");
      else if (Value(0) == 5) Reply("\x1b[0n");
      break;
    default: break;
  }
}

// Glyphs and the controls the console itself knows (CR, LF, BS, BEL) are
// gathered and written in one go, so the console log and the key script see
// the text as it appears.
struct textrun {
  std::string bytes;
  void Flush() {
    if (bytes.empty()) return;
    pc::CrtWrite(bytes);
    bytes.clear();
  }
};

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
    default: run.bytes += static_cast<char>(b); break;  // CR, LF, BS, BEL act; the rest are glyphs
  }
}

void StartCsi() {
  ansi.at = ansirec::stage::csi;
  ansi.marker = 0;
  ansi.intermediate = false;
  ansi.nparams = 0;
  ansi.digits = false;
  std::fill(std::begin(ansi.params), std::end(ansi.params), 0);
}

}  // namespace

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
  pc::crt.nowrap = false;
  pc::crt.cursorvisible = true;
  pc::Window(1, 1, pc::CRT_COLS, ansi.rows);
  pc::crt.textattr = AnsiAttr();
  pc::ClrScr();
}

void AnsiWrite(const uint8_t* data, size_t n) {
  // The screen is ours whatever happened on the console in between (a game
  // in graphics mode, a status line): window, cursor, wrap and colours.
  pc::crtrec& c = pc::crt;
  c.windmin_x = 1;
  c.windmin_y = 1;
  c.windmax_x = pc::CRT_COLS;
  c.windmax_y = ansi.rows = Clamp(ansi.rows, 1, c.rows);
  MoveTo(c.curx, c.cury);
  c.nowrap = !ansi.wrap;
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
        if (b == 27) {
          run.Flush();
          ansi.at = ansirec::stage::escape;
        } else if (b < 32) {
          Control(b, run);
        } else {
          run.bytes += static_cast<char>(b);
        }
        break;
      case ansirec::stage::escape:
        if (b == '[') {
          StartCsi();
        } else if (b == 27) {
          // a second ESC starts afresh
        } else if (b >= 0x20 && b <= 0x7E) {
          ansi.at = ansirec::stage::text;
          ansi.sequences++;
          if (b == '7') {
            ansi.savedx = pc::crt.curx;
            ansi.savedy = pc::crt.cury;
          } else if (b == '8') {
            MoveTo(ansi.savedx, ansi.savedy);
          }
        } else {
          ansi.at = ansirec::stage::text;  // not a sequence: the byte is shown as any other
          if (b < 32) Control(b, run);
          else run.bytes += static_cast<char>(b);
        }
        break;
      case ansirec::stage::csi:
        if (b >= '0' && b <= '9') {
          if (ansi.nparams == 0) ansi.nparams = 1;
          if (ansi.nparams <= ANSI_MAXPARAMS) {
            int& p = ansi.params[ansi.nparams - 1];
            p = std::min(ANSI_PARAMMAX, p * 10 + (b - '0'));
          }
          ansi.digits = true;
        } else if (b == ';') {
          if (ansi.nparams == 0) ansi.nparams = 1;
          if (ansi.nparams < 1000000) ansi.nparams++;
        } else if (b >= 0x3C && b <= 0x3F) {
          if (ansi.nparams == 0 && ansi.marker == 0 && !ansi.digits) ansi.marker = static_cast<char>(b);
          else ansi.intermediate = true;  // a marker in the middle: not ours
        } else if (b == ':' || (b >= 0x20 && b <= 0x2F)) {
          ansi.intermediate = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          ansi.at = ansirec::stage::text;
          Sequence(b);
        } else if (b == 27) {
          ansi.at = ansirec::stage::escape;
        } else if (b < 32) {
          Control(b, run);
          run.Flush();  // controls inside a sequence act at once
        } else {
          ansi.at = ansirec::stage::text;  // a byte no sequence holds ends it and is shown
          run.bytes += static_cast<char>(b);
        }
        break;
    }
  }
  run.Flush();
  pc::crt.frontend = fe;
  if (fe) {
    if (pc::crt.bells != bells) fe->bell();
    fe->changed();
  }
}

std::string AnsiTakeReply() {
  std::string r;
  r.swap(ansi.reply);
  return r;
}

}  // namespace term

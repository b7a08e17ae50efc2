// The tty console: the PC's text screen in the controlling terminal.
#include "pc/host/ttyconsole.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/host/console.h"
#include "pc/host/idlefd.h"
#include "pc/idle.h"

namespace pc::host {

// ---------------------------------------------------------------- keys

namespace {

// Indexed by letter minus 'A' (or 'a'); Alt with a letter is sent as 0 and this code, so Alt-Q,
// index 16, gives 16.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// KNONE must stay 0, as callers test a lookup's result as true or false. KF1 must stay last, since
// F2 to F12 are reached by adding to it.
enum { KNONE = 0, KUP, KDOWN, KLEFT, KRIGHT, KHOME, KEND, KPGUP, KPGDN, KINS, KDEL, KF1 };
// KF1 + 0..11 are F1..F12.

// Scan codes: plain, shift, ctrl, alt (0: as plain).
struct keycodes {
  uint8_t plain, shift, ctrl, alt;
};

// F1 to F10 are consecutive in each column: F3 has f = 2 and gives 61, 86, 96, 106. F11 and F12
// lie outside those runs. An unknown k gives four zeros, which Extended turns into no key.
keycodes CodesOf(int k) {
  switch (k) {
    case KUP: return {72, 0, 141, 152};
    case KDOWN: return {80, 0, 145, 160};
    case KLEFT: return {75, 0, 115, 155};
    case KRIGHT: return {77, 0, 116, 157};
    case KHOME: return {71, 0, 119, 151};
    case KEND: return {79, 0, 117, 159};
    case KPGUP: return {73, 0, 132, 153};
    case KPGDN: return {81, 0, 118, 161};
    case KINS: return {82, 0, 146, 162};
    case KDEL: return {83, 0, 147, 163};
    default: break;
  }
  int f = k - KF1;  // 0..11
  if (f >= 0 && f < 10)
    return {static_cast<uint8_t>(59 + f), static_cast<uint8_t>(84 + f), static_cast<uint8_t>(94 + f),
            static_cast<uint8_t>(104 + f)};
  if (f == 10) return {133, 135, 137, 139};
  if (f == 11) return {134, 136, 138, 140};
  return {0, 0, 0, 0};
}

// The PC key for key k with the xterm modifier parameter mod (1 = none).
ttykeys Extended(size_t used, int k, int mod) {
  ttykeys r;
  r.used = used;
  keycodes c = CodesOf(k);
  // The parameter is one more than a bit set of shift 1, alt 2, ctrl 4. ESC [ 1 ; 5 A has mod 5,
  // so bits 4, and Ctrl-Up sends scan code 141.
  int bits = mod > 1 ? mod - 1 : 0;
  uint8_t scan = c.plain;
  // A PC code carries one modifier, so Ctrl wins over Alt and Alt over Shift. A zero entry falls
  // through to the next one held and at last to the plain code.
  if ((bits & 4) && c.ctrl) scan = c.ctrl;
  else if ((bits & 2) && c.alt) scan = c.alt;
  else if ((bits & 1) && c.shift) scan = c.shift;
  // With no scan code the keys stay empty but used is set, so the caller still drops the sequence.
  if (scan) r.keys = {0, scan};
  return r;
}

// The numbers skip 16 and 22, hence the separate ranges: 15 is F5, 17 is F6, 21 is F10 and 23 is
// F11.
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return KHOME;
    case 2: return KINS;
    case 3: return KDEL;
    case 4: case 8: return KEND;
    case 5: return KPGUP;
    case 6: return KPGDN;
    case 11: case 12: case 13: case 14: case 15: return KF1 + n - 11;
    case 17: case 18: case 19: case 20: case 21: return KF1 + 5 + n - 17;
    case 23: case 24: return KF1 + 10 + n - 23;
    default: return KNONE;
  }
}

int FinalKey(uint8_t f) {
  switch (f) {
    case 'A': return KUP;
    case 'B': return KDOWN;
    case 'C': return KRIGHT;
    case 'D': return KLEFT;
    case 'H': return KHOME;
    case 'F': return KEND;
    case 'P': return KF1;
    case 'Q': return KF1 + 1;
    case 'R': return KF1 + 2;
    case 'S': return KF1 + 3;
    default: return KNONE;
  }
}

ttykeys Keys(size_t used, std::vector<uint8_t> k) {
  ttykeys r;
  r.used = used;
  r.keys = std::move(k);
  return r;
}

// Needs b[0] to be ESC and n at least 1. An unfinished sequence returns used = 0 until final is
// set; then mostly just the ESC is taken, as the Esc key, and the bytes after it are decoded as
// keys of their own by later calls.
ttykeys DecodeEscape(const uint8_t* b, size_t n, bool final) {
  if (n == 1) return final ? Keys(1, {27}) : ttykeys{};
  uint8_t c = b[1];
  if (c == '[' || c == 'O') {
    // Must come before the general scan: '[' is itself a valid final byte, so the sequence would
    // end there and the letter after it would be typed as text.
    if (c == '[' && n >= 3 && b[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
      if (n < 4) return final ? Keys(1, {27}) : ttykeys{};
      if (b[3] >= 'A' && b[3] <= 'E') return Extended(4, KF1 + (b[3] - 'A'), 1);
      return Keys(4, {});
    }
    // Parameters, intermediates, then the final byte.
    size_t i = 2;
    while (i < n && b[i] >= 0x20 && b[i] <= 0x3F) i++;
    if (i >= n) {
      // Without this bound, a sequence that never ends would be kept waiting and then typed as
      // text after the timeout.
      if (i > 40) return Keys(i, {});  // runaway sequence: swallow it
      if (!final) return ttykeys{};
      if (n == 2 && c == 'O') return Keys(2, {0, kLetterScan['O' - 'A']});  // Alt-O
      return Keys(1, {27});
    }
    uint8_t f = b[i];
    size_t used = i + 1;
    // The byte that broke the sequence may start a new one, such as another ESC, so used stops
    // before it and the next call begins there.
    if (f < 0x40 || f > 0x7E) return Keys(i, {});  // broken sequence: drop it, keep the byte after
    // Numeric parameters separated by ';'.
    int params[4] = {0, 0, 0, 0};
    // np counts parameters, empty ones included: in ";5" the first stays 0 and the second is 5.
    // Those past the fourth are counted but not stored, and a value stops growing once it reaches
    // 1000, so long digit runs cannot overflow.
    int np = 0;
    bool plain = true;
    for (size_t k = 2; k < i; k++) {
      if (b[k] >= '0' && b[k] <= '9') {
        if (np == 0) np = 1;
        if (np <= 4 && params[np - 1] < 1000) params[np - 1] = params[np - 1] * 10 + (b[k] - '0');
      } else if (b[k] == ';') {
        if (np == 0) np = 1;
        np++;
      } else {
        plain = false;  // private markers (mouse reports and the like)
      }
    }
    if (!plain) {
      // SGR mouse report: ESC [ < button ; column ; row M (press) or m (release).
      if (b[2] == '<' && (f == 'M' || f == 'm')) {
        // ESC [ < 0 ; 12 ; 5 M gives button 0, column 12, row 5, pressed. Exactly two semicolons
        // are needed; otherwise the report is swallowed without setting mouse.
        int v[3] = {0, 0, 0}, nv = 0;
        for (size_t k = 3; k < i && nv < 3; k++) {
          if (b[k] >= '0' && b[k] <= '9') {
            if (v[nv] < 100000) v[nv] = v[nv] * 10 + (b[k] - '0');
          } else if (b[k] == ';') {
            nv++;
          }
        }
        ttykeys r = Keys(used, {});
        if (nv == 2) {
          r.mouse = true;
          r.mbutton = v[0];
          r.mx = v[1];
          r.my = v[2];
          r.mpress = f == 'M';
        }
        return r;
      }
      return Keys(used, {});
    }
    // The modifier is the second parameter; sequences without one, such as ESC [ A, count as
    // unmodified.
    int mod = np >= 2 ? params[1] : 1;
    if (c == 'O') {
      if (f == 'M') return Keys(used, {13});  // keypad Enter
      int k = FinalKey(f);
      return k ? Extended(used, k, mod) : Keys(used, {});
    }
    if (f == '~') {
      int k = TildeKey(params[0]);
      return k ? Extended(used, k, mod) : Keys(used, {});
    }
    if (f == 'Z') return Keys(used, {0, 15});  // Shift-Tab
    int k = FinalKey(f);
    return k ? Extended(used, k, mod) : Keys(used, {});
  }
  // ESC and a key: the key with Alt.
  if (c >= 'a' && c <= 'z') return Keys(2, {0, kLetterScan[c - 'a']});
  // Capitals give the same code as small letters. 'O' never gets here, as the branch above takes
  // it, which is why Alt-O is recognised there after the timeout.
  if (c >= 'A' && c <= 'Z') return Keys(2, {0, kLetterScan[c - 'A']});
  // The codes follow the top row of the keyboard: Alt-1 is 120, Alt-9 is 128, then 0, - and =
  // continue with 129 to 131.
  if (c >= '1' && c <= '9') return Keys(2, {0, static_cast<uint8_t>(120 + c - '1')});
  if (c == '0') return Keys(2, {0, 129});
  if (c == '-') return Keys(2, {0, 130});
  if (c == '=') return Keys(2, {0, 131});
  if (c == 0x7F || c == 0x08) return Keys(2, {0, 14});  // Alt-Backspace
  // No Alt code for this key: the ESC is delivered alone and the second byte stays for the next
  // call.
  return Keys(1, {27});
}

}  // namespace

// Decodes one key per call; the caller removes used bytes and calls again until used is 0. Bytes
// below 0x80 pass as they are, apart from ESC, DEL (which becomes Backspace, 8) and 0.
ttykeys TtyDecodeKey(const uint8_t* b, size_t n, bool final) {
  if (n == 0) return ttykeys{};
  uint8_t c = b[0];
  if (c == 27) return DecodeEscape(b, n, final);
  if (c == 0x7F) return Keys(1, {8});
  if (c == 0) return Keys(1, {0, 3});  // Ctrl-Space / Ctrl-2
  if (c < 0x80) return Keys(1, {c});
  uint32_t cp = 0;
  int len = DecodeUtf8(b, n, cp);
  // Zero means the character is still incomplete, so wait, or drop one byte once final. A negative
  // length drops one byte too, so decoding picks up again at the next one.
  if (len == 0) return final ? Keys(1, {}) : ttykeys{};
  if (len < 0) return Keys(1, {});
  int code = UnicodeToCp437(cp);
  // A character that code page 437 lacks is swallowed whole, not byte by byte.
  if (code < 0) return Keys(static_cast<size_t>(len), {});
  return Keys(static_cast<size_t>(len), {static_cast<uint8_t>(code)});
}

// ---------------------------------------------------------------- painting

namespace {

// The two orders differ by swapping bits 0 and 2: PC blue, 1, is ANSI 4, and PC red, 4, is ANSI 1.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI order
constexpr uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::string Rgb(uint32_t v) {
  return std::to_string(v >> 16) + ";" + std::to_string((v >> 8) & 0xFF) + ";" + std::to_string(v & 0xFF);
}

void MoveTo(std::string& out, int x, int y) {
  out += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
}

}  // namespace

// COLORTERM is looked at first, so a terminal that announces 24-bit colour gets it whatever TERM
// says. TERM is compared by its first five characters, so longer names starting with "linux" match
// as well.
ttycolours TtyColoursFor(const char* term, const char* colorterm) {
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ttycolours::truecolor;
  if (term && std::strncmp(term, "linux", 5) == 0) return ttycolours::bold;
  return ttycolours::bright;
}

// Starts with a reset, so the result does not depend on the attribute before it. 0x1E in the
// bright style is foreground 14 and background 1: 14 & 7 = 6 maps to 3, so 93, and 1 maps to 4, so
// 44, giving ESC [0;93;44m.
std::string TtyAttrSgr(uint8_t attr, ttycolours style, bool blinkbright) {
  int fg = attr & 0x0F, bg = (attr >> 4) & (blinkbright ? 0x0F : 0x07);
  std::string s = "\x1b[0";
  if (style == ttycolours::bold && (fg & 8)) s += ";1";
  // The Linux console shows blinking as a bright background, which is what
  // a bright background needs there.
  if ((attr & 0x80) && (!blinkbright || style == ttycolours::bold)) s += ";5";
  if (style == ttycolours::truecolor) {
    s += ";38;2;" + Rgb(kVga[fg]) + ";48;2;" + Rgb(kVga[bg]);
  } else {
    int base = (fg & 8) && style == ttycolours::bright ? 90 : 30;
    s += ";" + std::to_string(base + kAnsiOf[fg & 7]);
    int bgbase = (bg & 8) && style == ttycolours::bright ? 100 : 40;
    s += ";" + std::to_string(bgbase + kAnsiOf[bg & 7]);
  }
  return s + "m";
}

// With 25 PC rows on 20 terminal rows, rows 1 to 19 keep their place, row 25 goes to row 20 and
// rows 20 to 24 return 0.
int TtyRowFor(int y, int pcrows, int termrows) {
  if (y < 1 || y > pcrows || termrows < 1) return 0;
  if (pcrows <= termrows) return y;
  if (y == pcrows) return termrows;
  return y < termrows ? y : 0;
}

// Updates p as if the output had already reached the terminal, so the caller must write all of it
// or ask for a full repaint next time. If c has fewer cells than its rows need, nothing is
// returned and p is unchanged.
std::string TtyPaint(ttypaintrec& p, const crtrec& c, int termcols, int termrows, bool full) {
  std::string out;
  size_t ncells = static_cast<size_t>(c.rows) * CRT_COLS;
  if (c.cells.size() < ncells) return out;
  if (p.rows != c.rows || p.termcols != termcols || p.termrows != termrows || p.shown.size() != ncells ||
      p.blinkbright != c.blinkbright)
    full = true;
  if (full) {
    // No packed cell value is -1, so each cell that fits is written again after the clear.
    p.shown.assign(ncells, -1);
    p.rows = c.rows;
    p.blinkbright = c.blinkbright;
    p.termcols = termcols;
    p.termrows = termrows;
    out += "\x1b[0m\x1b[H\x1b[2J";
    p.attr = -1;
    p.tx = p.ty = 0;
    p.cursorvisible = -1;  // someone else (a graphics renderer, a child program) may have changed it
  }
  int cols = termcols < CRT_COLS ? termcols : CRT_COLS;
  bool hid = false;
  // A scrolled region is moved by the terminal itself; the cells that then
  // differ are painted as usual.
  const auto& sc = c.scrolled;
  // The terminal can scroll for us only while PC rows and terminal rows are the same, hence the
  // check against termrows. A full repaint has cleared the screen, so there is nothing to move.
  if (!full && sc.count > 0 && sc.top >= 1 && sc.bottom <= c.rows && sc.top < sc.bottom &&
      c.rows <= termrows) {
    // A scroll larger than its region is cut to the region's height: rows 3 to 10 scrolled by 20
    // give n = 8.
    int n = sc.count < sc.bottom - sc.top + 1 ? sc.count : sc.bottom - sc.top + 1;
    if (p.cursorvisible != 0) {
      out += "\x1b[?25l";
      p.cursorvisible = 0;
      hid = true;
    }
    out += "\x1b[" + std::to_string(sc.top) + ";" + std::to_string(sc.bottom) + "r";
    out += "\x1b[" + std::to_string(n) + "S";
    out += "\x1b[r";  // the whole screen again (this homes the cursor)
    p.tx = p.ty = 0;
    // Moves the record the way the terminal moved its rows. Going from the top down reads each
    // source row before it is overwritten; the bottom n rows become unknown and are painted again.
    for (int y = sc.top; y <= sc.bottom; y++) {
      for (int x = 0; x < CRT_COLS; x++) {
        size_t to = static_cast<size_t>(y - 1) * CRT_COLS + static_cast<size_t>(x);
        p.shown[to] = y + n <= sc.bottom ? p.shown[to + static_cast<size_t>(n) * CRT_COLS] : -1;
      }
    }
  }
  for (int y = 1; y <= c.rows; y++) {
    int ty = TtyRowFor(y, c.rows, termrows);
    if (ty == 0) continue;
    for (int x = 1; x <= cols; x++) {
      size_t i = static_cast<size_t>(y - 1) * CRT_COLS + static_cast<size_t>(x - 1);
      const crtcell& cell = c.cells[i];
      int v = cell.ch | (cell.attr << 8);
      if (p.shown[i] == v) {
        // A short run of unchanged cells before a changed one is cheaper to
        // write again than to jump over.
        bool bridge = false;
        // Worth it only if the cursor already stands here with the right attribute. After a change
        // in column 5 and with the next in column 9, columns 6 to 8 are rewritten and no cursor
        // move is sent.
        if (p.tx == x && p.ty == ty && p.attr == cell.attr) {
          for (int k = 1; k <= 3 && x + k <= cols; k++) {
            size_t j = i + static_cast<size_t>(k);
            if (p.shown[j] != (c.cells[j].ch | (c.cells[j].attr << 8))) {
              bridge = true;
              break;
            }
          }
        }
        if (!bridge) continue;
      }
      if (full && !hid && p.cursorvisible != 0) {
        out += "\x1b[?25l";  // no cursor flying over the screen while it is repainted
        p.cursorvisible = 0;
        hid = true;
      }
      if (p.tx != x || p.ty != ty) MoveTo(out, x, ty);
      if (p.attr != cell.attr) {
        out += TtyAttrSgr(cell.attr, p.colours, c.blinkbright);
        p.attr = cell.attr;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
      p.shown[i] = v;
      // Auto-wrap is off while the terminal is ours, so after the last column the position is
      // marked unknown and the next write sends an explicit move.
      p.tx = x < termcols ? x + 1 : 0;  // at the right margin the terminal cursor stays put
      p.ty = ty;
    }
  }
  // Done after the cells, because painting moves the terminal's cursor. A cursor on a row or
  // column that is not shown is hidden.
  int cty = TtyRowFor(c.cury, c.rows, termrows);
  bool visible = c.cursorvisible && cty != 0 && c.curx >= 1 && c.curx <= cols;
  if (visible) {
    if (p.tx != c.curx || p.ty != cty) {
      MoveTo(out, c.curx, cty);
      p.tx = c.curx;
      p.ty = cty;
    }
    if (p.cursorvisible != 1) {
      out += "\x1b[?25h";
      p.cursorvisible = 1;
    }
  } else if (p.cursorvisible != 0) {
    out += "\x1b[?25l";
    p.cursorvisible = 0;
  }
  return out;
}

// ---------------------------------------------------------------- the terminal

namespace {

// What the signal handlers need to give the terminal back.
struct ttysigrec {
  int fd = -1;
  // Set while the terminal is in our mode. LeaveRaw and EnterRaw return at once when there is
  // nothing to change, so the destructor, the exit hook and the signal handlers may each call
  // them.
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t repaint = 0;  // resized, or continued after a stop
  volatile sig_atomic_t lastrow = 0;  // the terminal's last row the program shows
  struct termios saved {};
  struct termios rawmode {};
  struct sigaction old[NSIG] {};
  bool installed = false;
  bool atexitdone = false;
};
// Global because a signal handler receives no pointer to the front-end; it therefore describes one
// terminal at a time.
ttysigrec ttysig;

// No alternate screen: the last screen (a run-time error, say) stays visible after the program.
const char kEnter[] = "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
const char kLeave[] = "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[0m\x1b[?25h\x1b[?7h";

// Continues after short writes and interruptions; on any other failure the rest of the text is
// dropped.
void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, s, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    s += r;
    n -= static_cast<size_t>(r);
  }
}

// Async-signal-safe: only write and tcsetattr.
void LeaveRaw() {
  if (!ttysig.raw || ttysig.fd < 0) return;
  WriteAll(ttysig.fd, kLeave, sizeof kLeave - 1);
  // The shell goes on below the last row the program showed.
  char move[24];
  // The number is built by hand because std::to_string may allocate, which a signal handler must
  // not do. Row 25 yields the digits 5, 2, copied backwards into ESC [25;1H.
  int n = 0, row = ttysig.lastrow > 0 ? ttysig.lastrow : 1;
  char digits[8];
  int nd = 0;
  while (row > 0 && nd < 7) {
    digits[nd++] = static_cast<char>('0' + row % 10);
    row /= 10;
  }
  move[n++] = '\x1b';
  move[n++] = '[';
  while (nd > 0) move[n++] = digits[--nd];
  // CR and LF are both needed, as output processing is still off at this point.
  for (char ch : {';', '1', 'H', '\r', '\n'}) move[n++] = ch;
  WriteAll(ttysig.fd, move, static_cast<size_t>(n));
  tcsetattr(ttysig.fd, TCSANOW, &ttysig.saved);
  // Cleared last: a fatal signal arriving earlier in this function finds raw still set and
  // restores the terminal itself.
  ttysig.raw = 0;
}

void EnterRaw() {
  if (ttysig.raw || ttysig.fd < 0) return;
  tcsetattr(ttysig.fd, TCSANOW, &ttysig.rawmode);
  WriteAll(ttysig.fd, kEnter, sizeof kEnter - 1);
  ttysig.raw = 1;
  // The screen was just cleared, so what the paint record says is no longer true; this makes the
  // next Paint a full one.
  ttysig.repaint = 1;
}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Gives the terminal back, then raises the signal again with its default action, so the parent
// process sees the real cause of the end.
void OnFatal(int sig) {
  int saved = errno;
  LeaveRaw();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

void OnStop(int) {
  int saved = errno;
  bool was = ttysig.raw;
  LeaveRaw();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  // The signal is blocked while its own handler runs; without this the raise below would stay
  // pending and the process would not stop here.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until continued
  // Continued: take the terminal again.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  // Taken again only if it was ours before, so a stop while suspended, or before the first paint,
  // does not clear the screen.
  if (was) EnterRaw();
  errno = saved;
}

void OnCont(int) {
  int saved = errno;
  // After SIGSTOP, which cannot be caught, OnStop has not run and raw is still set, so the mode is
  // put back here.
  if (ttysig.raw) tcsetattr(ttysig.fd, TCSANOW, &ttysig.rawmode);  // the shell may have changed it
  ttysig.repaint = 1;
  errno = saved;
}

// Just raises the flag; the size is asked and the screen painted later, outside the handler.
void OnWinch(int) { ttysig.repaint = 1; }

void AtExit() { LeaveRaw(); }

void InstallSignals() {
  // A second installation would save our own handlers as the old ones, and RemoveSignals could
  // then never restore the real ones.
  if (ttysig.installed) return;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kFatalSignals) {
    sa.sa_handler = OnFatal;
    // SA_RESETHAND restores the default action on entry, so the same fault inside OnFatal cannot
    // run it again.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(s, &sa, &ttysig.old[s]);
  }
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnStop;
  sigaction(SIGTSTP, &sa, &ttysig.old[SIGTSTP]);
  sa.sa_handler = OnCont;
  sigaction(SIGCONT, &sa, &ttysig.old[SIGCONT]);
  sa.sa_handler = OnWinch;
  sigaction(SIGWINCH, &sa, &ttysig.old[SIGWINCH]);
  ttysig.installed = true;
  // An exit hook cannot be withdrawn, so it is registered once and outlives RemoveSignals.
  if (!ttysig.atexitdone) {
    std::atexit(AtExit);
    ttysig.atexitdone = true;
  }
}

void RemoveSignals() {
  if (!ttysig.installed) return;
  for (int s : kFatalSignals) sigaction(s, &ttysig.old[s], nullptr);
  for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) sigaction(s, &ttysig.old[s], nullptr);
  ttysig.installed = false;
}

int64_t HostMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// How long the input must be quiet before an unfinished sequence is taken as it stands, which is
// also the least delay of a lone Esc key.
constexpr int kEscTimeoutMs = 40;
constexpr size_t kKeyQueueMax = 64;

// Owns the terminal descriptor. The first Paint takes the terminal, suspend and resume lend it
// out, and the destructor gives it back. Input comes through ReadInput, called from poll and from
// the idle poller.
class TtyFrontend : public crtfrontend {
 public:
  explicit TtyFrontend(int fd) : fd_(fd) {
    paint_.colours = TtyColoursFor(std::getenv("TERM"), std::getenv("COLORTERM"));
    ttysig.fd = fd;
    tcgetattr(fd, &ttysig.saved);
    struct termios t = ttysig.saved;
    // With these off, Enter arrives as 13, Ctrl-S and Ctrl-Q reach the program, and Ctrl-C is a
    // byte instead of a signal.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // With both at 0 a read returns at once, even when nothing was typed.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ttysig.rawmode = t;
    InstallSignals();
    // The terminal is taken (raw mode, cleared) at the first paint, so a
    // program that ends before it shows anything leaves it as it was.
    IdleAddFd(fd_);
    poller_ = IdleAddPoller([this] { return ReadInput(); });
  }

  ~TtyFrontend() override {
    // The poller holds this, so it goes first. The terminal is restored before the handlers are
    // removed, so a fatal signal in between still finds it handled, and the descriptor is closed
    // last.
    IdleRemovePoller(poller_);
    if (fd_ >= 0) IdleRemoveFd(fd_);
    LeaveRaw();
    RemoveSignals();
    ttysig.fd = -1;
    if (console.ttyfd == fd_) console.ttyfd = -1;
    if (fd_ >= 0) close(fd_);
  }

  void changed() override { Paint(false); }

  void bell() override {
    if (ttysig.raw) WriteAll(fd_, "\a", 1);
  }

  void poll() override {
    ReadInput();
    if (ttysig.repaint) Paint(true);
  }

  void suspend() override {
    LeaveRaw();
  }

  void resume() override {
    // If nothing was painted yet, the terminal was never taken, and the first Paint will do it.
    if (!started_) return;
    EnterRaw();
    Paint(true);
  }

 private:
  void TermSize(int& cols, int& rows) {
    struct winsize ws {};
    cols = 80;
    rows = 25;
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols = ws.ws_col;
      rows = ws.ws_row;
    }
  }

  void Paint(bool full) {
    if (!ttysig.raw) {
      // Not raw although started means suspended: nothing may be written until resume. Before the
      // start, held output puts off taking the terminal.
      if (started_ || crt.held) return;
      started_ = true;
      EnterRaw();
    }
    if (ttysig.repaint) {
      // Cleared before painting, so a resize that arrives during the paint raises it again for the
      // next one.
      ttysig.repaint = 0;
      full = true;
    }
    if (full || cols_ == 0) TermSize(cols_, rows_);  // a resize raises repaint
    int cols = cols_, rows = rows_;
    ttysig.lastrow = crt.rows < rows ? crt.rows : rows;
    if (BiosGraphicsMode()) {
      crt.scrolled.count = 0;
      ttysig.lastrow = rows;
      bool first = !graphics_;
      graphics_ = true;
      if (console.ttygraphics) console.ttygraphics(fd_, cols, rows, full || first);
      return;
    }
    // Graphics have overwritten the text cells, so the paint record cannot be relied on.
    if (graphics_) {
      graphics_ = false;
      full = true;
    }
    std::string out = TtyPaint(paint_, crt, cols, rows, full);
    // The scroll has been applied; left standing, it would move the rows again at the next paint.
    crt.scrolled.count = 0;
    if (!out.empty()) WriteAll(fd_, out.data(), out.size());
  }

  // Takes what the terminal sent and turns it into PC keys.  True when keys came.
  bool ReadInput() {
    if (dead_) return false;
    struct pollfd pfd {fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0) {
      if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The terminal went away: stop watching it so waits do not spin.
        dead_ = true;
        IdleRemoveFd(fd_);
        return false;
      }
      uint8_t buf[256];
      ssize_t r = ::read(fd_, buf, sizeof buf);
      if (r > 0) {
        in_.insert(in_.end(), buf, buf + r);
        lastin_ = HostMs();
      }
    }
    bool any = false;
    while (!in_.empty()) {
      // A lone ESC first gives used = 0 and stays in in_; a call at least 40 ms after the last
      // byte makes it the Esc key.
      bool final = HostMs() - lastin_ >= kEscTimeoutMs;
      ttykeys k = TtyDecodeKey(in_.data(), in_.size(), final);
      if (k.used == 0) break;
      in_.erase(in_.begin(), in_.begin() + static_cast<long>(k.used));
      if (k.mouse && console.ttymouse) console.ttymouse(k.mx, k.my, k.mbutton, k.mpress);
      // With the queue full the key is lost, but its bytes are already removed, so later input is
      // still decoded from a clean start.
      if (k.keys.empty() || crt.keys.size() >= kKeyQueueMax) continue;
      if (k.keys[0] == 0 && k.keys.size() >= 2)
        CrtPushKey(0, k.keys[1]);
      else
        CrtPushKey(k.keys[0]);
      any = true;
    }
    return any;
  }

  int fd_;
  int cols_ = 0, rows_ = 0;  // the terminal's size, asked again on every full repaint
  int poller_ = 0;
  bool dead_ = false;
  bool started_ = false;  // the terminal was taken
  bool graphics_ = false;
  std::vector<uint8_t> in_;
  int64_t lastin_ = 0;
  ttypaintrec paint_;
};

}  // namespace

crtfrontend* MakeTtyFrontend(std::string& err) {
  // Opened by name, so it works when standard input or output is redirected. O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || !isatty(fd)) {
    if (fd >= 0) close(fd);
    err = "--console=tty needs a controlling terminal";
    return nullptr;
  }
  return MakeTtyFrontendOn(fd);
}

// The front-end takes over fd and closes it in its destructor.
crtfrontend* MakeTtyFrontendOn(int fd) {
  console.ttyfd = fd;
  return new TtyFrontend(fd);
}

std::string ConsoleAuto(bool lineonterminal) {
  // The screen needs both standard input and output on a terminal; redirecting either one gives
  // "none".
  return isatty(0) && isatty(1) && !lineonterminal ? "tty" : "none";
}

bool ConsoleOnTerminal() { return isatty(0); }

bool ConsoleStdioAttach() { return true; }

}  // namespace pc::host

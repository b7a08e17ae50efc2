/*
 * Holds the text console in the one global record crt and changes it as a program writes, moves
 * the cursor or reads keys. Written bytes pass the log and the key script first, then WriteOne
 * moves the cursor or stores a glyph, and a line feed on the window's last row scrolls the window.
 * Cursor and window edges are absolute 1-based screen positions, so the cell of x, y is at index
 * (y - 1) * CRT_COLS + x - 1. Keys enter through CrtPushKey and leave through ReadKey, which polls
 * the host while it waits.
 */
#include "pc/crt.h"

#include <algorithm>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyscript.h"
#include "pc/signals.h"
#include "pc/uart.h"
#include "pc/line.h"

namespace pc {

crtrec crt;

namespace {

// A notice that falls in a hold is dropped, not queued; CrtHold(false) sends one to make up for
// them.
void Changed() {
  if (crt.frontend && !crt.held) crt.frontend->changed();
}

// Loops because one write may take only part of the bytes; a failed write drops the rest. s must
// not be empty, since its last byte sets loglineend.
void LogRaw(const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    long r = HostLogWrite(crt.logfd, s.data() + off, s.size() - off);
    if (r <= 0) break;
    off += static_cast<size_t>(r);
  }
  crt.loglineend = s.back() == '\n';
}

void LogBytes(const std::string& s) {
  if (crt.logfd < 0 || s.empty() || crt.logpaused) return;
  LogRaw(s);
}

// Once count is -1 it stays so until the front-end clears it. Two scrolls of rows 1..25 give count
// 2; a scroll of rows 1..10 after them makes it -1.
void NoteScroll() {
  auto& h = crt.scrolled;
  bool fullwidth = crt.windmin_x == 1 && crt.windmax_x == CRT_COLS;
  if (h.count < 0) return;
  if (!fullwidth || h.count > 100000) {
    h.count = -1;
  } else if (h.count == 0) {
    h.top = crt.windmin_y;
    h.bottom = crt.windmax_y;
    h.count = 1;
  } else if (h.top == crt.windmin_y && h.bottom == crt.windmax_y) {
    h.count++;
  } else {
    h.count = -1;
  }
}

void ScrollUp() {
  NoteScroll();
  // Comes before the copy below, while row 1 still holds the line that is leaving.
  if (crt.scrolledoff && crt.windmin_y == 1 && crt.windmin_x == 1 && crt.windmax_x == CRT_COLS)
    crt.scrolledoff(crt.cells.data());
  // Goes from the top down, so each row is read before it is overwritten: row y takes the cells of
  // row y + 1.
  for (int y = crt.windmin_y; y < crt.windmax_y; y++)
    for (int x = crt.windmin_x; x <= crt.windmax_x; x++)
      crt.cells[(y - 1) * CRT_COLS + x - 1] = crt.cells[y * CRT_COLS + x - 1];
  for (int x = crt.windmin_x; x <= crt.windmax_x; x++)
    crt.cells[(crt.windmax_y - 1) * CRT_COLS + x - 1] = crtcell{' ', crt.textattr};
}

void LineFeed() {
  if (crt.cury < crt.windmax_y)
    crt.cury++;
  else
    ScrollUp();
}

// The wrap comes at once, not with the next glyph: a glyph in the window's bottom right corner
// scrolls the window. With nowrap, further glyphs overwrite that same cell.
void PutGlyph(uint8_t c) {
  crt.cells[(crt.cury - 1) * CRT_COLS + crt.curx - 1] = crtcell{c, crt.textattr};
  if (!crt.directvideo && crt.biosglyph) crt.biosglyph(crt.curx, crt.cury, c, crt.textattr);
  if (crt.curx < crt.windmax_x) {
    crt.curx++;
  } else if (!crt.nowrap) {
    crt.curx = crt.windmin_x;
    LineFeed();
  }
}

void WriteOne(uint8_t c) {
  switch (c) {
    case 13: crt.curx = crt.windmin_x; break;
    case 10: LineFeed(); break;
    case 8:
      // Moves only, erasing nothing, and stops at the window's left edge.
      if (crt.curx > crt.windmin_x) crt.curx--;
      break;
    case 7:
      crt.bells++;
      if (crt.frontend && !crt.held) crt.frontend->bell();
      break;
    default: PutGlyph(c); break;
  }
}

}  // namespace

// What the host set up outlives the reset; everything else, the biosglyph and scrolledoff hooks
// included, returns to its default.
void CrtReset() {
  crtfrontend* fe = crt.frontend;
  int logfd = crt.logfd;
  bool held = crt.held, headless = crt.headless;
  crt = crtrec{};
  crt.frontend = fe;
  crt.logfd = logfd;
  crt.held = held;
  crt.headless = headless;
  Changed();
}

void TextMode(int mode) {
  crt.mode = mode;
  int base = mode & 0xFF;
  bios.videomode = base == MONO ? VIDEO_MODE_MONO : base == BW80 ? 2 : VIDEO_MODE_TEXT;
  // CO80 + FONT8X8 is 259: the low byte gives mode 3, and bit 8 gives 50 rows on a VGA or 43 on an
  // EGA.
  crt.rows = (mode & FONT8X8) ? (crt.vga ? 50 : 43) : 25;
  crt.cells.assign(CRT_COLS * crt.rows, crtcell{' ', 7});
  crt.textattr = 7;
  crt.windmin_x = 1;
  crt.windmin_y = 1;
  crt.windmax_x = CRT_COLS;
  crt.windmax_y = crt.rows;
  crt.curx = crt.cury = 1;
  crt.nowrap = false;
  crt.blinkbright = false;
  crt.cursorvisible = true;
  crt.cursorstart = 6;
  crt.cursorend = 7;
  Changed();
}

int LastMode() { return crt.mode; }
int ScreenRows() { return crt.rows; }

void Window(int x1, int y1, int x2, int y2) {
  // A window that does not fit is ignored whole: the old window and cursor stay.
  if (x1 < 1 || y1 < 1 || x2 > CRT_COLS || y2 > crt.rows || x1 > x2 || y1 > y2) return;
  crt.windmin_x = x1;
  crt.windmin_y = y1;
  crt.windmax_x = x2;
  crt.windmax_y = y2;
  crt.curx = x1;
  crt.cury = y1;
  Changed();
}

void GotoXY(int x, int y) {
  // In a window whose left edge is 10, x = 5 is screen column 14. A target outside the window
  // leaves the cursor where it was.
  int ax = crt.windmin_x + x - 1, ay = crt.windmin_y + y - 1;
  if (x < 1 || y < 1 || ax > crt.windmax_x || ay > crt.windmax_y) return;
  crt.curx = ax;
  crt.cury = ay;
  Changed();
}

int WhereX() { return crt.curx - crt.windmin_x + 1; }
int WhereY() { return crt.cury - crt.windmin_y + 1; }

void ClrScr() {
  for (int y = crt.windmin_y; y <= crt.windmax_y; y++)
    for (int x = crt.windmin_x; x <= crt.windmax_x; x++)
      crt.cells[(y - 1) * CRT_COLS + x - 1] = crtcell{' ', crt.textattr};
  crt.curx = crt.windmin_x;
  crt.cury = crt.windmin_y;
  Changed();
}

void ClrEol() {
  for (int x = crt.curx; x <= crt.windmax_x; x++)
    crt.cells[(crt.cury - 1) * CRT_COLS + x - 1] = crtcell{' ', crt.textattr};
  Changed();
}

// As the CRT unit does it: a colour above 15 is its low four bits, blinking.
void TextColor(int c) {
  uint8_t v = static_cast<uint8_t>(c);
  if (v & 0xF0) v = static_cast<uint8_t>((v & 0x0F) | 0x80);
  // The 70h mask keeps the background but drops the old blink bit, so a colour of 0..15 ends
  // blinking. Colour 20 (14h) arrives here as 84h.
  crt.textattr = static_cast<uint8_t>((crt.textattr & 0x70) | v);
}
void TextBackground(int c) { crt.textattr = static_cast<uint8_t>((crt.textattr & 0x8F) | ((c & 7) << 4)); }
void HighVideo() { crt.textattr |= 0x08; }
void LowVideo() { crt.textattr &= 0xF7; }
void NormVideo() { crt.textattr = 7; }

void CrtWrite(const std::string& s) {
  LogBytes(s);
  KeyScriptSaw(s);
  for (unsigned char c : s) WriteOne(c);
  Changed();
}

void CrtWriteLn(const std::string& s) { CrtWrite(s + "\r\n"); }

void CrtWriteChar(uint8_t c) { CrtWrite(std::string(1, static_cast<char>(c))); }

crtcell CrtCell(int x, int y) {
  if (x < 1 || x > CRT_COLS || y < 1 || y > crt.rows) return crtcell{};
  return crt.cells[(y - 1) * CRT_COLS + x - 1];
}

void CrtPutCell(int x, int y, crtcell c) {
  if (x < 1 || x > CRT_COLS || y < 1 || y > crt.rows) return;
  crt.cells[(y - 1) * CRT_COLS + x - 1] = c;
  Changed();
}

void CrtChanged() { Changed(); }

std::string CrtRowText(int y) {
  std::string s;
  for (int x = 1; x <= CRT_COLS; x++) s += static_cast<char>(CrtCell(x, y).ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void CrtHold(bool on) {
  if (crt.held == on) return;
  crt.held = on;
  if (!on) Changed();
}

void CrtLogPause(bool on) { crt.logpaused = on; }

// Goes to LogRaw directly, so the line is recorded even while CrtLogPause is on.
void CrtLogLine(const std::string& text) {
  if (crt.logfd < 0) return;
  LogRaw((crt.loglineend ? "" : "\r\n") + text + "\r\n");
}

bool CrtKeysCanCome() { return !crt.headless || !keyscript.steps.empty() || !crt.keys.empty(); }

void CrtPoll() {
  if (crt.frontend) crt.frontend->poll();
  KeyScriptPump();
}

bool KeyPressed() {
  StopCheck();  // every console poll ends the run when the BBS hung up or the system asked
  CrtPoll();
  return !crt.keys.empty();
}

// An extended key takes two calls: the first returns 0, the second the scan code. The stop check
// in KeyPressed runs again after each wait.
uint8_t ReadKey() {
  while (!KeyPressed()) IdleWait(1000);  // a key ends the wait at once
  uint8_t k = crt.keys.front();
  crt.keys.pop_front();
  return k;
}

void CrtPushKey(uint8_t ascii, uint8_t scan) {
  crt.keys.push_back(ascii);
  if (ascii == 0) crt.keys.push_back(scan);
  IdleWake();
}

// The serial hardware runs while a program waits here, as interrupts do on
// the PC: what the line delivers during the pause is taken in (into the
// built-in driver's ring, into the FOSSIL driver's buffer), so a ready check
// right after the pause sees it.
void Delay(int ms) {
  if (ms <= 0) return;
  int64_t end = ClockMs() + ms;
  // With the manual clock there is no sleep: one poll, then the clock is moved on by ms.
  if (pcclock.manual) {
    CrtPoll();
    ClockAdvance(ms);
  } else {
    for (;;) {
      CrtPoll();
      if (host::LinePresent()) SerialIdleStep();
      int64_t left = end - ClockMs();
      if (left <= 0) break;
      // Sleeps in slices of at most 20 ms, so that keys and the line are served during a long
      // pause.
      ClockSleep(std::min<int64_t>(left, 20));
    }
  }
  if (host::LinePresent()) SerialIdleStep();  // and what reached the line as the pause ended
}

// Unlike the change notice and the bell, the tone reaches the front-end even while the console is
// held.
void Sound(int hz) {
  crt.tonehz = hz;
  if (crt.frontend) crt.frontend->tone(hz);
}

void NoSound() { Sound(0); }

}  // namespace pc

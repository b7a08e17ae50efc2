// The PC text console: a screen of 80 x 25 (or 43/50) cells of character and
// attribute, an output window with its cursor, colours, clear screen and
// clear to end of line, wrap and scroll inside the window, BEL, the keyboard
// with extended keys (0 then the scan code), delay and the speaker tone.
//
// Front-ends (tty, window, none) watch this model through crtfrontend and feed
// keys in through CrtPushKey: that is the only way in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace pc {

// Text modes (as the CRT unit numbers them).
constexpr int BW80 = 2;
constexpr int CO80 = 3;
constexpr int MONO = 7;
constexpr int FONT8X8 = 256;  // added to a mode: 43 (EGA) or 50 (VGA) rows

constexpr int CRT_COLS = 80;

struct crtcell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

// Something that shows the console.  Every call is optional.
struct crtfrontend {
  virtual ~crtfrontend() = default;
  virtual void changed() {}                   // cells, cursor or mode changed
  virtual void bell() {}                      // BEL written to the console
  virtual void tone(int hz) { (void)hz; }     // speaker on (hz > 0) or off (0)
  virtual void poll() {}                      // take host events (keys, pointer) now
  virtual void suspend() {}                   // give the terminal to a child program
  virtual void resume() {}
};

struct crtrec {
  int mode = CO80;            // current text mode (LastMode)
  int rows = 25;              // screen rows: 25, 43 or 50
  std::vector<crtcell> cells = std::vector<crtcell>(CRT_COLS * 25);
  int windmin_x = 1, windmin_y = 1, windmax_x = 80, windmax_y = 25;  // 1-based, inclusive
  int curx = 1, cury = 1;     // absolute screen position, 1-based
  uint8_t textattr = 7;
  bool cursorvisible = true;
  int cursorstart = 6, cursorend = 7;  // cursor shape (scan lines)
  bool vga = true;            // 50 rows with FONT8X8 (false: EGA, 43)
  bool nowrap = false;        // a glyph at the window's right edge leaves the cursor there (no wrap)
  // The VGA's blink bit read as the background's intensity (the attribute
  // controller's blink enable cleared): attribute bit 7 shows a bright
  // background instead of blinking text.  A text mode set clears it.
  bool blinkbright = false;
  bool directvideo = true;    // DirectVideo: false sends output through the BIOS (the same screen here)
  // With directvideo off, the BIOS also draws each character on a graphics
  // screen (set by the graphics library while a graphics mode is on).
  void (*biosglyph)(int x, int y, uint8_t ch, uint8_t attr) = nullptr;
  std::deque<uint8_t> keys;   // typed bytes: ASCII, or 0 then a scan code
  int tonehz = 0;
  int bells = 0;              // BELs written so far
  crtfrontend* frontend = nullptr;
  // Scrolling since the front-end last looked (it clears count): rows top..bottom
  // of the full screen width moved up by count rows; -1 when the scrolls were
  // not all of one such region.  A hint only: the cells are what counts.
  struct { int top = 0, bottom = 0, count = 0; } scrolled;
  // Each row that leaves the screen at the top (a scroll of a window whose top
  // is row 1 and that spans the screen's width) is handed here first, as
  // CRT_COLS cells, before it is overwritten: a terminal's scrollback keeps it.
  // Code that scrolls the screen by other means hands its rows here too.
  void (*scrolledoff)(const crtcell* row) = nullptr;
  int logfd = -1;             // --console-log: every byte written goes here too
  bool logpaused = false;     // bytes written now are not logged (CrtLogPause)
  bool loglineend = true;     // the log ends with a line end (or is empty)
  // The front-end is told of nothing (so nothing is drawn) until the program
  // releases it: a door shows no screen before it knows the call can go on.
  bool held = false;
  bool headless = false;      // the host has no keyboard for this console (--console=none)
};
extern crtrec crt;

// Resets the console to 80 x 25, attribute 7, empty screen and key queue (for tests and start-up).
void CrtReset();

void TextMode(int mode);
int LastMode();
int ScreenRows();
void Window(int x1, int y1, int x2, int y2);
void GotoXY(int x, int y);   // relative to the window
int WhereX();                // relative to the window
int WhereY();
void ClrScr();
void ClrEol();
void TextColor(int c);       // 0..15, +128 blink (any value above 15 blinks)
void TextBackground(int c);  // 0..7
void HighVideo();
void LowVideo();
void NormVideo();

// Writes bytes at the cursor: CR, LF, BS and BEL act; everything else is a glyph.
void CrtWrite(const std::string& s);
void CrtWriteLn(const std::string& s);
void CrtWriteChar(uint8_t c);

// Direct cell access (video memory); x, y are 1-based screen positions.
crtcell CrtCell(int x, int y);
void CrtPutCell(int x, int y, crtcell c);
// Tells the front-end once that cells were written straight into crt.cells.
void CrtChanged();
// The whole visible row as text (for tests and logs).
std::string CrtRowText(int y);

bool KeyPressed();
// A key is in the queue already (the host and a key script not asked for more).
inline bool KeyQueued() { return !crt.keys.empty(); }
uint8_t ReadKey();           // waits for a key without spinning
void CrtPushKey(uint8_t ascii, uint8_t scan = 0);  // ascii 0 queues 0 then scan

// Waits ms milliseconds; the hardware keeps taking in what the line delivers.
void Delay(int ms);
void Sound(int hz);
void NoSound();

// Gives the front-end a chance to take host events; called by every wait.
void CrtPoll();

// Holds the front-end back (nothing drawn) or releases it, which shows the
// screen as it stands.
void CrtHold(bool on);
// The console log: while paused, written bytes are not logged; CrtLogLine
// records one line of its own (a line end first when the log is inside a line).
void CrtLogPause(bool on);
void CrtLogLine(const std::string& text);
// False when no console key can ever come: a headless console with no key
// script and nothing typed.
bool CrtKeysCanCome();

// Writes up to n bytes to the console log's descriptor (crt.logfd, which the
// host opened): the count written, 0 or less when nothing could be.  Each
// host implements it.
long HostLogWrite(int fd, const char* data, size_t n);

}  // namespace pc

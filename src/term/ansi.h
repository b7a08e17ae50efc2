// The terminal's screen: what a BBS sends, shown as an ANSI-BBS terminal of
// the PC shows it, on the PC's text console.
//
// Every byte is a CP437 glyph except CR, LF, BS, BEL, TAB, FF (controls), NUL
// (ignored), CAN and SUB (they end a sequence or string) and ESC, which starts
// a sequence.  Sequences understood (n default 1 where it is a count):
//   ESC [ n A / B / C / D   cursor up / down / forward / back
//   ESC [ n E / F           cursor to column 1, n rows down / up
//   ESC [ n G  or  `        cursor to column n;  ESC [ n a  n columns forward
//   ESC [ n d               cursor to row n;     ESC [ n e  n rows down
//   ESC [ r ; c H  or  f    cursor to row r, column c (default 1)
//   ESC [ n J               clear: 0 to the end, 1 to the cursor, 2 all (and home)
//   ESC [ n K               clear in the line: 0 to the end, 1 to the cursor, 2 all
//   ESC [ n @ / P / X       insert / delete / erase n characters at the cursor
//   ESC [ n L / M           insert / delete n lines at the cursor (inside the scrolling region)
//   ESC [ t ; b r           scrolling region rows t..b (default the whole screen), cursor home
//   ESC [ n S / T           scroll the region up / down n rows
//   ESC [ n b               the last glyph shown n more times
//   ESC [ ... m             attributes 0-8, 22-28, 30-37, 38, 39, 40-47, 48, 49, 90-97, 100-107;
//                           38/48 ; 5 ; i and 38/48 ; 2 ; r ; g ; b as the nearest PC colour
//   ESC [ s  /  ESC [ u     save / restore the cursor position (also ESC 7 / ESC 8)
//   ESC D / E / M           line feed / CR and line feed / reverse line feed
//   ESC [ ? 7 h / l         line wrap at the right edge on / off
//   ESC [ ? 25 h / l        cursor shown / hidden
//   ESC [ ? 33 h / l        iCE colours: the blink bit as a bright background / blinking
//   ESC P / ] / ^ / _ / X   a string (DCS, OSC, PM, APC, SOS) up to ESC \ (or BEL after
//                           OSC): taken and ignored, never shown
// Queries answered (into the reply, for the BBS):
//   ESC [ 5 n               ESC [ 0 n  (ready)
//   ESC [ 6 n               ESC [ r ; c R  (the cursor position)
//   ESC [ 255 n             ESC [ rows ; 80 R  (the screen's size, as a position)
//   ESC [ c  /  ESC [ 0 c   ESC [ ? 1 ; 0 c  (a VT101 without options: ANSI, not CTerm)
//   ESC [ ? p $ p           ESC [ ? p ; s $ y  (DECRQM: s 1 set, 2 reset, 0 for a mode we lack)
//   ESC [ p $ p             ESC [ p ; 0 $ y
//   ESC P $ q m ESC \       ESC P 1 $ r <attributes> m ESC \  (DECRQSS; r: the region;
//                           anything else ESC P 0 $ r ESC \)
// Anything else that has the form of a sequence is taken whole and ignored
// (CTerm's own queries, ESC [ = n n and ESC [ < c among them).
// The BBS is hostile: numbers saturate, parameters beyond the sixteenth are
// counted but not kept, and positions are clamped to the screen, so no value
// it sends indexes memory; answers it asks for are capped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace term {

constexpr int ANSI_MAXPARAMS = 16;
constexpr int ANSI_PARAMMAX = 65535;    // a number saturates here
constexpr size_t ANSI_REPLYCAP = 1024;  // answers held for the BBS before more are dropped
constexpr size_t ANSI_STRINGKEPT = 32;  // bytes of a string (DCS ...) kept to read a query in it

struct ansirec {
  int rows = 24;                // the BBS's screen: rows 1..rows of the console, 80 columns
  // Attributes as the BBS set them.
  int fore = 7, back = 0;       // ANSI colour numbers 0..7
  bool bold = false, blink = false, reverse = false, conceal = false;
  bool wrap = true;             // ?7h
  bool ice = false;             // ?33h
  int top = 1, bottom = 24;     // the scrolling region (rows, inclusive)
  int savedx = 1, savedy = 1;   // ESC [ s
  uint8_t last = 0;             // the last glyph shown (ESC [ b), 0 none
  // The sequence being read.
  enum class stage { text, escape, csi, string, stringesc } at = stage::text;
  char marker = 0;              // a private marker ('?', '=', '>', '<') right after ESC [
  char inter = 0;               // the intermediate byte (20h-2Fh) before the final one
  bool foreign = false;         // a form we do not take (sub-parameters, markers inside, two intermediates)
  char introducer = 0;          // the string's ('P', ']', '^', '_', 'X')
  std::string kept;             // the string's first bytes
  int params[ANSI_MAXPARAMS] = {};
  int nparams = 0;              // parameters started (may pass ANSI_MAXPARAMS)
  bool digits = false;          // the current parameter has digits
  std::string reply;            // to be sent to the BBS (AnsiTakeReply)
  uint64_t sequences = 0;       // sequences read (for tests)
};
extern ansirec ansi;

// A fresh screen of rows rows (1..25; the rest of the console is left to the
// caller): cleared, cursor home, attributes and modes reset.
void AnsiReset(int rows);
// Shows bytes from the BBS.
void AnsiWrite(const uint8_t* data, size_t n);
inline void AnsiWrite(const std::string& s) { AnsiWrite(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
// A message of the terminal's own: shown in the default colours, outside
// whatever the BBS's bytes left open (a sequence or a string cut between two
// reads), which goes on as it was once the message is shown.
void AnsiSay(const std::string& text);
// The answers the BBS asked for since the last call.
std::string AnsiTakeReply();
// The PC text attribute of the current attributes.
uint8_t AnsiAttr();
// The PC colour (0..15) nearest to a colour of the 256-colour palette, or to r, g, b.
int AnsiNearestColour(int index);
int AnsiNearestRgb(int r, int g, int b, bool brightallowed = true);

}  // namespace term

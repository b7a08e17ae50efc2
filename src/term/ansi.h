// The terminal's screen: what a BBS sends, shown as an ANSI-BBS terminal of
// the PC shows it, on the PC's text console.
//
// Every byte is a CP437 glyph except CR, LF, BS, BEL, TAB, FF (controls), NUL
// (ignored) and ESC, which starts a sequence.  Sequences understood:
//   ESC [ n A / B / C / D   cursor up / down / forward / back (n default 1)
//   ESC [ r ; c H  or  f    cursor to row r, column c (default 1)
//   ESC [ n J               clear: 0 to the end, 1 to the cursor, 2 all (and home)
//   ESC [ n K               clear in the line: 0 to the end, 1 to the cursor, 2 all
//   ESC [ ... m             attributes 0, 1, 5, 7, 8, 22-27, 30-37, 39, 40-47, 49
//   ESC [ s  /  ESC [ u     save / restore the cursor position
//   ESC [ 6 n               cursor position report (answered ESC [ r ; c R)
//   ESC [ 5 n               status report (answered ESC [ 0 n, "ready")
//   ESC [ ? 7 h / l         line wrap at the right edge on / off
//   ESC [ ? 25 h / l        cursor shown / hidden
// Anything else that has the form of a sequence is taken whole and ignored.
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

struct ansirec {
  int rows = 24;                // the BBS's screen: rows 1..rows of the console, 80 columns
  // Attributes as the BBS set them.
  int fore = 7, back = 0;       // ANSI colour numbers 0..7
  bool bold = false, blink = false, reverse = false, conceal = false;
  bool wrap = true;             // ?7h
  int savedx = 1, savedy = 1;   // ESC [ s
  // The sequence being read.
  enum class stage { text, escape, csi } at = stage::text;
  char marker = 0;              // a private marker ('?', '=', '>') right after ESC [
  bool intermediate = false;    // bytes 20h-2Fh seen: not a sequence of ours
  int params[ANSI_MAXPARAMS] = {};
  int nparams = 0;              // parameters started (may pass ANSI_MAXPARAMS)
  bool digits = false;          // the current parameter has digits
  std::string reply;            // to be sent to the BBS (AnsiTakeReply)
  uint64_t sequences = 0;       // sequences read (for tests)
};
extern ansirec ansi;

// A fresh screen of rows rows (1..25; the rest of the console is left to the
// caller): cleared, cursor home, attributes reset.
void AnsiReset(int rows);
// Shows bytes from the BBS.
void AnsiWrite(const uint8_t* data, size_t n);
inline void AnsiWrite(const std::string& s) { AnsiWrite(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
// The answers the BBS asked for since the last call (cursor position reports).
std::string AnsiTakeReply();
// The PC text attribute of the current attributes.
uint8_t AnsiAttr();

}  // namespace term

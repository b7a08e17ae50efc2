// Capture: what the BBS sends, written as it arrives (after the telnet
// decoding) to capture-<bbs>-<yyyymmdd-hhmmss>.ans in the terminal's
// directory.  Only what terminal mode shows is written: the blocks of an
// activation and a ZMODEM transfer never reach it.  A capture ends at its size
// limit, or when the file cannot be written, with a message.
#pragma once
#include <cstdint>
#include <string>

constexpr uint64_t CAPTURE_LIMIT_DEFAULT = 16ull << 20;  // --capture-limit
constexpr size_t CAPTURE_TAGMAX = 32;                    // the tag's share of the name, at most

struct capturerec {
  // Options, kept across sessions.
  uint64_t limit = CAPTURE_LIMIT_DEFAULT;
  std::string tag = "BBS";     // names the BBS in the file's name (CaptureSetTag)
  // The capture under way.
  bool on = false;
  int handle = -1;
  std::string name;
  uint64_t written = 0;
};
extern capturerec capture;

// The tag of a BBS, made a name as the terminal's other files are (every byte
// outside A-Z, a-z, 0-9 made "X"), cut to CAPTURE_TAGMAX; "BBS" when empty.
void CaptureSetTag(const std::string& bbs);
// The tag for a BBS called through a --line text: its host ("tcp:bbs.example.org:23"
// gives "bbs.example.org", the web page's "wss://bbs.example.org:11235/ws" too), a
// device's own name ("tty:/dev/ttyUSB0" gives "ttyUSB0").
std::string CaptureTagOfLine(const std::string& line);
// The name of a capture started now: "capture-<tag>-<yyyymmdd-hhmmss>.ans".
std::string CaptureName();

// Starts a capture (a second file in the same second gets "-2", "-3" ...
// before ".ans").  Returns the message to show.
std::string CaptureStart();
// Ends it.  Returns the message to show ("" when none was on).
std::string CaptureStop();
// Bytes as terminal mode shows them.  Returns a message when the capture has
// just ended (the limit reached: what fits is written; or a write that failed).
std::string CaptureWrite(const std::string& bytes);
// Ends a capture without a message and forgets the tag and limit (for tests).
void CaptureReset();

// A caller's terminal for the ANSI play tests: the far end of the door's line
// read through libvterm as an 80 x 24 ANSI-BBS screen (8-bit characters, the
// 16 colours with bold as bright), optionally behind a telnet client that
// agrees to binary both ways.  Every wait has a generous safety limit, so a
// door that never draws what a test waits for fails the test instead of
// hanging it; nothing depends on how fast the door is.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;
struct telnet_t;

namespace ansitest {

struct cell {
  uint8_t ch = ' ';  // the byte the door sent for it (CP437)
  int fore = 7, back = 0;
};

// What the caller's terminal makes of the bytes from 80h up.
enum class charset {
  cp437,  // each byte one CP437 character (a CP437 terminal, or a BBS that translates for a UTF-8 one)
  utf8,   // UTF-8: a character may take several bytes, a zero-width one moves nowhere
  raw8,   // each byte one character of an 8-bit set that is not CP437 (libvterm's own 8-bit mode)
};

// The screen alone: bytes in, cells out; counts the lines it scrolled.  It
// answers the questions a terminal answers (a cursor report) through
// `answer` when that is set.
class vtscreen {
 public:
  explicit vtscreen(charset cs = charset::cp437);
  ~vtscreen();
  vtscreen(const vtscreen&) = delete;
  vtscreen& operator=(const vtscreen&) = delete;
  void Feed(const std::string& bytes) { Feed(bytes.data(), bytes.size()); }
  void Feed(const char* data, size_t n);
  cell At(int x, int y) const;           // 1-based column and row
  std::string Row(int y) const;          // the row's 80 bytes
  bool Shows(const std::string& text) const;  // somewhere on the screen
  // The number right after label on the screen (-1 when the label is not shown).
  long Number(const std::string& label) const;
  std::string Screen() const;            // all rows, for failure messages
  int scrolled = 0;
  std::function<void(const char*, size_t)> answer;

 private:
  charset cs_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

class ansicaller {
 public:
  // answers: the terminal answers a cursor report as terminals do (false: a
  // terminal that never answers).
  ansicaller(int fd, bool telnet, charset cs = charset::cp437, bool answers = true);
  ~ansicaller();
  ansicaller(const ansicaller&) = delete;
  ansicaller& operator=(const ansicaller&) = delete;

  // Keys as the caller's terminal sends them (escaped for telnet).
  void Send(const std::string& keys);
  // Reads what has come, without waiting; false once the door closed the line.
  bool Pump(int waitms = 0);
  // Reads until pred holds; false when the line closed first or the safety
  // limit ran out.
  bool Until(const std::function<bool()>& pred, int safetyms = 15000);
  bool UntilText(const std::string& text, int safetyms = 15000) {
    return Until([&] { return Shows(text); }, safetyms);
  }
  // Reads until the door closes its end; false when the safety limit ran out.
  bool UntilClosed(int safetyms = 15000);
  // Ends the caller's side: the door sees the carrier drop.
  void HangUp();

  cell At(int x, int y) const { return screen.At(x, y); }
  std::string Row(int y) const { return screen.Row(y); }
  bool Shows(const std::string& text) const { return screen.Shows(text); }
  long Number(const std::string& label) const { return screen.Number(label); }
  std::string Screen() const { return screen.Screen(); }
  vtscreen screen;

  const std::string& Received() const { return raw_; }  // every byte after telnet
  size_t ReceivedBytes() const { return raw_.size(); }
  bool closed() const { return closed_; }

  // For the telnet client's events: bytes for the screen, bytes for the line.
  void Feed(const char* data, size_t n);
  void Write(const char* data, size_t n);

 private:
  int fd_;
  bool closed_ = false;
  telnet_t* telnet_ = nullptr;
  std::string raw_;
};

}  // namespace ansitest

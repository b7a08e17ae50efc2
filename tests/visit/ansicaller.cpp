/*
 * Plays the caller's end of a door's line in the tests. Pump reads the socket and passes the
 * bytes, through libtelnet when telnet is on, to Feed, which keeps a raw copy and hands them to
 * the libvterm screen. Keys and the screen's own answers go the other way through Send and Write.
 * The screen changes only while something pumps, so a test waits with Until or UntilClosed before
 * it looks at cells, rows or numbers.
 */
#include "ansicaller.h"

#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>

#include "pc/cp437.h"

namespace ansitest {

namespace {

// libtelnet calls this from inside telnet_recv and telnet_send: DATA is text with the telnet codes
// removed, SEND is escaped keys or negotiation that must reach the socket.
void TelnetEvent(telnet_t*, telnet_event_t* ev, void* self) {
  auto* c = static_cast<ansicaller*>(self);
  if (ev->type == TELNET_EV_DATA) c->Feed(ev->data.buffer, ev->data.size);
  if (ev->type == TELNET_EV_SEND) c->Write(ev->data.buffer, ev->data.size);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

static int PushLine(int, const VTermScreenCell*, void* self) {
  static_cast<vtscreen*>(self)->scrolled++;
  return 1;
}

static void Answer(const char* s, size_t len, void* self) {
  auto* v = static_cast<vtscreen*>(self);
  if (v->answer) v->answer(s, len);
}

vtscreen::vtscreen(charset cs) : cs_(cs) {
  // A CP437 terminal: the bytes from 80h up are the PC's characters (the
  // sequences are all below 80h), shown through libvterm's Unicode screen.
  vt_ = vterm_new(24, 80);
  // UTF-8 mode is on for CP437 too, because Feed converts those bytes before libvterm sees them.
  vterm_set_utf8(vt_, cs == charset::raw8 ? 0 : 1);
  vterm_output_set_callback(vt_, Answer, this);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table, so it must outlive the constructor. All screens
  // share it, and each gets its own object back through the last argument.
  static VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = PushLine;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

vtscreen::~vtscreen() { vterm_free(vt_); }

void vtscreen::Feed(const char* data, size_t n) {
  if (cs_ != charset::cp437) {
    vterm_input_write(vt_, data, n);
    return;
  }
  std::string u;
  u.reserve(n);
  for (size_t i = 0; i < n; i++) {
    const uint8_t b = static_cast<uint8_t>(data[i]);
    if (b < 0x80)
      u += static_cast<char>(b);
    else
      u += pc::Cp437ToUtf8(b);
  }
  vterm_input_write(vt_, u.data(), u.size());
}

ansicaller::ansicaller(int fd, bool telnet, charset cs, bool answers) : screen(cs), fd_(fd) {
  if (answers) screen.answer = [this](const char* s, size_t n) { Send(std::string(s, n)); };
  if (telnet) {
    // Static because libtelnet keeps the pointer; the -1 entry ends the table. The first command
    // is for this side and the second for the door, so the door may echo and the caller does not.
    static const telnet_telopt_t opts[] = {
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {-1, 0, 0},
    };
    telnet_ = telnet_init(opts, TelnetEvent, 0, this);
  }
}

ansicaller::~ansicaller() {
  if (telnet_) telnet_free(telnet_);
}

void ansicaller::Feed(const char* data, size_t n) {
  raw_.append(data, n);
  screen.Feed(data, n);
}

void ansicaller::Write(const char* data, size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed line into
    // an error instead of a SIGPIPE that would end the test program, and the rest is then dropped.
    ssize_t w = send(fd_, data, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void ansicaller::Send(const std::string& keys) {
  if (telnet_)
    telnet_send(telnet_, keys.data(), keys.size());
  else
    Write(keys.data(), keys.size());
}

bool ansicaller::Pump(int waitms) {
  if (closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  // True means only that the line has not been seen to close; a timeout returns it as well.
  if (poll(&p, 1, waitms) <= 0) return true;
  char buf[8192];
  ssize_t r = recv(fd_, buf, sizeof buf, 0);
  if (r <= 0) {
    closed_ = true;
    return false;
  }
  if (telnet_)
    telnet_recv(telnet_, buf, static_cast<size_t>(r));
  else
    Feed(buf, static_cast<size_t>(r));
  return true;
}

bool ansicaller::Until(const std::function<bool()>& pred, int safetyms) {
  const int64_t end = NowMs() + safetyms;
  while (!pred()) {
    const int64_t left = end - NowMs();
    // Waits are cut into slices of at most 100 ms, so pred is tried again even on a quiet line.
    if (left <= 0 || !Pump(static_cast<int>(std::min<int64_t>(left, 100)))) return pred();
  }
  return true;
}

bool ansicaller::UntilClosed(int safetyms) {
  const int64_t end = NowMs() + safetyms;
  while (!closed_ && NowMs() < end) Pump(100);
  return closed_;
}

// Only the sending half is shut, so what the door still writes can be read afterwards.
void ansicaller::HangUp() { shutdown(fd_, SHUT_WR); }

cell vtscreen::At(int x, int y) const {
  VTermScreenCell c;
  std::memset(&c, 0, sizeof c);
  vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
  cell out;
  const int pcchar = c.chars[0] == 0 ? ' ' : pc::UnicodeToCp437(c.chars[0]);
  out.ch = pcchar < 0 ? '?' : static_cast<uint8_t>(pcchar);
  // ANSI colour numbers to PC colours (red and blue, cyan and brown swap).
  static constexpr int PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  auto index = [](const VTermColor& col, int fallback) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col)) return fallback;
    if (!VTERM_COLOR_IS_INDEXED(&col)) return fallback;
    const int i = col.indexed.idx;
    // Indexed red, 1, becomes PC colour 4, and bright red, 9, becomes 4 + 8 = 12. Default, RGB and
    // higher palette colours take the fallback.
    return i < 16 ? PC[i & 7] + (i & 8) : fallback;
  };
  out.fore = index(c.fg, 7);
  out.back = index(c.bg, 0);
  // Bold comes before the swap because it brightens the text colour: bold reversed red on black
  // ends as 0 on 12. The test for less than 8 keeps a bright colour from being raised twice.
  if (c.attrs.bold && out.fore < 8) out.fore += 8;
  if (c.attrs.reverse) std::swap(out.fore, out.back);
  return out;
}

std::string vtscreen::Row(int y) const {
  std::string s;
  for (int x = 1; x <= 80; x++) s += static_cast<char>(At(x, y).ch);
  return s;
}

bool vtscreen::Shows(const std::string& text) const {
  for (int y = 1; y <= 24; y++)
    if (Row(y).find(text) != std::string::npos) return true;
  return false;
}

long vtscreen::Number(const std::string& label) const {
  for (int y = 1; y <= 24; y++) {
    const std::string r = Row(y);
    const size_t at = r.find(label);
    if (at == std::string::npos) continue;
    size_t i = at + label.size();
    bool neg = i < r.size() && r[i] == '-';
    if (neg) i++;
    // A label with no digit after it does not end the search; later rows are still tried. A result
    // of -1 can therefore also mean a label without a number, or a real -1.
    if (i >= r.size() || r[i] < '0' || r[i] > '9') continue;
    long v = 0;
    while (i < r.size() && r[i] >= '0' && r[i] <= '9') v = v * 10 + (r[i++] - '0');
    return neg ? -v : v;
  }
  return -1;
}

std::string vtscreen::Screen() const {
  std::string s;
  for (int y = 1; y <= 24; y++) s += Row(y) + "\n";
  return s;
}

}  // namespace ansitest

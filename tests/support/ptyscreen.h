// A built program on a pseudo-terminal of the test's own, of a given size,
// read back through libvterm as a UTF-8 terminal shows it (the characters
// turned back into CP437 for comparing).  No display in its environment, so
// the program's console is the terminal.  Every wait has a generous safety
// limit: a program that never shows what a test waits for fails the test.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "support/execargs.h"

namespace qbxtest {

class ptyscreen {
 public:
  // Starts exe with args in dir on a cols x rows terminal; keepfd (when not
  // -1) is inherited by the program under its own number.
  ptyscreen(const std::string& exe, const std::vector<std::string>& args, const std::string& dir, int rows,
            int cols = 80, int keepfd = -1)
      : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* self) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<ptyscreen*>(self)->cursorvisible_ = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    const execargs run(exe, args, {"DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "TERM=xterm"});
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (keepfd >= 0) fcntl(keepfd, F_SETFD, 0);
      if (chdir(dir.c_str()) != 0) _exit(126);
      run.Exec();
      _exit(127);
    }
  }
  ~ptyscreen() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
  }
  ptyscreen(const ptyscreen&) = delete;
  ptyscreen& operator=(const ptyscreen&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Keys as the terminal sends them.
  void Send(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) closed_ = true;
  }

  // Reads what has come, waiting up to waitms; false once the program closed the terminal.
  bool Pump(int waitms) {
    if (closed_) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, waitms) <= 0) return true;
    char buf[8192];
    const ssize_t r = read(master_, buf, sizeof buf);
    if (r <= 0) {
      closed_ = true;  // EIO once the program has ended
      return false;
    }
    raw_.append(buf, static_cast<size_t>(r));
    vterm_input_write(vt_, buf, static_cast<size_t>(r));
    return true;
  }

  // Reads until pred holds; false when the terminal closed first or the safety limit ran out.
  bool Until(const std::function<bool()>& pred, int safetyms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(safetyms);
    while (!pred()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(std::min<long>(left.count(), 100)))) return pred();
    }
    return true;
  }
  bool UntilText(const std::string& text, int safetyms = 20000) {
    return Until([&] { return Shows(text); }, safetyms);
  }

  // Reads until the program ends; its exit status, or -1 when the safety limit ran out.
  int Wait(int safetyms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(safetyms);
    while (!closed_ && std::chrono::steady_clock::now() < end) Pump(100);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      poll(nullptr, 0, 10);  // no descriptor tells of a child's end; the safety limit bounds this
    }
  }

  // The character at 1-based column x, row y, in CP437 ('?' for one it has not).
  uint8_t At(int x, int y) const {
    VTermScreenCell c;
    std::memset(&c, 0, sizeof c);
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
    if (c.chars[0] == 0) return ' ';
    const int pcchar = pc::UnicodeToCp437(c.chars[0]);
    return pcchar < 0 ? '?' : static_cast<uint8_t>(pcchar);
  }
  // The PC colours (0..15) of the cell at x, y as the terminal shows them.
  void Colours(int x, int y, int& fore, int& back) const {
    VTermScreenCell c;
    std::memset(&c, 0, sizeof c);
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
    static constexpr int PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour order to the PC's
    auto index = [](const VTermColor& col, int fallback) {
      if (VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col) || !VTERM_COLOR_IS_INDEXED(&col))
        return fallback;
      const int i = col.indexed.idx;
      return i < 16 ? PC[i & 7] + (i & 8) : fallback;
    };
    fore = index(c.fg, 7);
    back = index(c.bg, 0);
    if (c.attrs.reverse) std::swap(fore, back);
  }
  std::string Row(int y) const {
    std::string s;
    for (int x = 1; x <= cols_; x++) s += static_cast<char>(At(x, y));
    return s;
  }
  std::string Text(int x, int y, size_t n) const { return Row(y).substr(static_cast<size_t>(x - 1), n); }
  bool Shows(const std::string& text) const {
    for (int y = 1; y <= rows_; y++)
      if (Row(y).find(text) != std::string::npos) return true;
    return false;
  }
  // The number right after label on the screen (-1 when the label is not shown with one).
  long Number(const std::string& label) const {
    for (int y = 1; y <= rows_; y++) {
      const std::string r = Row(y);
      const size_t at = r.find(label);
      if (at == std::string::npos) continue;
      size_t i = at + label.size();
      if (i >= r.size() || r[i] < '0' || r[i] > '9') continue;
      long v = 0;
      while (i < r.size() && r[i] >= '0' && r[i] <= '9') v = v * 10 + (r[i++] - '0');
      return v;
    }
    return -1;
  }
  std::string Screen() const {
    std::string s;
    for (int y = 1; y <= rows_; y++) s += Row(y) + "\n";
    return s;
  }
  bool cursorvisible() const { return cursorvisible_; }
  int rows() const { return rows_; }
  const std::string& received() const { return raw_; }

 private:
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  pid_t pid_ = -1;
  bool closed_ = false, ended_ = false;
  bool cursorvisible_ = true;
  std::string raw_;
};

}  // namespace qbxtest

/*
 * Sets up the emulated PC's shared state and host parts for a full run or a tool, and takes them
 * down again in StopHost. A start that fails returns its message at once and leaves the steps
 * already done in place, and StopHost is what undoes them. The helpers for tools bypass that state
 * and work on the standard descriptors directly.
 */
#include "pc/host/hoststart.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/host/console.h"
#include "pc/host/displayhost.h"
#include "pc/host/hostfs.h"
#include "pc/keyscript.h"
#include "pc/random.h"
#include "pc/signals.h"
#include "pc/uart.h"

namespace pc::host {

namespace {

// Right after the open failed: what the system said, and what to do.
std::string ConsoleLogRefused(const std::string& path) {
  return "cannot open the console log " + path + ": " + std::strerror(errno) +
         " (its directory must exist and the program's user must be able to write there)";
}

}  // namespace

std::string StartHost(const hostopts& opts) {
  HeapInit(opts.heap);
  rnd.fixed = opts.seeded;
  rnd.fixedseed = opts.seed;
  BiosInstall();
  if (!opts.keys.empty()) {
    std::string text;
    constexpr size_t kMaxScript = 1 << 20;
    // Asks for up to one byte more than the limit, so the size test can tell a script of exactly
    // 1048576 bytes, which passes, from one of 1048577, which is refused.
    if (ReadWhole(opts.keys, text, kMaxScript + 1, linkrule::given) != 0) return "cannot read the key script " + opts.keys;
    if (text.size() > kMaxScript) return "the key script " + opts.keys + " is longer than 1 MiB";
    std::string e = KeyScriptLoad(text, opts.keys);
    if (!e.empty()) return "key script " + e;
  }
  if (!opts.consolelog.empty()) {
    int fd = OpenLog(opts.consolelog);
    if (fd < 0) return ConsoleLogRefused(opts.consolelog);
    crt.logfd = fd;
  }
  if (!opts.line.empty()) {
    std::string err = SerialLineStart(opts.line, opts.telnet);
    if (!err.empty()) return err;
  }
  DisplayHostStart(opts);
  if (std::string e = ConsoleStart(opts.console, opts.line); !e.empty()) return e;
  StopSignalsInstall();  // last, so the BBS's SIGHUP and SIGTERM end the run through the exit chain
  return std::string();
}

std::string StartToolHost(const hostopts& opts) {
  HeapInit(opts.heap);
  rnd.fixed = opts.seeded;
  rnd.fixedseed = opts.seed;
  const std::string& log = opts.consolelog;
  int fd = OpenLog(log);
  // A negative descriptor is an error only when a log was asked for; without one it goes into
  // crt.logfd as "no log".
  if (fd < 0 && !log.empty()) return ConsoleLogRefused(log);
  crt.logfd = fd;
  return ConsoleStart("none", "");
}

void ToolOut(const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    // A write may take only part of the text, so off moves on by what was taken; an error other
    // than EINTR drops the rest silently.
    ssize_t r = write(STDOUT_FILENO, text.data() + off, text.size() - off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
}

int ToolAsk(const std::string& question) {
  if (!isatty(STDIN_FILENO)) return -1;
  // With standard output redirected, the question goes to standard error, so it stays out of the
  // output.
  const int outfd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO;
  if (write(outfd, question.data(), question.size()) < 0) return -1;
  std::string answer;
  for (;;) {
    char c = 0;
    ssize_t r = read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    // Input that ends after "y" but before a line end counts as no.
    if (r <= 0) return answer.empty() ? -1 : 0;
    if (c == '\n' || c == '\r') break;
    // Characters past 80 are still read, so the rest of a long line is not left for the next read.
    if (answer.size() < 80) answer += c;
  }
  size_t i = answer.find_first_not_of(' ');
  return i != std::string::npos && (answer[i] == 'y' || answer[i] == 'Y') ? 1 : 0;
}

void StopHost() {
  StopSignalsRemove();
  ConsoleStop();
  DisplayHostStop();
  SerialLineStop();
  KeyScriptReset();
  rnd.fixed = false;
  // The reset to -1 keeps a second call from closing a descriptor number that may by then belong
  // to something else.
  if (crt.logfd >= 0) {
    CloseFile(crt.logfd);
    crt.logfd = -1;
  }
}

}  // namespace pc::host

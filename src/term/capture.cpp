/*
 * Writes incoming bytes to a newly created file, and hands each start, stop or early end back as
 * text for the caller to show. The global capture record carries the state between calls:
 * CaptureStart fills in handle, name and count, CaptureWrite appends and may end the capture
 * itself, CaptureStop closes it. The tag has to be set before CaptureStart, because the file name
 * is composed there and then kept.
 */
#include "term/capture.h"

#include <algorithm>
#include <cstdio>

#include "pc/clock.h"
#include "pc/dos.h"

capturerec capture;

namespace {

// Works byte by byte, so "bbs.example.org" becomes "bbsXexampleXorg" and a two-byte UTF-8 letter
// becomes "XX"; no path separator can get into the file name.
std::string SafeName(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (out.size() >= CAPTURE_TAGMAX) break;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    out += ok ? static_cast<char>(c) : 'X';
  }
  return out.empty() ? std::string("BBS") : out;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Ends the capture; the message says why.
std::string Ended(const std::string& why) {
  const std::string msg = "Capture ended: " + capture.name + " " + why;
  pc::DosCloseHandle(capture.handle);
  capture.handle = -1;
  capture.on = false;
  return msg;
}

}  // namespace

void CaptureSetTag(const std::string& bbs) { capture.tag = SafeName(bbs); }

std::string CaptureTagOfLine(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return line;  // stdio
  const std::string kind = line.substr(0, colon);
  std::string rest = line.substr(colon + 1);
  if (kind == "tty") {
    const size_t slash = rest.rfind('/');
    return slash == std::string::npos ? rest : rest.substr(slash + 1);
  }
  if (kind == "ws" || kind == "wss") {  // the web page's gateway: ws://HOST:PORT/PATH
    // "//bbs.example.org:11235/ws" loses its leading slashes, then its path; the
    // "bbs.example.org:11235" left over goes through the host and port cutting below.
    rest.erase(0, rest.find_first_not_of('/'));
    rest = rest.substr(0, rest.find('/'));
  }
  if (kind == "tcp" || kind == "ssh" || kind == "rlogin" || kind == "ws" || kind == "wss") {
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) rest.erase(0, at + 1);
    // A bracketed address has colons of its own, so it must be taken before the search for the
    // port: "[::1]:23" gives "::1".
    if (!rest.empty() && rest.front() == '[') {  // [v6 address]:port
      const size_t close = rest.find(']');
      return close == std::string::npos ? rest.substr(1) : rest.substr(1, close - 1);
    }
    const size_t port = rest.rfind(':');
    return port == std::string::npos ? rest : rest.substr(0, port);
  }
  return kind + rest;  // fd:5 gives fd5, listen:2323 gives listen2323
}

std::string CaptureName() {
  const pc::DosDate d = pc::ClockDate();
  const pc::DosTime t = pc::ClockTimeOfDay();
  char when[32];
  std::snprintf(when, sizeof when, "%04u%02u%02u-%02u%02u%02u", d.year, d.month, d.day, t.hour, t.min, t.sec);
  return "capture-" + capture.tag + "-" + when + ".ans";
}

std::string CaptureStart() {
  if (capture.on) return "Capture is on: " + capture.name + ".";
  const std::string base = CaptureName();
  std::string name = base;
  int handle = pc::DosCreateNew(name);
  // Only a name already taken is tried again; any other error drops straight to the failure
  // message. Each try is built from base, so suffixes don't pile up, and after "-99" it gives up.
  for (int n = 2; handle == -pc::DOSERR_FILE_EXISTS && n <= 99; n++) {
    name = base.substr(0, base.size() - 4) + "-" + std::to_string(n) + ".ans";
    handle = pc::DosCreateNew(name);
  }
  if (handle < 0)
    return "Capture failed: cannot create " + name + " (DOS error " + std::to_string(-handle) +
           "); is the directory writable?";
  capture.on = true;
  capture.handle = handle;
  capture.name = name;
  capture.written = 0;
  return "Capture on: what the BBS sends goes to " + name + " (Alt-C ends it).";
}

std::string CaptureStop() {
  if (!capture.on) return std::string();
  const std::string msg = "Capture off: " + capture.name + " holds " + Bytes(capture.written) + ".";
  pc::DosCloseHandle(capture.handle);
  capture.handle = -1;
  capture.on = false;
  return msg;
}

std::string CaptureWrite(const std::string& bytes) {
  if (!capture.on || bytes.empty()) return std::string();
  // The min keeps the unsigned subtraction from wrapping if written is above the limit. With limit
  // 100 and written 90, 25 new bytes get room 10: ten are written and the capture ends.
  const uint64_t room = capture.limit - std::min(capture.limit, capture.written);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(room, bytes.size()));
  if (n > 0) {
    const int err = pc::DosWriteHandle(capture.handle, reinterpret_cast<const uint8_t*>(bytes.data()), n);
    if (err != 0)
      return Ended("could not be written (DOS error " + std::to_string(err) + ": is the disk full?); it holds " +
                   Bytes(capture.written) + ".");
    capture.written += n;
  }
  // Landing exactly on the limit ends the capture now, not at the next byte.
  if (n < bytes.size() || capture.written >= capture.limit)
    return Ended("reached the limit of " + Bytes(capture.limit) + " (--capture-limit).");
  return std::string();
}

void CaptureReset() {
  pc::DosCloseHandle(capture.handle);
  capture = capturerec{};
}

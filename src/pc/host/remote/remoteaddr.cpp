// The remote lines' parts that are the same on every host: the call's
// settings and the address USER@HOST[:PORT].
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "pc/host/remote/remote.h"

namespace pc::host {

// Holds the one set of call settings that the rlogin and ssh endpoints share, and splits their
// USER@HOST[:PORT] text. The parser fills addr as it goes, so addr counts only when it returns
// true.
remotelinerec remoteline;

namespace {

bool HostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

bool ParseRemoteAddr(const std::string& text, int defaultport, remoteaddrrec& addr, std::string& err) {
  // Set first so that each refusal below returns with it; the openers put their --line prefix
  // before it.
  err = "USER@HOST or USER@HOST:PORT, not \"" + text + "\"";
  addr = remoteaddrrec{};
  // The last @ splits, so a user name may hold one: a@b@host gives user a@b.
  const size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 >= text.size()) return false;
  addr.user = text.substr(0, at);
  if (addr.user.size() > 64) return false;
  for (unsigned char c : addr.user)
    if (c < 0x20 || c > 0x7e) return false;  // a BBS user name may have blanks
  std::string rest = text.substr(at + 1), port;
  if (rest.front() == '[') {
    const size_t close = rest.find(']');
    // For [] the bracket closes at 1, an empty host.
    if (close == std::string::npos || close < 2) return false;
    addr.host = rest.substr(1, close - 1);
    for (char c : addr.host)
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    rest.erase(0, close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    // An IPv6 address needs brackets: bare fe80::1 leaves :1 as port, which the digit check
    // refuses.
    const size_t colon = rest.find(':');
    addr.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
    if (addr.host.empty() || addr.host.size() > 253) return false;
    for (char c : addr.host)
      if (!HostChar(c)) return false;
    if (colon != std::string::npos && port.empty()) return false;
  }
  addr.port = defaultport;
  if (!port.empty()) {
    // Five digits at most keep stoi from overflowing; 99999 gets through to the range check.
    if (port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    addr.port = std::stoi(port);
    if (addr.port < 1 || addr.port > 65535) return false;
  }
  err.clear();
  return true;
}

}  // namespace pc::host

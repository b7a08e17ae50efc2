// The lines only the terminal has, ssh:USER@HOST[:PORT] and
// rlogin:USER@HOST[:PORT], as the terminal sees them: what a call may ask of
// the person at the terminal, and the call's settings.  Each host implements
// the connecting (pc/host/remote/ on Linux); RemoteLinesAdd makes them kinds
// of the host line, so LineOpen opens them like any other.
//
// Calling out waits on the far end (the connection, the key exchange, the
// login): each step is bounded by callwait.stepms on the PC clock, and
// every wait runs the program's callwait.waitpass (its hot keys), which may
// end the call (pc/callwait.h, the same for every line that calls out).  What only the person at the terminal can answer (a host key seen
// for the first time, a password) goes through ask.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace pc::host {


struct remotelinerec {
  // Asks the person at the terminal; secret: what is typed is not shown.
  // False when it was not answered (cancelled).  Without it nothing can be
  // asked: an unknown host key is refused and no password is tried.
  std::function<bool(const std::string& question, bool secret, std::string& answer)> ask;
  // Asks for one key of keys (lower-case letters; upper case counts too),
  // without Enter: the key in key, false when it was not answered
  // (cancelled).  Without it a host key seen for the first time is refused.
  std::function<bool(const std::string& question, const std::string& keys, char& key)> askkey;
  // A line of the terminal's own on its screen (the host key's fingerprint).
  std::function<void(const std::string& text)> say;
  // The password for the next SSH login (a BBS list's): used for that login
  // only and wiped.  Empty: asked for.
  std::string password;
  bool sendpassword = true;  // false: SSH without a password (the "none" login only)
  std::string ttype = "ansi";  // the terminal type (SSH's pty, RLogin's "ansi/38400")
  int cols = 80, rows = 24;    // the window size the far end is told
  std::string knownhosts = "known_hosts";  // SSH host keys, in the current directory
};
extern remotelinerec remoteline;

// Overwrites a secret (a password) before it is let go, and empties it.
void WipeSecret(std::string& s);

// Adds the terminal's own kinds of line to the endpoint kinds: ssh: and rlogin:
// on Linux (pc/host/remote/kinds.cpp), the WebSocket gateways ws:// and
// wss:// in the web page (pc/host/web/wsline.cpp).
void RemoteLinesAdd();

// The parts of USER@HOST[:PORT] (a host may be [IPv6]).  False when the text
// is not of that form, with err saying what is expected.
struct remoteaddrrec {
  std::string user, host;
  int port = 0;
};
bool ParseRemoteAddr(const std::string& text, int defaultport, remoteaddrrec& addr, std::string& err);

}  // namespace pc::host

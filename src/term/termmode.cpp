#include "term/termmode.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "comm/portswitch.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/line.h"
#include "pc/host/lineexec.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "term/ansi.h"
#include "pc/cp437.h"
#include "term/capture.h"
#include "term/hotkeys.h"
#include "term/overlay.h"
#include "term/scrollback.h"
#include "term/session.h"
#include "term/statusask.h"
#include "term/termcall.h"
#include "term/termhelp.h"
#include "term/transfer.h"
#include "term/upload.h"

termmoderec termmode;

namespace {

bool Dialling() { return pc::host::lineoptions.carrierafterup && !pc::host::hostline.carrierseen; }

// ---- The line, and what the BBS sends ----

// The screen's share of what came from the line in one pass, shown in one go.
std::string shown;

void Say(const std::string& text);

void ShowPending() {
  if (shown.empty()) return;
  const std::string ended = CaptureWrite(shown);
  term::AnsiWrite(shown);
  shown.clear();
  std::string reply = term::AnsiTakeReply();
  for (unsigned char c : reply) PortSend(c);
  if (!ended.empty()) {
    Say(ended);
    TermDrawStatus();
  }
}

void CloseOverlay();

// A message of the terminal's own, on the BBS's part of the screen (none for
// ""); the BBS's screen comes back for it.
void Say(const std::string& text) {
  ShowPending();
  if (text.empty()) return;
  CloseOverlay();
  term::AnsiSay("\r\n" + text + "\r\n");
}

// A character of a UTF-8 BBS as the PC's glyph: none for a character of no
// width, the placeholder where the set has no glyph (or only that of a
// control the screen acts on).
void ShowCodePoint(uint32_t cp) {
  if ((cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || cp == 0xFEFF || (cp >= 0x0300 && cp <= 0x036F)) return;
  const int g = cp == TERM_UTF8_SQUARE ? 0xFE : pc::UnicodeToCp437(cp);
  const bool acts = g == 0 || g == 7 || g == 8 || g == 9 || g == 10 || g == 12 || g == 13 || g == 27;
  shown += g < 0 || (acts && cp >= 0x80) ? TERM_UTF8_PLACEHOLDER : static_cast<char>(g);
}

// A byte of the BBS's text for the screen: as it is, or from a UTF-8 BBS
// gathered into characters (a byte that is not UTF-8 shows as the
// placeholder; the bytes after it are read afresh).
void Glyph(char c) {
  std::string& h = termmode.utf8held;
  if (!termcall.utf8 || (h.empty() && static_cast<unsigned char>(c) < 0x80)) {
    shown += c;
    return;
  }
  h += c;
  uint32_t cp = 0;
  const int n = pc::DecodeUtf8(reinterpret_cast<const uint8_t*>(h.data()), h.size(), cp);
  if (n == 0) return;
  if (n < 0) {
    const std::string rest = h.substr(1);
    h.clear();
    shown += TERM_UTF8_PLACEHOLDER;
    for (char r : rest) Glyph(r);
    return;
  }
  h.clear();
  ShowCodePoint(cp);
}

// Text of the BBS for the screen (of a UTF-8 BBS: decoded).
void ShowText(const char* s, size_t n) {
  if (!termcall.utf8) {
    shown.append(s, n);
    return;
  }
  for (size_t i = 0; i < n; i++) Glyph(s[i]);
}

// The terminal's own screens (scrollback, help) give the BBS's screen back.
void CloseOverlay() {
  if (!OverlayShown()) return;
  OverlayClose();
  TermDrawStatus();
}

// Where the door's activation prompt ends in s[0..n), the bytes shown before
// them (termmode.prompt) counted: the index just past its end, or npos.
size_t PromptEnd(const char* s, size_t n) {
  const std::string_view want = TERM_PROMPT;
  const size_t keep = want.size() - 1;
  std::string& tail = termmode.prompt;  // the last bytes shown, fewer than the prompt's length
  if (!tail.empty()) {
    std::string joined = tail;
    joined.append(s, std::min(n, keep));
    size_t at = joined.find(want);
    if (at != std::string::npos) {
      size_t end = at + want.size() - tail.size();
      tail.clear();
      return end;
    }
  }
  size_t at = std::string_view(s, n).find(want);
  if (at != std::string_view::npos) {
    tail.clear();
    return at + want.size();
  }
  if (n >= keep) {
    tail.assign(s + n - keep, keep);
  } else {
    tail.append(s, n);
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  }
  return std::string::npos;
}

// Text for the screen, watched for the door's activation prompt.  Returns how
// much of it was taken: all of it, unless it completed the prompt while
// automatic activation is on (activate is set): then up to the prompt's end.
size_t ToScreen(const char* s, size_t n, bool& activate) {
  size_t done = 0;
  while (done < n) {
    size_t end = PromptEnd(s + done, n - done);
    if (end == std::string::npos) {
      ShowText(s + done, n - done);
      return n;
    }
    ShowText(s + done, end);
    done += end;
    if (termmode.autoactivate) {
      activate = true;
      break;
    }
  }
  return done;
}

// All of s for the screen, watched for the prompt.
void AllToScreen(const std::string& s, bool& activate) {
  for (size_t done = 0; done < s.size();) done += ToScreen(s.data() + done, s.size() - done, activate);
}

}  // namespace

std::string TermRzFirst(const std::string& start) {
  // ZPAD ZPAD ZDLE "B", the type "00", four bytes and the CRC in hexadecimal
  // (12 digits), CR, LF (its high bit may be set), and an XON that may follow.
  const size_t head = std::string_view(TERM_ZMODEM_START).size(), digits = 12;
  if (start.compare(0, head, TERM_ZMODEM_START) != 0 || start.size() < head + digits + 2) return start;
  for (size_t i = head; i < head + digits; i++)
    if (!std::isxdigit(static_cast<unsigned char>(start[i]))) return start;
  size_t end = head + digits;
  if (start[end] != '\r' || (start[end + 1] != '\n' && start[end + 1] != '\x8a')) return start;
  end += 2;
  if (end < start.size() && start[end] == '\x11') end++;
  return start.substr(end);
}

namespace {

// The BBS started a ZMODEM send: rz takes it in this directory.
void Download(const std::string& header) {
  termmode.downloads++;
  Say("ZMODEM download: receiving into this directory (existing files are kept)...  Alt-X leaves, Alt-H hangs up.");
  // The bytes taken from the line already go to rz first (less the start
  // header that rz's own first ZRINIT answers).
  TermTransfer(TERM_RZ, TERM_RZ_FLAGS, TermRzFirst(header), true);
  termmode.lastrz = transfer.status;
  Say(transfer.end == transferend::linegone && termmode.hungup ? "You hung up during the download." + transfer.received
                                                               : TransferReport());
  TermDrawStatus();
}

// An activation; with already the bytes that came after the prompt.
void Activate(const std::string& after = std::string()) {
  ShowPending();
  termmode.activations++;
  // What arrived with the prompt is shown before the exchange starts.
  ShowText(after.data(), after.size());
  uint8_t buf[4096];
  for (size_t k; (k = PortReceiveBlock(buf, sizeof buf)) > 0;) ShowText(reinterpret_cast<const char*>(buf), k);
  ShowPending();
  // The status line offers only what acts during the activation.
  termmode.activating = true;
  TermDrawStatus();
  struct activatingrec {
    ~activatingrec() { termmode.activating = false; }
  } activating;
  const bool ok = TermActivate();
  termmode.activating = false;
  // What failed stays on the status line, below whatever the BBS shows next.
  termmode.notice = ok || termmode.leave ? std::string() : session.failure;
  termmode.prompt.clear();
  term::AnsiWrite("");  // the screen is the BBS's again (window, cursor, colours)
  TermDrawStatus();
}

// Takes what the line has now (one block).  True when something came.  While
// the terminal's own screen is up the line is left as it is (see term/overlay.h).
bool TakeLine() {
  if (OverlayShown()) return false;
  uint8_t buf[8192];
  const size_t n = PortReceiveBlock(buf, sizeof buf);
  const char* b = reinterpret_cast<const char*>(buf);
  const std::string_view start = TERM_ZMODEM_START, waits = TERM_ZMODEM_WAITS;
  // Whether z may still become either header's start.
  auto header = [&](const std::string& z) {
    return start.compare(0, z.size(), z) == 0 || waits.compare(0, z.size(), z) == 0;
  };
  bool activate = false;
  std::string zstart;
  size_t i = 0;
  while (i < n && !activate) {
    std::string& z = termmode.zmodem;
    if (termmode.zrinittail > 0) {
      const unsigned char c = static_cast<unsigned char>(b[i]);
      termmode.zrinittail--;
      if (std::isxdigit(c) || c == '\r' || c == '\n' || c == 0x8a || c == 0x11) {
        i++;
        continue;
      }
      termmode.zrinittail = 0;  // the header ended early: the rest is text
    }
    if (z.empty() && b[i] != start[0]) {
      // Up to the next byte that may begin a ZMODEM header, all of it is text.
      const void* next = std::memchr(b + i, start[0], n - i);
      size_t end = next ? static_cast<size_t>(static_cast<const char*>(next) - b) : n;
      i += ToScreen(b + i, end - i, activate);
      continue;
    }
    // Bytes that may begin a ZMODEM header wait until they do or do not.
    z += b[i++];
    while (!z.empty() && !header(z)) {
      ToScreen(z.data(), 1, activate);
      z.erase(0, 1);
    }
    if (z == start) {
      zstart.swap(z);
      break;
    }
    if (z == waits) {
      // A BBS waiting for an upload: its header is not shown, the status
      // line tells the caller what to do.
      z.clear();
      termmode.zrinittail = TERM_ZHEADER_TAIL;
      termmode.notice = TERM_WAITS_TEXT;
      TermDrawStatus();
    }
  }
  // What the block holds past the prompt or the header's start belongs to
  // the activation or the download.
  std::string rest(b + i, n - i);
  // A few bytes like a header's start with nothing after them for a while
  // were text after all.
  if (n > 0) {
    termmode.heldsince = pc::ClockMs();
  } else if (!termmode.zmodem.empty() && pc::ClockMs() - termmode.heldsince >= TERM_HOLD_MS) {
    std::string held;
    held.swap(termmode.zmodem);
    AllToScreen(held, activate);
  }
  ShowPending();
  if (!zstart.empty()) Download(zstart + rest);
  else if (activate) Activate(rest);
  return n > 0;
}

// ---- Keys ----

void Upload(const std::string& name) {
  if (!PortCarrier()) {
    Say("Upload: there is no connection to send it on.");
    return;
  }
  if (std::string wrong = UploadCheck(name); !wrong.empty()) {
    Say(wrong);
    return;
  }
  Say("ZMODEM upload of " + name + ": start the BBS's upload if it is not waiting yet.  Alt-X leaves, Alt-H hangs up.");
  const std::string how = UploadRun(name);
  Say(transfer.end == transferend::linegone && termmode.hungup ? "You hung up during the upload of " + name + "."
                                                               : how);
  TermDrawStatus();
}

// A key for the line typed on the status line.
void AskKey(uint8_t ascii, uint8_t scan) {
  StatusAskKey(ascii, scan);
  if (!StatusAsking()) {
    const bool done = statusask.at == statusaskrec::state::done;
    const std::string name = StatusAskTake();
    TermDrawStatus();
    if (done) Upload(name);
    else Say("Upload cancelled.");
  }
  TermDrawStatus();
}

bool TakeKeys() {
  bool any = false;
  while (!termmode.leave && !termmode.activatenow && !termmode.callagain && pc::KeyPressed()) {
    any = true;
    if (!termmode.notice.empty()) {
      termmode.notice.clear();  // the caller has seen it
      TermDrawStatus();
    }
    uint8_t ascii = pc::ReadKey(), scan = 0;
    if (ascii == 0) scan = pc::ReadKey();
    const bool hot = ascii == 0 && HotKeyFind(scan) != nullptr;
    // Over the terminal's own screens the keys are theirs, and any other
    // closes them; a hot key acts from there (see the keys' actions).
    if (OverlayShown() && !hot) {
      if (overlay.kind == overlaykind::scrollback && ScrollbackKey(ascii, scan)) TermDrawStatus();
      else CloseOverlay();
      continue;
    }
    // A line typed on the status line: a hot key ends the question and acts.
    if (StatusAsking()) {
      if (!hot) {
        AskKey(ascii, scan);
        continue;
      }
      StatusAskReset();
      TermDrawStatus();
    }
    if (hot && HotKeyRun(scan, true)) continue;
    for (unsigned char c : TermKeyBytes(ascii, scan)) {
      // A UTF-8 BBS gets the PC's characters above 7Fh in UTF-8.
      if (termcall.utf8 && c >= 0x80)
        for (unsigned char u : pc::Cp437ToUtf8(c)) PortSend(u);
      else
        PortSend(c);
    }
  }
  return any;
}

// ---- The hot keys' actions ----

// The activation runs from terminal mode's pass, not inside the key's action
// (whose own hot keys would wait until it ended).
void ActivateKey() { termmode.activatenow = true; }

void AutoKey() {
  termmode.autoactivate = !termmode.autoactivate;
  TermDrawStatus();
}

// The caller's own hang-up: the terminal stays, offline.  An activation
// under way ends at once (its game saved); every other wait ends on the lost
// line by itself.
void HangUpKey() {
  if (!PortCarrier()) {
    termcall.giveup = termcall.calling;  // a call still being made is given up
    return;
  }
  termmode.hungup = true;
  session.callerhungup = true;
  if (!session.active) Say("Hanging up...");
  pc::host::LineHangUp();
  if (session.active) throw termabort{HUNGUP_TEXT};
}

// Leaving: at terminal mode's own look at the keys the session just ends;
// anywhere else what is under way is ended first (an activation with its
// game saved, a transfer), by a throw that the session takes.
void LeaveKey() {
  termmode.leave = true;
  if (hotkeys.inwait) throw termabort{LEAVE_TEXT};
}

// The end of a session the caller left: a modem is left on-hook (SetDtr(true),
// DTR being up anyway, tells whether the line is a serial device with DTR).
void Leave() {
  CloseOverlay();
  Say(CaptureStop());
  if (pc::host::hostline.carrierseen && PortCarrier() && pc::host::LineRaiseDtr()) {
    Say("Hanging up...");
    pc::host::LineHangUp();
  }
}

// The call runs from terminal mode's pass, not inside the key's action, so
// that Alt-X and Alt-H act while it waits (as during the first call).
void CallAgainKey() {
  if (!PortCarrier()) termmode.callagain = true;
}

void CallAgain() {
  if (PortCarrier()) return;
  const bool modem = pc::host::lineoptions.endpoint.rfind("tty:", 0) == 0;
  if (!modem) Say("Calling again (Alt-H gives up, Alt-X leaves)...");
  termcall.calling = true;
  termcall.giveup = false;
  std::string why = pc::host::LineCallAgain();
  termcall.calling = false;
  if (termmode.leave) return;  // Alt-X during the call
  if (!why.empty()) {
    Say(why + "  Alt-X leaves.");
    TermDrawStatus();
    return;
  }
  termmode.hungup = false;
  termmode.offline = false;
  session.callerhungup = false;
  if (Dialling()) Say("Modem line: type AT commands to dial (for example ATDT5551234 and Enter).");
  TermDrawStatus();
}

// The scrollback and the help: each key opens its screen (over the other's)
// or closes its own.
void ScrollbackHotKey() {
  if (overlay.kind == overlaykind::scrollback) {
    CloseOverlay();
    return;
  }
  ShowPending();
  OverlayClose();
  ScrollbackOpen(TERM_ROWS);
  TermDrawStatus();
}

void HelpKey() {
  if (overlay.kind == overlaykind::help) {
    CloseOverlay();
    return;
  }
  ShowPending();
  OverlayClose();
  TermHelpOpen(TERM_ROWS);
  TermDrawStatus();
}

void CaptureKey() {
  CloseOverlay();
  Say(capture.on ? CaptureStop() : CaptureStart());
  TermDrawStatus();
}

void UploadKey() {
  CloseOverlay();
  StatusAskStart("Upload which file of this directory (Enter sends, Esc cancels)? ", UPLOAD_NAMEMAX);
  TermDrawStatus();
}

// Any other hot key acts on the BBS's screen.
template <void (*act)()>
void OnScreen() {
  CloseOverlay();
  act();
}

}  // namespace

void TermHotKeysInstall() {
  HotKeysReset();
  // During an activation terminal mode's keys do nothing: not offered then.
  // In the help's order; a label puts the key on the status line.
  HotKeyAdd({TERM_KEY_ACTIVATE, HOTKEY_TERMINAL, OnScreen<ActivateKey>, "Alt-A Activate",
             "Alt-A   Activate QBX-TERM now: the game with the door",
             [] { return !termmode.activating && !termmode.hungup; }});
  HotKeyAdd({TERM_KEY_AUTO, HOTKEY_TERMINAL, OnScreen<AutoKey>, "Alt-O Auto",
             "Alt-O   Automatic activation at the door's prompt on / off", [] { return !termmode.activating; }});
  HotKeyAdd({TERM_KEY_SCROLLBACK, HOTKEY_TERMINAL, ScrollbackHotKey, "",
             "Alt-B   Scrollback: read back what scrolled off the screen"});
  HotKeyAdd({TERM_KEY_CAPTURE, HOTKEY_TERMINAL, CaptureKey, "",
             "Alt-C   Capture on / off: what the BBS sends, to capture-*.ans"});
  HotKeyAdd({TERM_KEY_UPLOAD, HOTKEY_TERMINAL, UploadKey, "", "Alt-U   Upload a file of this directory by ZMODEM"});
  HotKeyAdd({TERM_KEY_HANGUP, HOTKEY_ANYWHERE, OnScreen<HangUpKey>, "Alt-H Hang up",
             "Alt-H   Hang up (you stay in QBX-TERM, offline)", [] { return termmode.activating; }});
  HotKeyAdd({TERM_KEY_CALLAGAIN, HOTKEY_TERMINAL, OnScreen<CallAgainKey>, "Alt-R Call again",
             "Alt-R   Call the same BBS again", [] { return termmode.hungup && !PortCarrier(); }});
  HotKeyAdd({TERM_KEY_LEAVE, HOTKEY_ANYWHERE, OnScreen<LeaveKey>, "Alt-X Leave",
             "Alt-X   Leave QBX-TERM (a modem is hung up first)"});
  HotKeyAdd({TERM_KEY_HELP, HOTKEY_TERMINAL, HelpKey, "Alt-Z Help", "Alt-Z   This help",
             [] { return !termmode.activating; }});
}

const pc::host::hostprogram& TermProgram() {
  static const pc::host::hostprogram term = [] {
    std::string keys =
        "NAME calls that BBS of syncterm.lst, SyncTERM's BBS list, in the current directory (or\n"
        "give --line); --list shows the list to pick from.  The current directory holds the\n"
        "terminal's files: the graphics driver file and sprites, the cached maze and mini-maps per\n"
        "BBS, downloads, captures, syncterm.lst and the SSH host keys (known_hosts).  Hot keys:\n";
    TermHotKeysInstall();
    for (const hotkeyrec& k : hotkeys.keys) keys += "  " + k.help + "\n";
    return pc::host::hostprogram{
        "qbxterm", "[NAME]", keys, true,
        {{"--maze-cache", "", "answer \"has maze\" for a BBS whose maze is on file (for slow lines)",
          [](const std::string&) {
            session.mazecache = true;
            return std::string();
          }},
         {"--utf8", "", "the BBS sends UTF-8: shown in the PC's characters, keys sent in UTF-8",
          [](const std::string&) {
            termcall.utf8 = true;
            return std::string();
          }},
         {"--list", "", "show the BBS list (syncterm.lst) and call the BBS picked",
          [](const std::string&) {
            termcall.list = true;
            return std::string();
          }},
         {"--framing", "text|part",
          "the game's blocks in printable characters (text, the default: for a BBS that\n"
          "                       passes only text) or as raw bytes (part: for a door without the text framing)",
          [](const std::string& v) {
            if (v != "text" && v != "part") return std::string("--framing takes text or part");
            session.textframing = v == "text";
            return std::string();
          }},
         {"--max-download", "BYTES", "stop a download whose file passes BYTES (default 268435456, 256 MiB)",
          [](const std::string& v) { return TransferSetMax(v); }},
         {"--capture-limit", "BYTES",
          "a capture (Alt-C) ends when its file reaches BYTES (default " + std::to_string(CAPTURE_LIMIT_DEFAULT) + ")",
          [](const std::string& v) {
            return pc::host::ByteCountValue("--capture-limit", v, 1, UINT64_C(1) << 40, capture.limit);
          }}}};
  }();
  return term;
}

void TermLineSetup() {
  pc::host::lineoptions.telnet.client = true;
  // A UTF-8 caller says so by the terminal type: ENiGMA sends UTF-8 to an
  // "xterm" (Synchronet finds UTF-8 by a cursor report, which the decoded
  // screen answers as a UTF-8 terminal does).
  pc::host::lineoptions.telnet.ttype = termcall.utf8 ? "xterm" : "ANSI";
  pc::host::lineoptions.telnet.cols = pc::CRT_COLS;
  pc::host::lineoptions.telnet.rows = TERM_ROWS;
  pc::host::lineoptions.carrierafterup = true;
  pc::host::lineoptions.keepinputonloss = true;
  // The terminal's own SIGHUP (its window or tty gone), SIGTERM and SIGINT
  // end it in every state: a request of their own, apart from the BBS
  // dropping the line (which leaves the terminal offline after Alt-H).
  pc::stopsignals.hangup = pc::STOP_TERMINATE;
  pc::stopsignals.interrupt = true;
  TermCallSetup();
}

void TermModeReset() {
  termmode = termmoderec{};
  shown.clear();
  ScrollbackReset();
  OverlayReset();
  StatusAskReset();
  UploadReset();
  TermHotKeysInstall();
}

std::string TermKeyBytes(uint8_t ascii, uint8_t scan) {
  if (ascii != 0) return std::string(1, static_cast<char>(ascii));
  switch (scan) {
    case 72: return "\x1b[A";  // Up
    case 80: return "\x1b[B";  // Down
    case 77: return "\x1b[C";  // Right
    case 75: return "\x1b[D";  // Left
    case 71: return "\x1b[H";  // Home
    case 79: return "\x1b[K";  // End
    case 73: return "\x1b[V";  // PgUp
    case 81: return "\x1b[U";  // PgDn
    case 82: return "\x1b[@";  // Ins
    case 83: return "\x7f";    // Del
    default: return std::string();
  }
}

void TermDrawStatus() {
  std::string s;
  if (overlay.kind == overlaykind::scrollback) {
    s = ScrollbackStatus();
  } else if (overlay.kind == overlaykind::help) {
    s = TermHelpStatus();
  } else if (StatusAsking()) {
    s = StatusAskLine(pc::CRT_COLS);
  } else {
    // The most used keys (the help has them all), then what is on.
    for (const hotkeyrec& k : hotkeys.keys) {
      if (k.label.empty() || (k.shown && !k.shown())) continue;
      s += " " + k.label;
      if (k.scan == TERM_KEY_AUTO) s += termmode.autoactivate ? " ON " : " OFF";
      s += " \xb3";
    }
    if (capture.on) s += " Capture on \xb3";
    s += " ";
    s += termmode.activating ? "QBX-TERM game" : !PortCarrier() ? "offline" : Dialling() ? "ATDT to dial" : "online";
    // What failed in the last activation, until the caller pressed a key.
    if (!termmode.notice.empty() && !termmode.activating) s = " QBX-TERM: " + termmode.notice;
  }
  s.resize(pc::CRT_COLS, ' ');
  termmode.status = s;
  if (pc::crt.rows < TERM_STATUSROW) return;
  const uint8_t attr = termmode.notice.empty() || termmode.activating ? 0x70 : 0x4F;
  for (int x = 1; x <= pc::CRT_COLS; x++)
    pc::crt.cells[(TERM_STATUSROW - 1) * pc::CRT_COLS + x - 1] = pc::crtcell{static_cast<uint8_t>(s[x - 1]), attr};
  pc::CrtChanged();
}

bool TermPass(int waitms) {
  // A hang-up behind the terminal's own screen: what the BBS sent last is
  // shown (offline, the screens may be opened again).
  if (OverlayShown() && !PortCarrier() && (PortReady() || !termmode.offline)) CloseOverlay();
  bool line = TakeLine();
  if (!PortCarrier() && !PortReady()) {
    std::string rest;
    rest.swap(termmode.zmodem);
    bool activate = false;  // too late for one
    AllToScreen(rest, activate);
    if (!termmode.hungup) {
      Say(HANGUP_TEXT);  // the same words as a hang-up during an activation
      Say(CaptureStop());
      TermDrawStatus();
      return false;
    }
    // The caller hung up: the terminal stays, offline, until Alt-R or Alt-X.
    if (!termmode.offline) {
      termmode.offline = true;
      Say(OFFLINE_TEXT);
      Say(CaptureStop());
      TermDrawStatus();
    }
  }
  bool keys = TakeKeys();
  if (termmode.activatenow) {
    termmode.activatenow = false;
    if (PortCarrier() && !termmode.leave) Activate();
  }
  if (termmode.callagain) {
    termmode.callagain = false;
    if (!termmode.leave) CallAgain();
  }
  if (termmode.leave) {
    Leave();
    return false;
  }
  if (!line && !keys) {
    if (!Dialling() && termmode.status.find("ATDT") != std::string::npos) TermDrawStatus();
    // Bytes held back as a possible ZMODEM start are shown once their time is up.
    int64_t wait = waitms;
    if (!termmode.zmodem.empty())
      wait = std::clamp<int64_t>(termmode.heldsince + TERM_HOLD_MS - pc::ClockMs(), 1, wait);
    pc::IdleWait(static_cast<int>(wait));
  }
  return true;
}

std::string TermLastWords(bool linegone) {
  if (pc::StopRequested(pc::STOP_TERMINATE)) return TERMINATE_TEXT;
  if (linegone && !termmode.hungup) return HANGUP_TEXT;
  return std::string();
}

void TermSessionOpen() {
  TermModeReset();
  pc::StopSetHandler(TermStop);
  UseFossil();
  PortOpen(1);
  term::AnsiReset(TERM_ROWS);
  pc::crt.scrolledoff = ScrollbackKeep;
  TermDrawStatus();
  if (Dialling()) Say("Modem line: type AT commands to dial (for example ATDT5551234 and Enter).");
}

int TermSession() {
  TermSessionOpen();
  HotKeysWatch(true);
  struct unwatch {
    ~unwatch() { HotKeysWatch(false); }
  } unwatch;
  for (;;) {
    try {
      if (!TermPass(TERM_IDLE_MS)) break;
    } catch (const termabort&) {
      // Alt-X in the middle of something (a send the BBS does not take, a
      // transfer): what was under way has ended.
      if (!termmode.leave) throw;
      Leave();
      break;
    }
  }
  return 0;
}

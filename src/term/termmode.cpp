#include "term/termmode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "comm/portswitch.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/host/line.h"
#include "pc/host/lineexec.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "term/ansi.h"
#include "term/capture.h"
#include "term/overlay.h"
#include "term/scrollback.h"
#include "term/session.h"
#include "term/statusask.h"
#include "term/termhelp.h"
#include "term/upload.h"

termmoderec termmode;

namespace {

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

// A message of the terminal's own, on the BBS's part of the screen (none for "").
void Say(const std::string& text) {
  ShowPending();
  if (text.empty()) return;
  term::AnsiWrite("\r\n" + text + "\r\n");
}

// The terminal's own screens (scrollback, help) give the BBS's screen back.
void CloseOverlay() {
  if (!OverlayShown()) return;
  OverlayClose();
  TermDrawStatus();
}

// A byte for the screen: also watched for the door's activation prompt.
// True when the prompt has just been completed.
bool ToScreen(char c) {
  shown += c;
  std::string& p = termmode.prompt;
  const size_t n = std::strlen(TERM_PROMPT);
  p += c;
  if (p.size() > n) p.erase(0, p.size() - n);
  if (p == TERM_PROMPT) {
    p.clear();
    return true;
  }
  return false;
}

std::map<std::string, uintmax_t> FilesHere() {
  std::map<std::string, uintmax_t> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    std::error_code ec2;
    if (e.is_regular_file(ec2)) files[e.path().filename().string()] = e.file_size(ec2);
  }
  return files;
}

// The BBS started a ZMODEM send: rz takes it in this directory.
void Download(const std::string& header) {
  termmode.downloads++;
  Say("ZMODEM download: receiving into this directory (existing files are kept)...");
  std::map<std::string, uintmax_t> before = FilesHere();
  int errfd = open("/dev/null", O_WRONLY | O_CLOEXEC);  // rz's reports never reach the screen
  // The header's bytes, taken from the line already, go to rz first.
  std::string first = header;
  auto taken = [&first](uint8_t* buf, size_t n) -> size_t {
    size_t k = std::min(n, first.size());
    std::memcpy(buf, first.data(), k);
    first.erase(0, k);
    return k;
  };
  termmode.lastrz = pc::host::RunProgramOnBridge(TERM_RZ, TERM_RZ_FLAGS, pc::host::HostLineBridge(), errfd, taken);
  if (errfd >= 0) close(errfd);
  std::string got;
  for (const auto& [name, size] : FilesHere()) {
    auto old = before.find(name);
    if (old == before.end() || old->second != size) got += " " + name + " (" + std::to_string(size) + " bytes)";
  }
  if (termmode.lastrz == 0)
    Say("Download complete." + (got.empty() ? std::string(" No new file.") : " Received:" + got));
  else if (termmode.lastrz < 0 && !PortCarrier())
    Say("The BBS hung up during the download." + (got.empty() ? std::string() : " Received:" + got));
  else if (termmode.lastrz == 127)
    Say("Download failed: rz (lrzsz) is not installed.  Install the package lrzsz.");
  else
    Say("Download failed (rz ended with " + std::to_string(termmode.lastrz) + ")." +
        (got.empty() ? std::string() : " Received:" + got));
  TermDrawStatus();
}

void Activate() {
  ShowPending();
  termmode.activations++;
  // What arrived with the prompt is shown before the exchange starts.
  while (PortReady()) {
    uint8_t b = 0;
    PortReceive(b);
    shown += static_cast<char>(b);
  }
  ShowPending();
  TermActivate();
  termmode.prompt.clear();
  term::AnsiWrite("");  // the screen is the BBS's again (window, cursor, colours)
  TermDrawStatus();
}

// Takes what the line has now (bounded).  True when something came.  While
// the terminal's own screen is up the line is left as it is (see term/overlay.h).
bool TakeLine() {
  if (OverlayShown()) return false;
  bool any = false;
  bool activate = false;
  std::string zstart;
  for (int i = 0; i < 8192 && PortReady(); i++) {
    uint8_t b = 0;
    PortReceive(b);
    any = true;
    // Bytes that may begin a ZMODEM header wait until they do or do not.
    std::string& z = termmode.zmodem;
    z += static_cast<char>(b);
    const std::string start = TERM_ZMODEM_START;
    while (!z.empty() && start.compare(0, z.size(), z) != 0) {
      if (ToScreen(z[0]) && termmode.autoactivate) activate = true;
      z.erase(0, 1);
    }
    if (z == start) {
      zstart.swap(z);
      break;
    }
    if (activate) break;
  }
  // A few bytes like a header's start with nothing after them for a while
  // were text after all.
  if (any) {
    termmode.heldsince = pc::ClockMs();
  } else if (!termmode.zmodem.empty() && pc::ClockMs() - termmode.heldsince >= TERM_HOLD_MS) {
    for (char c : termmode.zmodem)
      if (ToScreen(c) && termmode.autoactivate) activate = true;
    termmode.zmodem.clear();
  }
  ShowPending();
  if (!zstart.empty()) Download(zstart);
  else if (activate) Activate();
  return any;
}

// ---- Keys ----

bool HotKey(uint8_t ascii, uint8_t scan) {
  if (ascii != 0) return false;
  for (const hotkeyhelp& k : TermHotKeys())
    if (k.scan == scan) return true;
  return false;
}

void Upload(const std::string& name) {
  if (!PortCarrier()) {
    Say("Upload: there is no connection to send it on.");
    return;
  }
  if (std::string wrong = UploadCheck(name); !wrong.empty()) {
    Say(wrong);
    return;
  }
  Say("ZMODEM upload of " + name + ": start the BBS's upload if it is not waiting yet (Alt-X or Alt-H end it)...");
  Say(UploadRun(name));
}

bool TakeKeys() {
  bool any = false;
  while (!termmode.leave && pc::KeyPressed()) {
    any = true;
    uint8_t ascii = pc::ReadKey(), scan = 0;
    if (ascii == 0) scan = pc::ReadKey();
    // Over the terminal's own screens the keys are theirs; a hot key closes
    // them and then acts (Alt-B and Alt-Z only close their own).
    if (OverlayShown()) {
      const overlaykind was = overlay.kind;
      if (!HotKey(ascii, scan) && was == overlaykind::scrollback && ScrollbackKey(ascii, scan)) {
        TermDrawStatus();
        continue;
      }
      CloseOverlay();
      if (!HotKey(ascii, scan) || (was == overlaykind::scrollback && scan == TERM_KEY_SCROLLBACK) ||
          (was == overlaykind::help && scan == TERM_KEY_HELP))
        continue;
    }
    if (StatusAsking() && !HotKey(ascii, scan)) {
      StatusAskKey(ascii, scan);
      if (!StatusAsking()) {
        const bool done = statusask.at == statusaskrec::state::done;
        const std::string name = StatusAskTake();
        TermDrawStatus();
        if (done) Upload(name);
        else Say("Upload cancelled.");
      }
      TermDrawStatus();
      continue;
    }
    if (StatusAsking()) StatusAskReset();  // a hot key ends the question
    if (ascii == 0 && scan == TERM_KEY_SCROLLBACK) {
      ShowPending();
      ScrollbackOpen(TERM_ROWS);
      TermDrawStatus();
    } else if (ascii == 0 && scan == TERM_KEY_HELP) {
      ShowPending();
      TermHelpOpen(TERM_ROWS);
      TermDrawStatus();
    } else if (ascii == 0 && scan == TERM_KEY_CAPTURE) {
      Say(capture.on ? CaptureStop() : CaptureStart());
      TermDrawStatus();
    } else if (ascii == 0 && scan == TERM_KEY_UPLOAD) {
      StatusAskStart("Upload which file of this directory (Enter sends, Esc cancels)? ", UPLOAD_NAMEMAX);
      TermDrawStatus();
    } else if (ascii == 0 && scan == TERM_KEY_ACTIVATE) {
      Activate();
    } else if (ascii == 0 && scan == TERM_KEY_AUTO) {
      termmode.autoactivate = !termmode.autoactivate;
      TermDrawStatus();
    } else if (ascii == 0 && scan == TERM_KEY_HANGUP) {
      Say("Hanging up...");
      pc::host::LineHangUp();
    } else if (ascii == 0 && scan == TERM_KEY_LEAVE) {
      termmode.leave = true;
    } else {
      for (unsigned char c : TermKeyBytes(ascii, scan)) PortSend(c);
    }
  }
  return any;
}

bool Dialling() { return pc::host::lineoptions.carrierafterup && !pc::host::hostline.carrierseen; }

}  // namespace

const pc::host::hostprogram& TermProgram() {
  static const pc::host::hostprogram term = [] {
    std::string keys =
        "The current directory holds the terminal's files: the graphics driver file and sprites,\n"
        "the cached maze and mini-maps per BBS, downloads and captures.  Hot keys:\n";
    for (const hotkeyhelp& k : TermHotKeys()) keys += "  " + std::string(k.key) + "  " + k.does + "\n";
    return pc::host::hostprogram{
        "qbxterm", "", keys, false,
        {{"--maze-cache", "", "answer \"has maze\" for a BBS whose maze is on file (for slow lines)",
          [](const std::string&) {
            session.mazecache = true;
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
  pc::host::lineoptions.telnet.ttype = "ANSI";
  pc::host::lineoptions.telnet.cols = pc::CRT_COLS;
  pc::host::lineoptions.telnet.rows = TERM_ROWS;
  pc::host::lineoptions.carrierafterup = true;
  pc::host::lineoptions.keepinputonloss = true;
}

void TermModeReset() {
  termmode = termmoderec{};
  shown.clear();
  ScrollbackReset();
  OverlayReset();
  StatusAskReset();
  UploadReset();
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
    for (const hotkeyhelp& k : TermHotKeys()) {
      if (!*k.label) continue;
      s += " " + std::string(k.key) + " " + k.label;
      if (k.scan == TERM_KEY_AUTO) s += termmode.autoactivate ? " ON " : " OFF";
      s += " \xb3";
    }
    if (capture.on) s += " Capture on \xb3";
    s += " ";
    s += !PortCarrier() ? "offline" : Dialling() ? "ATDT to dial" : "online";
  }
  s.resize(pc::CRT_COLS, ' ');
  termmode.status = s;
  if (pc::crt.rows < TERM_STATUSROW) return;
  for (int x = 1; x <= pc::CRT_COLS; x++)
    pc::crt.cells[(TERM_STATUSROW - 1) * pc::CRT_COLS + x - 1] = pc::crtcell{static_cast<uint8_t>(s[x - 1]), 0x70};
  pc::CrtChanged();
}

bool TermPass(int waitms) {
  // A hang-up behind the terminal's own screen: what the BBS sent last is shown.
  if (OverlayShown() && !PortCarrier()) CloseOverlay();
  bool line = TakeLine();
  if (!PortCarrier() && !PortReady()) {
    std::string rest;
    rest.swap(termmode.zmodem);
    for (char c : rest) ToScreen(c);
    Say(HANGUP_TEXT);  // the same words as a hang-up during an activation
    Say(CaptureStop());
    TermDrawStatus();
    return false;
  }
  bool keys = TakeKeys();
  if (termmode.leave) {
    CloseOverlay();
    Say(CaptureStop());
    // A modem is left on-hook when the caller leaves (SetDtr(true), DTR being
    // up anyway, tells whether the line is a serial device with DTR).
    if (pc::host::hostline.carrierseen && PortCarrier() && pc::host::hostline.ep &&
        pc::host::hostline.ep->SetDtr(true)) {
      Say("Hanging up...");  // a modem is left on-hook when the caller leaves
      pc::host::LineHangUp();
    }
    return false;
  }
  if (!line && !keys) {
    if (!Dialling() && termmode.status.find("ATDT") != std::string::npos) TermDrawStatus();
    pc::IdleWait(waitms);
  }
  return true;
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
  while (TermPass(250)) {
  }
  return 0;
}

#include "term/termcall.h"

#include <algorithm>

#include "pc/callwait.h"
#include "pc/crt.h"
#include "pc/line.h"
#include "pc/remoteline.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "pc/uart.h"
#include "term/hotkeys.h"
#include "term/session.h"
#include "term/statusask.h"
#include "term/termmode.h"

termcallrec termcall;

namespace {

constexpr uint8_t KEY_ENTER = 13, KEY_ESC = 27, KEY_BS = 8;  // the menu's keys
constexpr size_t ANSWER_MAX = 128;
constexpr int IDLE_MS = 1000;

// The hot keys that act anywhere run in every wait of a call (the
// terminal's one dispatch); Alt-X leaves, Alt-H gives the call up.
bool GivenUp() {
  try {
    HotKeysDispatch();
  } catch (const termabort&) {
    // Leaving in the middle of a call: the call ends as given up.
  }
  // A request of the system to end the terminal gives the call up too; the
  // request is answered once the call's code is left (TermCallOpen).
  return termmode.leave || termcall.giveup || pc::StopPending() == pc::STOP_TERMINATE;
}

bool CallWaitPass() { return !GivenUp(); }

void SayLine(const std::string& text) { pc::CrtWriteLn(text); }

void StatusText(const std::string& text) {
  std::string s = text;
  // Pads or cuts to the full width, so the loop can index every column and old text is
  // overwritten.
  s.resize(pc::CRT_COLS, ' ');
  if (pc::crt.rows < TERM_STATUSROW) return;
  for (int x = 1; x <= pc::CRT_COLS; x++)
    pc::CrtPutCell(x, TERM_STATUSROW, pc::crtcell{static_cast<uint8_t>(s[x - 1]), 0x70});
}

// One key: ascii, and the scan code when ascii is 0.  False when a hot key
// ended the wait (or one reached the key queue where the dispatch does not
// run: inside another hot key's action, as when Alt-R calls again).
bool NextKey(uint8_t& ascii, uint8_t& scan) {
  for (;;) {
    if (GivenUp()) return false;
    if (pc::KeyPressed()) break;
    pc::IdleWait(IDLE_MS);
  }
  ascii = pc::ReadKey();
  // An extended key comes as 0 and then its scan code. Both are read here, or the second would
  // pass for a typed character.
  scan = ascii == 0 ? pc::ReadKey() : 0;
  return !(ascii == 0 && (scan == TERM_KEY_LEAVE || scan == TERM_KEY_HANGUP));
}

}  // namespace

void TermCallUse(const bbsentryrec& e, pc::host::hostopts& opts) {
  opts.line = e.line;
  opts.telnet = e.telnet;
  // An entry can turn UTF-8 on but not off, so --utf8 holds whatever the entry says.
  termcall.utf8 = termcall.utf8 || e.utf8;
  termcall.called = e.name;
  pc::host::remoteline.password = e.password;
  pc::host::remoteline.sendpassword = e.sendpassword;
}

std::string TermCallPick(const std::string& name, pc::host::hostopts& opts) {
  const bbsentryrec* e = BbsListFind(termcall.entries, name);
  if (!e) {
    std::string s = "there is no BBS \"" + name + "\" in " + BBSLIST_FILE;
    std::vector<std::string> near = BbsListClosest(termcall.entries, name);
    if (near.empty()) return s + ", which lists none";
    s += "; the closest: ";
    for (size_t i = 0; i < near.size(); i++) s += (i ? ", \"" : "\"") + near[i] + "\"";
    return s + " (qbxterm --list shows them all)";
  }
  // An entry without a line cannot be called; its description serves as the message and opts stays
  // untouched.
  if (e->line.empty()) return "\"" + e->name + "\" " + BbsListDescribe(*e);
  TermCallUse(*e, opts);
  return std::string();
}

int TermListMenu() {
  const std::vector<bbsentryrec>& list = termcall.entries;
  pc::CrtWriteLn("");
  pc::CrtWriteLn(std::string(" QBX-TERM: the BBSes of ") + BBSLIST_FILE);
  pc::CrtWriteLn("");
  if (list.empty()) pc::CrtWriteLn(std::string("   ") + BBSLIST_FILE + " lists no BBS.");
  for (size_t i = 0; i < list.size(); i++) {
    std::string name = list[i].name;
    name.resize(std::max<size_t>(name.size(), 28), ' ');
    std::string num = std::to_string(i + 1);
    // Right-aligns the number to end in column 5: 7 gets four blanks before it, 12 gets three.
    pc::CrtWriteLn(std::string(5 - std::min<size_t>(4, num.size()), ' ') + num + "  " + name + " " +
                   BbsListDescribe(list[i]));
  }
  for (;;) {
    pc::CrtWriteLn("");
    pc::CrtWrite(" Call which BBS?  Its number and Enter (Esc leaves): ");
    std::string typed;
    for (;;) {
      uint8_t a = 0, s = 0;
      if (!NextKey(a, s) || a == KEY_ESC) {
        pc::CrtWriteLn("");
        return -1;
      }
      if (a == KEY_ENTER) break;
      if (a == KEY_BS && !typed.empty()) {
        typed.pop_back();
        // Steps back, blanks the digit and steps back again.
        pc::CrtWrite("\b \b");
      } else if (a >= '0' && a <= '9' && typed.size() < 4) {
        typed += static_cast<char>(a);
        pc::CrtWriteChar(a);
      }
    }
    pc::CrtWriteLn("");
    // At most four digits were accepted, so stoul cannot fail or overflow. An empty entry becomes
    // 0, which the range check refuses.
    const size_t n = typed.empty() ? 0 : std::stoul(typed);
    if (n < 1 || n > list.size()) {
      pc::CrtWriteLn(" There is no BBS number " + (typed.empty() ? std::string("0") : typed) + ".");
      continue;
    }
    if (list[n - 1].line.empty()) {
      pc::CrtWriteLn(" " + list[n - 1].name + ": " + BbsListDescribe(list[n - 1]));
      continue;
    }
    return static_cast<int>(n - 1);
  }
}

void TermCallSetup() {
  pc::host::RemoteLinesAdd();
  // Every call waits one way (pc/callwait.h): tcp:, ssh: and rlogin: alike.
  pc::callwait.waitpass = CallWaitPass;
  pc::host::remotelinerec& r = pc::host::remoteline;
  r.ask = TermAsk;
  r.askkey = TermAskKey;
  r.say = SayLine;
  r.ttype = termcall.utf8 ? "xterm" : "ansi";
  r.cols = pc::CRT_COLS;
  r.rows = TERM_ROWS;
}

bool TermAsk(const std::string& question, bool secret, std::string& answer) {
  answer.clear();
  pc::CrtLogLine(question);
  std::vector<pc::crtcell> saved;
  // On a console too short for a status row nothing is saved, and so nothing is put back below.
  for (int x = 1; x <= pc::CRT_COLS && pc::crt.rows >= TERM_STATUSROW; x++) saved.push_back(pc::CrtCell(x, TERM_STATUSROW));
  // The line is typed as every question of the status line is (statusask.h).
  StatusAskStart(question, ANSWER_MAX, secret);
  while (StatusAsking()) {
    StatusText(StatusAskLine(pc::CRT_COLS));
    uint8_t a = 0, s = 0;
    if (!NextKey(a, s)) {
      StatusAskReset();
      break;
    }
    StatusAskKey(a, s);
  }
  // Read before StatusAskTake, which resets the state.
  const bool ok = statusask.at == statusaskrec::state::done;
  answer = StatusAskTake();
  for (size_t x = 0; x < saved.size(); x++) pc::CrtPutCell(static_cast<int>(x) + 1, TERM_STATUSROW, saved[x]);
  if (!ok) pc::host::WipeSecret(answer);
  return ok;
}

bool TermAskKey(const std::string& question, const std::string& keys, char& key) {
  key = 0;
  pc::CrtLogLine(question);
  std::vector<pc::crtcell> saved;
  for (int x = 1; x <= pc::CRT_COLS && pc::crt.rows >= TERM_STATUSROW; x++) saved.push_back(pc::CrtCell(x, TERM_STATUSROW));
  StatusText(" " + question);
  for (;;) {
    uint8_t a = 0, s = 0;
    if (!NextKey(a, s) || a == KEY_ESC) break;
    const char lower = static_cast<char>(a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a);
    if (a != 0 && keys.find(lower) != std::string::npos) {
      key = lower;
      break;
    }
  }
  for (size_t x = 0; x < saved.size(); x++) pc::CrtPutCell(static_cast<int>(x) + 1, TERM_STATUSROW, saved[x]);
  return key != 0;
}

bool TermCallDeferred(const std::string& line) {
  if (line.rfind("tcp:", 0) == 0) return true;
  // The terminal's own kinds (ssh: and rlogin: on Linux, the web page's ws:// and wss://).
  for (const pc::host::endpointkindrec& k : pc::host::lineoptions.kinds)
    if (line.rfind(k.prefix, 0) == 0) return true;
  return false;
}

std::string TermCallOpen(const std::string& line, bool telnet) {
  std::string where = line;
  if (!termcall.called.empty()) where = termcall.called;
  pc::CrtWriteLn("Calling " + where + " (Alt-H gives up, Alt-X leaves)...");
  termcall.calling = true;
  termcall.giveup = false;
  std::string err = pc::SerialLineStart(line, telnet);
  termcall.calling = false;
  pc::host::WipeSecret(pc::host::remoteline.password);
  pc::StopCheck();
  if (!err.empty()) pc::CrtWriteLn("The call failed: " + err + ".");
  return err;
}

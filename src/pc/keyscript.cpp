/*
 * Turns script text into a list of steps and then plays the steps one by one as console input.
 * KeyScriptLoad parses the text, keeps the steps in the global record and registers an idle poller
 * and timer, so that waiting for input is what drives KeyScriptPump. The pump stops at a step that
 * has to wait and resumes there on a later call. KeyScriptSaw gets the program's output and counts
 * the awaited texts it finds; the pump compares that count with the number it has gone past.
 * KeyScriptReset undoes the registrations and keeps the hooks.
 */
#include "pc/keyscript.h"

#include <cctype>
#include <cstdlib>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/idle.h"

namespace pc {

keyscriptrec keyscript;

namespace {

// Names are stored in lower case because the lookup compares them with a lowered word. One of
// ascii and scan is 0: a key without a character has only its scan code.
struct namedkey {
  const char* name;
  uint8_t ascii, scan;
};

constexpr namedkey kNamed[] = {
    {"enter", 13, 0}, {"esc", 27, 0},   {"tab", 9, 0},     {"bs", 8, 0},     {"up", 0, 72},
    {"down", 0, 80},  {"left", 0, 75},  {"right", 0, 77},  {"home", 0, 71},  {"end", 0, 79},
    {"pgup", 0, 73},  {"pgdn", 0, 81},  {"ins", 0, 82},    {"del", 0, 83},
};

// Scan codes of the letter keys A to Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Splits at spaces only; runs of spaces give no empty words, so a blank string gives an empty
// list.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') i++;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') j++;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

// Takes an optional sign and then digits only, and leaves out untouched on failure. The limit of
// 12 characters bounds what strtol is given before the range is checked.
bool ParseInt(const std::string& s, long lo, long hi, int& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) i++;
  if (i == s.size() || s.size() > 12) return false;
  for (size_t k = i; k < s.size(); k++)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  long v = std::strtol(s.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// One <...> token's inside to a step.  Returns an empty string or what is wrong.
std::string ParseToken(const std::string& inside, keystep& st) {
  std::vector<std::string> w = Words(inside);
  if (w.empty()) return "empty <>";
  std::string name = Lower(w[0]);
  auto noargs = [&]() -> std::string {
    return w.size() == 1 ? std::string() : "<" + w[0] + "> takes no arguments";
  };
  for (const namedkey& k : kNamed) {
    if (name == k.name) {
      st.kind = keystepkind::key;
      st.ascii = k.ascii;
      st.scan = k.scan;
      return noargs();
    }
  }
  // F1 to F10 have the scan codes 59 to 68, so <F3> gives 58 + 3 = 61. The digit test on the
  // second character turns away "f+5", which ParseInt alone would accept.
  if (name.size() >= 2 && name[0] == 'f' && name.size() <= 3) {
    int n = 0;
    if (ParseInt(name.substr(1), 1, 10, n) && std::isdigit(static_cast<unsigned char>(name[1]))) {
      st.kind = keystepkind::key;
      st.ascii = 0;
      st.scan = static_cast<uint8_t>(58 + n);
      return noargs();
    }
  }
  if (name.size() == 5 && (name.compare(0, 4, "alt-") == 0) && std::isalpha(static_cast<unsigned char>(name[4]))) {
    st.kind = keystepkind::key;
    st.ascii = 0;
    // The name is already in lower case, so the index runs from 0 to 25: "alt-c" takes entry 2,
    // scan code 46.
    st.scan = kLetterScan[name[4] - 'a'];
    return noargs();
  }
  if (name.size() == 6 && (name.compare(0, 5, "ctrl-") == 0) && std::isalpha(static_cast<unsigned char>(name[5]))) {
    st.kind = keystepkind::key;
    // Control characters count from 1: "ctrl-c" gives 3 and "ctrl-z" gives 26.
    st.ascii = static_cast<uint8_t>(name[5] - 'a' + 1);
    st.scan = 0;
    return noargs();
  }
  if (name == "wait") {
    st.kind = keystepkind::wait;
    // The word count is tested first, so w[1] exists when it is read. The sign tests refuse "+5"
    // and "-0", which pass the range check.
    if (w.size() != 2 || !ParseInt(w[1], 0, 86400000, st.a) || w[1][0] == '-' || w[1][0] == '+')
      return "<wait MS> needs a number of milliseconds (0 to 86400000)";
    return std::string();
  }
  if (name == "until") {
    st.kind = keystepkind::until;
    // The text is cut from the raw inside, not from the words, so its case, inner spaces and
    // trailing spaces count: "<until Name: >" waits for "Name: " with the space. It is never empty
    // here, which KeyScriptSaw relies on.
    size_t at = inside.find_first_not_of(' ');
    at = inside.find(' ', at);
    size_t b = at == std::string::npos ? std::string::npos : inside.find_first_not_of(' ', at);
    if (b == std::string::npos) return "<until TEXT> needs the text to wait for";
    // The console shows CP437: the text is taken as the typed characters are.
    const std::string text = inside.substr(b);
    for (size_t i = 0; i < text.size();) {
      uint8_t c = static_cast<uint8_t>(text[i]);
      if (c < 0x80) {
        st.file += static_cast<char>(c);
        i++;
        continue;
      }
      uint32_t cp = 0;
      int n = DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i, cp);
      if (n <= 0) return "bytes that are not UTF-8 in <until TEXT>";
      int code = UnicodeToCp437(cp);
      if (code < 0) return "a character the PC character set does not have in <until TEXT>";
      st.file += static_cast<char>(code);
      i += static_cast<size_t>(n);
    }
    return std::string();
  }
  if (name == "mouse") {
    st.kind = keystepkind::mouse;
    if (w.size() != 3 || !ParseInt(w[1], -32768, 32767, st.a) || !ParseInt(w[2], -32768, 32767, st.b))
      return "<mouse DX DY> needs two whole numbers (-32768 to 32767)";
    return std::string();
  }
  if (name == "click") {
    st.kind = keystepkind::click;
    return noargs();
  }
  if (name == "close") {
    st.kind = keystepkind::close;
    return noargs();
  }
  if (name == "snap") {
    st.kind = keystepkind::snap;
    size_t at = inside.find_first_not_of(' ');
    at = inside.find(' ', at);
    // Cut from the raw inside so that a file name may contain spaces; only those around it are
    // trimmed.
    std::string file = at == std::string::npos ? std::string() : inside.substr(at);
    size_t b = file.find_first_not_of(' '), e = file.find_last_not_of(' ');
    if (b == std::string::npos) return "<snap FILE> needs a file name";
    st.file = file.substr(b, e - b + 1);
    return std::string();
  }
  return "unknown key <" + inside + ">";
}

}  // namespace

std::string KeyScriptParse(const std::string& text, std::vector<keystep>& out) {
  out.clear();
  // Drop the whitespace that is not a space, remembering each byte's line.
  std::string s;
  // Runs parallel to s, one entry for each byte kept: "ab", a line break and "c" give 1, 1, 2.
  // Since line breaks and tabs are dropped before tokens are read, a token may run over two lines,
  // but a tab does not separate a name from its argument.
  std::vector<int> lines;
  int line = 1;
  for (char ch : text) {
    if (ch == '\n') {
      line++;
      continue;
    }
    if (ch == '\r' || ch == '\t' || ch == '\v' || ch == '\f') continue;
    s += ch;
    lines.push_back(line);
  }
  // Empties out as well, so a failed parse leaves no partial list.
  auto err = [&](size_t at, const std::string& what) {
    out.clear();
    return "line " + std::to_string(at < lines.size() ? lines[at] : line) + ": " + what;
  };
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    keystep st;
    st.line = lines[i];
    if (c == '<') {
      // Tested before a token is looked for, so "<<Enter>" types the seven characters "<Enter>".
      if (i + 1 < s.size() && s[i + 1] == '<') {
        st.ascii = '<';
        out.push_back(st);
        i += 2;
        continue;
      }
      size_t close = s.find('>', i + 1);
      if (close == std::string::npos) return err(i, "\"<\" without \">\" (type \"<<\" for a \"<\")");
      std::string inside = s.substr(i + 1, close - i - 1);
      // Only the text an <until> waits for may hold a "<".
      std::vector<std::string> w = Words(inside);
      // "<until <MORE>" is therefore valid and waits for "<MORE"; the first ">" ends the token in
      // either case.
      bool until = !w.empty() && Lower(w[0]) == "until";
      if (!until && inside.find('<') != std::string::npos)
        return err(i, "\"<\" inside <...> (type \"<<\" for a \"<\")");
      std::string e = ParseToken(inside, st);
      if (!e.empty()) return err(i, e);
      out.push_back(st);
      i = close + 1;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      st.ascii = c;
      out.push_back(st);
      i++;
      continue;
    }
    if (c >= 0x80) {
      uint32_t cp = 0;
      int n = DecodeUtf8(reinterpret_cast<const uint8_t*>(s.data()) + i, s.size() - i, cp);
      if (n <= 0) return err(i, "bytes that are not UTF-8");
      int code = UnicodeToCp437(cp);
      if (code < 0) return err(i, "a character the PC character set does not have");
      st.ascii = static_cast<uint8_t>(code);
      out.push_back(st);
      i += static_cast<size_t>(n);
      continue;
    }
    return err(i, "control character " + std::to_string(c) + " (write keys as <Name>)");
  }
  return std::string();
}

std::string KeyScriptLoad(const std::string& text, const std::string& filename) {
  // Comes before the parse, so a script that fails to load does not leave the previous one
  // running.
  KeyScriptReset();
  std::vector<keystep> steps;
  std::string e = KeyScriptParse(text, steps);
  if (!e.empty()) return filename + ": " + e;
  keyscript.steps = std::move(steps);
  // Indexes into steps, in script order, so that KeyScriptSaw can find the next awaited text
  // without searching.
  for (size_t i = 0; i < keyscript.steps.size(); i++)
    if (keyscript.steps[i].kind == keystepkind::until) keyscript.untils.push_back(i);
  if (!keyscript.steps.empty()) {
    keyscript.pollerid = IdleAddPoller([] { return KeyScriptPump(); });
    keyscript.timerid = IdleAddTimer([]() -> int64_t { return keyscript.waiting ? keyscript.waituntil : -1; });
  }
  return std::string();
}

bool KeyScriptPump() {
  while (keyscript.next < keyscript.steps.size()) {
    // The program has not read the last key yet (or it is still on its way in).
    if (!crt.keys.empty() || keyscript.underway > 0) return false;
    const keystep& st = keyscript.steps[keyscript.next];
    switch (st.kind) {
      case keystepkind::key:
        // Moved on before the hook is called, here and in the steps below, so a hook that leads
        // back into the pump does not get the same step twice.
        keyscript.next++;
        if (keyscript.onkey && keyscript.onkey(st.ascii, st.scan)) {
          keyscript.underway++;
          return false;  // typed, not yet in the queue: the console wakes the wait when it is
        }
        CrtPushKey(st.ascii, st.scan);
        return true;
      case keystepkind::wait:
        // The pause starts when the typing reaches the step, not at loading. The flag keeps later
        // calls from setting the end time anew, and the idle timer reports that time while it is
        // set.
        if (!keyscript.waiting) {
          keyscript.waiting = true;
          keyscript.waituntil = ClockMs() + st.a;
        }
        if (ClockMs() < keyscript.waituntil) return false;
        keyscript.waiting = false;
        keyscript.next++;
        break;
      case keystepkind::mouse:
        keyscript.next++;
        if (keyscript.onmouse) keyscript.onmouse(st.a, st.b);
        break;
      case keystepkind::click:
        keyscript.next++;
        if (keyscript.onclick) keyscript.onclick();
        break;
      case keystepkind::snap:
        keyscript.next++;
        if (keyscript.onsnap) keyscript.onsnap(st.file);
        break;
      case keystepkind::close:
        keyscript.next++;
        if (keyscript.onclose) keyscript.onclose();
        break;
      case keystepkind::until:
        // The idle wait sleeps on the program's own input meanwhile: the
        // text comes from the program, which polls this again after writing.
        if (keyscript.met <= keyscript.passed) return false;
        // Output can run ahead of the typing: with two texts already seen, met is 2 and passed is
        // 0, and both steps are passed without a pause.
        keyscript.passed++;
        keyscript.next++;
        break;
    }
  }
  return false;
}

// Compares the end of the collected text with the awaited one after each byte, so a text split
// over several calls is still found.
void KeyScriptSaw(const std::string& text) {
  keyscriptrec& k = keyscript;
  if (k.met >= k.untils.size()) return;
  const std::string* want = &k.steps[k.untils[k.met]].file;
  for (char c : text) {
    k.seen += c;
    size_t n = want->size();
    if (k.seen.size() >= n && k.seen.compare(k.seen.size() - n, n, *want) == 0) {
      // Starting afresh keeps one piece of output from serving two steps: after "ab" is met in
      // "abc", an awaited "bc" is not.
      k.seen.clear();
      if (++k.met >= k.untils.size()) return;
      want = &k.steps[k.untils[k.met]].file;
    } else if (k.seen.size() > 2 * n + 64) {
      // Trimmed in lumps rather than at each byte. For a text of 5 bytes this happens at 75 bytes
      // and keeps the last 4, which one more byte can complete.
      k.seen.erase(0, k.seen.size() - (n - 1));  // only a tail shorter than the text can still grow into it
    }
  }
}

// Also true without a script. The last key may still be unread by the program at that point.
bool KeyScriptDone() { return keyscript.next >= keyscript.steps.size(); }

void KeyScriptReset() {
  // An id of 0 means nothing was registered, as after an empty script. The ids must be used before
  // the record is replaced, which sets them to 0.
  if (keyscript.pollerid) IdleRemovePoller(keyscript.pollerid);
  if (keyscript.timerid) IdleRemoveTimer(keyscript.timerid);
  keyscriptrec fresh;
  fresh.onmouse = keyscript.onmouse;
  fresh.onclick = keyscript.onclick;
  fresh.onsnap = keyscript.onsnap;
  fresh.onclose = keyscript.onclose;
  fresh.onkey = keyscript.onkey;
  keyscript = std::move(fresh);
}

}  // namespace pc

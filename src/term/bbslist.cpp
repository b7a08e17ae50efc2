/*
 * Turns the text of a BBS list into entries the terminal can call, and finds and describes them by
 * name. BbsListParse works in two passes: it first gathers sections and their keys as raw text,
 * then builds one entry from each, so the order of keys within a section does not matter. Resolve
 * gives an entry its endpoint, leaving exactly one of line and why filled; an entry that cannot be
 * called stays in the list with its reason. Values keep their raw bytes until Shown replaces
 * control characters for display.
 */
#include "term/bbslist.h"

#include <algorithm>
#include <cctype>

#include "pc/host/hostfs.h"
#include "pc/remoteline.h"

namespace {

// The connection types of SyncTERM's list, by the names it writes (a number
// is taken as its place in this table, as SyncTERM takes one).
enum class kind { unknown, rlogin, rloginreversed, telnet, raw, ssh, sshnoauth, modem, serial, nortsserial, shell,
                  mbbsghost, telnets, mqtt };
struct kindname {
  const char* name;
  kind k;
  int port;  // the port when the entry names none
};
// The order matters beyond numeric types: Resolve also picks places 4 (Raw) and 5 (SSH) directly,
// so a row inserted or moved here changes both. Port 0 means there is no default.
const kindname kKinds[] = {
    {"Unknown", kind::unknown, 0},       {"RLogin", kind::rlogin, 513},   {"RLoginReversed", kind::rloginreversed, 513},
    {"Telnet", kind::telnet, 23},        {"Raw", kind::raw, 0},           {"SSH", kind::ssh, 22},
    {"SSHNA", kind::sshnoauth, 22},      {"Modem", kind::modem, 0},       {"Serial", kind::serial, 0},
    {"NoRTS", kind::nortsserial, 0},     {"Shell", kind::shell, 0},       {"MBBSGhost", kind::mbbsghost, 65535},
    {"TelnetS", kind::telnets, 992},     {"MQTT", kind::mqtt, 8883},
};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for a negative char, which
  // bytes above 7Fh are where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
  return s.substr(a, b - a);
}

// As SyncTERM reads a flag: true, yes, on or a number other than 0.
bool Flag(const std::string& v) {
  const std::string l = Lower(v);
  if (l == "true" || l == "yes" || l == "on") return true;
  if (l.empty()) return false;
  for (char c : l)
    if (c < '0' || c > '9') return false;
  // Looks for a nonzero digit instead of converting, so a long number cannot overflow: "00" is
  // false, "10" true.
  return l.find_first_not_of('0') != std::string::npos;
}

// True for 1 to max decimal digits. The length limit is what lets callers use stoi or stoul
// without an out-of-range exception.
bool Digits(const std::string& v, size_t max) {
  if (v.empty() || v.size() > max) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Shown(std::string s) {
  for (char& c : s) {
    // Compared as unsigned, so CP437 or UTF-8 bytes from 80h up are kept and not taken for
    // controls.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return s;
}

// One section as read. Get compares exactly, so it must be asked for a lower-case key; its pointer
// goes into keys and lasts only until keys changes.
struct rawentry {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;  // lower-case key, value
  const std::string* Get(const std::string& key) const {
    for (const auto& [k, v] : keys)
      if (k == key) return &v;
    return nullptr;
  }
};

// Makes the entry's endpoint from its fields, or says why there is none.
void Resolve(bbsentryrec& e, const rawentry& r) {
  // Needs e.address and e.user already set. Each refusal sets why and returns before line is
  // written.
  const std::string* t = r.Get("connectiontype");
  const kindname* k = &kKinds[5];  // SSH, SyncTERM's default
  if (t) {
    k = nullptr;
    for (const kindname& c : kKinds)
      if (Lower(*t) == Lower(c.name)) k = &c;
    // The name is tried first, then the number: "3" gives Telnet, while "14" is past the table and
    // is refused.
    if (!k && Digits(*t, 2) && std::stoul(*t) < std::size(kKinds)) k = &kKinds[std::stoul(*t)];
    if (!k) {
      e.type = Shown(*t);
      e.why = "connection type \"" + e.type + "\" is not one QBX-TERM knows";
      return;
    }
  }
  // Overrides the type found above, but an unknown type has already returned, so this flag does
  // not rescue it.
  if (const std::string* d = r.Get("bedumb"); d && Flag(*d)) k = &kKinds[4];  // SyncTERM's older word for Raw
  e.type = k->name;
  e.port = k->port;
  if (const std::string* p = r.Get("port")) {
    // Five digits at most keep stoi in range; an empty value, "0" and "65536" are refused.
    if (!Digits(*p, 5) || std::stoi(*p) < 1 || std::stoi(*p) > 65535) {
      e.why = "its port \"" + Shown(*p) + "\" is not a port number";
      return;
    }
    e.port = std::stoi(*p);
  }
  // Handled ahead of the network checks, since a serial line has port 0 and a device path for its
  // address.
  if (k->k == kind::serial) {
    if (e.address.rfind("/dev/", 0) != 0 || e.address.find("..") != std::string::npos) {
      e.why = "a serial line's address must be a device in /dev, not \"" + Shown(e.address) + "\"";
      return;
    }
    for (unsigned char c : e.address)
      if (c <= 0x20 || c == 0x7f) {
        e.why = "its device name has blanks or control characters";
        return;
      }
    e.line = "tty:" + e.address;
    return;
  }
  const bool login = k->k == kind::ssh || k->k == kind::sshnoauth || k->k == kind::rlogin;
  if (!login && k->k != kind::telnet && k->k != kind::raw) {
    e.why = "connection type " + e.type + " is not supported by QBX-TERM";
    return;
  }
  // Reached by a Raw entry without a Port key, as Raw has no default.
  if (e.port == 0) {
    e.why = "it names no port";
    return;
  }
  if (login && e.user.empty()) {
    e.why = "an " + e.type + " call needs a UserName";
    return;
  }
  // The address and user name are checked as the endpoint will read them.
  const bool v6 = e.address.find(':') != std::string::npos;
  // An IPv6 address holds colons itself, so brackets keep it apart from the port: "::1" and 23
  // become "[::1]:23".
  const std::string host = v6 ? "[" + e.address + "]" : e.address;
  const std::string where = host + ":" + std::to_string(e.port);
  pc::host::remoteaddrrec addr;
  std::string err;
  // Telnet and Raw need no user, so "x" stands in for the parser. Host and user must come back
  // unchanged; otherwise characters in them made the text split elsewhere than intended.
  if (!pc::host::ParseRemoteAddr((login ? e.user : std::string("x")) + "@" + where, 0, addr, err) ||
      addr.host != e.address || (login && addr.user != e.user)) {
    e.why = "its address or user name is not one (" + Shown(e.user.empty() ? e.address : e.user + "@" + e.address) + ")";
    return;
  }
  switch (k->k) {
    case kind::telnet: e.line = "tcp:" + where, e.telnet = true; break;
    case kind::raw: e.line = "tcp:" + where; break;
    case kind::rlogin: e.line = "rlogin:" + e.user + "@" + where; break;
    case kind::sshnoauth: e.sendpassword = false; [[fallthrough]];
    default: e.line = "ssh:" + e.user + "@" + where; break;
  }
}

// Edit distance (insert, delete, replace, each costing 1) kept in a single row: "cat" to "cart" is
// 1.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      // Saves the value of the previous row before it is overwritten; it is the diagonal neighbour
      // for the next column.
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<bbsentryrec> BbsListParse(const std::string& text) {
  std::vector<rawentry> raws;
  bool skipping = true;  // keys before the first section are SyncTERM's defaults: not a BBS
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      // For "[Foo]" close is 4, so 3 characters are taken. The last bracket ends the name, which
      // may thus contain "]"; without one the rest of the line is the name.
      std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // Cut before the duplicate test, so names that agree in their first 64 bytes count as the
      // same.
      if (name.size() > BBSLIST_NAMEMAX) name.resize(BBSLIST_NAMEMAX);
      // While skipping is set the section's keys are dropped too, so a repeated section adds
      // nothing to the first one.
      skipping = name.empty() || raws.size() >= BBSLIST_MAXENTRIES;
      for (const rawentry& r : raws)
        if (Lower(r.name) == Lower(name)) skipping = true;  // the first of a name counts
      if (!skipping) raws.push_back(rawentry{name, {}});
      continue;
    }
    const size_t eq = line.find('=');
    // skipping must be tested first: it is false only once a section has been pushed, and
    // raws.back() on an empty vector is undefined.
    if (skipping || eq == std::string::npos || raws.back().keys.size() >= 64) continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() > BBSLIST_VALUEMAX) value.resize(BBSLIST_VALUEMAX);
    const std::string key = Lower(Trim(line.substr(0, eq)));
    // The first value of a repeated key wins.
    if (!raws.back().Get(key)) raws.back().keys.emplace_back(key, value);
  }
  std::vector<bbsentryrec> out;
  for (const rawentry& r : raws) {
    bbsentryrec e;
    e.name = Shown(r.name);
    if (const std::string* v = r.Get("address")) e.address = *v;
    if (const std::string* v = r.Get("username")) e.user = *v;
    if (const std::string* v = r.Get("password")) e.password = *v;
    if (const std::string* v = r.Get("utf8")) e.utf8 = Flag(*v);
    if (e.address.empty())
      e.why = "it has no Address";
    else
      Resolve(e, r);
    out.push_back(std::move(e));
  }
  return out;
}

std::string BbsListRead(const std::string& path, std::vector<bbsentryrec>& entries) {
  entries.clear();
  std::string text;
  // Asks for one byte over the limit so that a file of exactly the limit can be told from a longer
  // one.
  if (pc::host::ReadWhole(path, text, BBSLIST_MAXBYTES + 1) != 0)
    return "cannot read the BBS list " + path + " (copy SyncTERM's syncterm.lst into this directory)";
  if (text.size() > BBSLIST_MAXBYTES) return "the BBS list " + path + " is longer than 1 MiB";
  entries = BbsListParse(text);
  return std::string();
}

// The result points into entries and is valid only while that vector is unchanged.
const bbsentryrec* BbsListFind(const std::vector<bbsentryrec>& entries, const std::string& name) {
  const std::string want = Lower(name);
  for (const bbsentryrec& e : entries)
    if (Lower(e.name) == want) return &e;
  return nullptr;
}

std::vector<std::string> BbsListClosest(const std::vector<bbsentryrec>& entries, const std::string& name, size_t max) {
  const std::string want = Lower(name);
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const bbsentryrec& e : entries) {
    const std::string have = Lower(e.name);
    const bool contains = !want.empty() && (have.find(want) != std::string::npos || want.find(have) != std::string::npos);
    // Adding 1 keeps every edit distance behind a containing name, which ranks 0: "vert" puts
    // "Vertrauen" ahead of "Vera".
    ranked.emplace_back(contains ? 0 : 1 + Distance(want, have), e.name);
  }
  // Stable, so names of equal rank stay in list order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& r : ranked) {
    if (out.size() >= max) break;
    out.push_back(r.second);
  }
  return out;
}

std::string BbsListDescribe(const bbsentryrec& e) {
  if (e.line.empty()) return (e.type.empty() ? std::string() : e.type + ": ") + "cannot be called: " + e.why;
  // A tcp line carries no login, so a user name in the list is left out; a tty line shows its
  // device without a port.
  std::string s = e.type + " " + (e.user.empty() || e.line.rfind("tcp:", 0) == 0 ? "" : e.user + "@") +
                  (e.line.rfind("tty:", 0) == 0 ? e.address : e.address + ":" + std::to_string(e.port));
  if (e.utf8) s += " (UTF-8)";
  return Shown(s);
}

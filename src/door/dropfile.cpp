#include "door/dropfile.h"

#include <algorithm>

#include "door/config.h"
#include "door/doorrec.h"
#include "door/logon.h"
#include "door/pcboard.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/system.h"
#include "pc/uart.h"

namespace {

constexpr size_t NAME_FIELD = 30;
constexpr size_t TEXT_FIELD = 255;

const char* const bbsnames[BBS_KINDS] = {
    "Maint",      "Local", "Sysop",   "QBBS",     "PCBoard 12", "WWIV",
    "n/a",        "RBBS 16+", "Phoenix", "Wildcat", "PCBoard 14", "DOORSYS",
    "Spitfire",   "2am-bbs", "DOOR32", "n/a",      "n/a"};
const char* const dropnames[BBS_KINDS] = {
    "n/a",         "n/a",          "n/a",         "DORINFOx.DEF", "PCBOARD.SYS", "CHAIN.TXT",
    "",            "DORINFOx.DEF", "INFO.BBS",    "CALLINFO.BBS", "PCBOARD.SYS", "DOOR.SYS",
    "SFDOORS.DAT", "JUMPER.DAT",   "DOOR32.SYS",  "n/a",          "n/a"};

const std::string Q = "\"";

// The lines of a text drop file; a line missing at the end reads as empty.
struct droplines {
  std::vector<std::string> lines;
  std::string operator[](size_t n) const { return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string(); }
};

droplines OpenDropText(const std::string& name, const std::string& failtext) {
  std::string bytes;
  ReadDropBytes(DropFilePath(name), failtext, bytes);
  return droplines{CfgTextLines(bytes)};
}

// --dropfile=PATH: the file's directory, its own name and its kind from the name.
void TakeHostDropFile(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int kind = DropKindFromName(name, door.bbstype);
  if (kind < 0)
    DropFail("Unknown drop file " + name,
             "--dropfile=" + path + ": the kind of drop file is told by its name, and \"" + name +
                 "\" is none the door knows (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT, PCBOARD.SYS, INFO.BBS, "
                 "CALLINFO.BBS, SFDOORS.DAT, JUMPER.DAT; any case)");
  door.bbstype = static_cast<uint8_t>(kind);
  door.droppath = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  door.dropname = name;
}

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// One blank at the start and every trailing blank removed.
std::string TrimOneLeading(std::string s) {
  if (!s.empty() && s[0] == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The character at position pos (1-based) as a one-character number.
int32_t CharNumber(const std::string& s, size_t pos, int32_t lo, int32_t hi) {
  if (s.size() < pos) return 0;
  return DropNumber(s.substr(pos - 1, 1), lo, hi);
}

}  // namespace

std::string BbsName(int kind) { return kind >= 0 && kind < BBS_KINDS ? bbsnames[kind] : "n/a"; }
std::string DropName(int kind) { return kind >= 0 && kind < BBS_KINDS ? dropnames[kind] : "n/a"; }

int32_t DropNumber(const std::string& text, int32_t lo, int32_t hi) {
  return std::clamp(CfgNumber(text), lo, hi);
}

void SplitName(const std::string& text, std::string& first, std::string& last) {
  first.clear();
  last.clear();
  size_t b = text.find(' ');
  first = text.substr(0, b);
  if (b == std::string::npos) return;
  for (size_t i = b + 1; i < text.size(); i++)
    if (text[i] != ' ') last += text[i];
}

void DropFail(const std::string& text, const std::string& hosttext) {
  ShowError(text, hosttext);
  pc::Halt(0);
}

std::string DropFileShown() {
  if (!door.dropname.empty()) return door.dropname;
  std::string shown;
  for (char c : DropName(door.bbstype)) shown += c == 'x' ? std::to_string(door.node) : std::string(1, c);
  return shown;
}

std::string DropFilePath(const std::string& name) {
  return door.droppath + (door.dropname.empty() ? name : door.dropname);
}

void ReadDropBytes(const std::string& path, const std::string& failtext, std::string& bytes, size_t maxbytes) {
  const int code = pc::DosReadFile(path, bytes, maxbytes);
  if (code == 0) return;
  const std::string refused = pc::DosRefusal();
  DropFail(failtext, failtext + ": " + pc::DosHostPath(path) + ": " +
                         (code == 5 && !refused.empty() ? refused : pc::DosErrorText(code)) +
                         ". The BBS writes the drop file into the directory given with /P, of the kind BBSTYPE "
                         "names in " + door.configname + " (or give the file itself with --dropfile=PATH).");
}

int DropKindFromName(const std::string& name, int configured) {
  const std::string n = CfgUpper(name);
  if (n == "DOOR32.SYS") return 14;
  if (n == "DOOR.SYS") return 11;
  if (n == "CHAIN.TXT") return 5;
  if (n == "INFO.BBS") return 8;
  if (n == "CALLINFO.BBS") return 9;
  if (n == "SFDOORS.DAT") return 12;
  if (n == "JUMPER.DAT") return 13;
  if (n == "PCBOARD.SYS") return configured == 4 ? 4 : 10;
  if (n.size() >= 12 && n.size() <= 14 && n.rfind("DORINFO", 0) == 0 && n.compare(n.size() - 4, 4, ".DEF") == 0)
    return configured == 7 ? 7 : 3;
  return -1;
}

// True for a text that is nothing but decimal digits.
bool BareNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// True for a line that holds nothing but an optionally signed number.
bool ReservedDorinfoLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') i++;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) i++;
  size_t digits = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++, digits++;
  while (i < line.size() && line[i] == ' ') i++;
  return digits > 0 && i == line.size();
}

void ReadDorinfo() {
  std::string name = "DORINFO" + std::to_string(door.node) + ".DEF";
  door.localmode = false;
  droplines f = OpenDropText(name, "Can't open DORINFO" + std::to_string(door.node) + ".DEF");
  // Lines 1-3: BBS name and the sysop's names; line 6 is reserved (" 0").
  door.comport = static_cast<uint8_t>(CharNumber(f[4], 4, 0, 255));
  if (door.comport == 0) door.localmode = true;

  std::string speed = CfgUpper(f[5]);
  size_t at = speed.find("BAUD");
  std::string t = (at == std::string::npos || at < 1) ? std::string() : speed.substr(0, at - 1);
  // Some BBSes (ENiGMA) write the speed alone, as 57600: a bare number is a speed too.
  if (at == std::string::npos && BareNumber(speed)) t = speed;
  if (!t.empty() && t[0] == ' ') t.erase(0, 1);
  door.baudrate = static_cast<uint16_t>(DropNumber(t, 0, 65535));
  if (t == "LOCA" || t == "LOCAL" || door.baudrate == 0) door.localmode = true;

  // RBBS, QuickBBS and RA write a reserved number (" 0") on line 6 before the
  // caller's names; older writers put the first name right there.  A line 6
  // that is a number is that reserved line, and everything after it moves down one.
  const size_t o = ReservedDorinfoLine(f[6]) ? 1 : 0;
  door.firstname = Cut(f[6 + o], TEXT_FIELD);
  door.lastname = Cut(f[7 + o], TEXT_FIELD);
  // Next line: the caller's city.
  int32_t g = DropNumber(TrimOneLeading(f[9 + o]), -1, 254) + 1;
  door.graphics = static_cast<uint8_t>(g);
  if (door.color1) door.graphics = static_cast<uint8_t>(door.graphics + 1);
  door.accesslevel = static_cast<uint16_t>(DropNumber(TrimOneLeading(f[10 + o]), 0, 65535));
  door.timelimit = static_cast<int16_t>(DropNumber(TrimOneLeading(f[11 + o]), -32768, 32767));
}

void ReadInfoBbs() {
  pc::CrtWriteLn("Opening file " + Q + "info.bbs" + Q);
  droplines f = OpenDropText("info.bbs", "Error in opening " + Q + "info.bbs" + Q);
  std::string name = Cut(f[1], 25);
  std::replace(name.begin(), name.end(), '\0', ' ');
  SplitName(name, door.firstname, door.lastname);
  door.baudrate = static_cast<uint16_t>(DropNumber(f[2], 0, 32767));
  door.comport = static_cast<uint8_t>(DropNumber(f[3], 0, 255));
  door.accesslevel = static_cast<uint16_t>(DropNumber(f[4], 0, 32767));
  door.localmode = CfgUpper(f[5]) == "TRUE";
  door.timelimit = static_cast<int16_t>(DropNumber(f[7], -32768, 32767));
  door.graphics = f[8] == "TRUE" ? 3 : 1;
}

void ReadChainTxt() {
  pc::CrtWriteLn("Opening file " + Q + "Chain.txt" + Q);
  droplines f = OpenDropText("chain.txt", "Error in opening " + Q + "Chain.txt" + Q);
  SplitName(f[2], door.firstname, door.lastname);
  door.accesslevel = static_cast<uint16_t>(DropNumber(f[11], 0, 65535));
  door.graphics = f[14] == "0" ? 1 : 3;
  door.localmode = f[15] == "0";
  // Seconds left, written as 3600.00: the three characters before the last
  // one are dropped, leaving 3600.  Synchronet writes whole seconds (2700),
  // which are taken as they stand.
  std::string s = f[16];
  size_t lead = s.find_first_not_of(' ');
  s = lead == std::string::npos ? std::string() : s.substr(lead);
  if (!s.empty() && s.find('.') != std::string::npos) {
    size_t last = s.size() - 1;
    size_t from = last >= 3 ? last - 3 : 0;
    s.erase(from, last - from);
  }
  door.timelimit = static_cast<int16_t>(DropNumber(s, 0, 65535) / 60);
  door.baudrate = static_cast<uint16_t>(DropNumber(f[20], 0, 65535));
  door.comport = static_cast<uint8_t>(DropNumber(f[21], 0, 255));
  door.bbsname = Cut(f[22], TEXT_FIELD);
  SplitName(f[23], door.sysopfirst, door.sysoplast);
}

void ReadCallinfo() {
  pc::CrtWriteLn("Opening file " + Q + "Callinfo.bbs" + Q + ".");
  droplines f = OpenDropText("callinfo.bbs", "Error in opening " + Q + "Callinfo.bbs" + Q);
  SplitName(f[1], door.firstname, door.lastname);
  door.accesslevel = static_cast<uint16_t>(DropNumber(f[4], 0, 65535));
  door.timelimit = static_cast<int16_t>(DropNumber(f[5], 0, 32767));
  door.graphics = CfgUpper(f[6]) == "COLOR" ? 3 : 1;
  door.localmode = CfgUpper(f[28]) != "REMOTE";
  door.comport = static_cast<uint8_t>(CharNumber(f[29], 4, 0, 255));
  door.baudrate = static_cast<uint16_t>(DropNumber(f[31], 0, 65535));
}

void ReadDoorSys() {
  pc::CrtWriteLn("Opening " + Q + "DOOR.SYS" + Q + ".");
  droplines f = OpenDropText("DOOR.SYS", "Cannot load DOOR.SYS");
  // Line 1 reads COM1: the "COM" goes, then the character after the digit.
  std::string port = f[1].size() > 3 ? f[1].substr(3) : std::string();
  if (port.size() > 1) port.erase(1, 1);
  door.comport = static_cast<uint8_t>(DropNumber(port, 0, 255));
  door.localmode = door.comport == 0;
  // Today's BBSes name the kind of line after the colon (COM0:STDIO,
  // COM1:SOCKET): the digit before it is the port, and port 0 with a name
  // after it is a caller on the door's own line, not a local call.
  const std::string& l1 = f[1];
  if (l1.size() > 5 && l1[4] == ':' && l1[3] >= '0' && l1[3] <= '9' &&
      l1.find_first_not_of(' ', 5) != std::string::npos) {
    door.comport = static_cast<uint8_t>(l1[3] - '0');
    door.localmode = false;
  }
  door.baudrate = static_cast<uint16_t>(DropNumber(f[5], 0, 65535));
  SplitName(f[10], door.firstname, door.lastname);
  door.accesslevel = static_cast<uint16_t>(DropNumber(f[15], 0, 65535));
  door.timelimit = static_cast<int16_t>(DropNumber(f[19], -32768, 32767));
  door.graphics = f[20] == "GR" ? 3 : 1;
}

void ReadSfdoors() {
  pc::CrtWriteLn("Opening " + Q + "SFDOORS.DAT" + Q + ".");
  droplines f = OpenDropText("SFDOORS.DAT", "Cannot load SFDOORS.DAT");
  SplitName(f[2], door.firstname, door.lastname);
  door.baudrate = static_cast<uint16_t>(DropNumber(f[5], 0, 65535));
  door.localmode = door.baudrate == 0;
  door.comport = static_cast<uint8_t>(DropNumber(f[6], 0, 255));
  door.localmode = door.comport == 0;
  door.timelimit = static_cast<int16_t>(DropNumber(f[7], -32768, 32767));
  door.graphics = CfgUpper(f[10]) == "TRUE" ? 3 : 1;
  door.accesslevel = static_cast<uint16_t>(DropNumber(f[11], 0, 65535));
}

void ReadJumper() {
  door.localmode = false;
  door.accesslevel = 0;
  pc::CrtWriteLn("Opening JUMPER.DAT");
  droplines f = OpenDropText("JUMPER.DAT", "Cannot open JUMPER.DAT");
  door.firstname = Cut(f[5], TEXT_FIELD);
  door.lastname = Cut(f[6], TEXT_FIELD);
  door.timelimit = static_cast<int16_t>(DropNumber(f[8], -32768, 32767));
  door.comport = static_cast<uint8_t>(DropNumber(f[9], 0, 255));
  if (door.comport == 0) door.localmode = true;
  door.baudrate = static_cast<uint16_t>(DropNumber(f[10], 0, 65535));
  if (door.baudrate == 0) door.localmode = true;
  door.graphics = 1;
  if (f[15] == "TRUE" && f[16] == "FALSE") door.graphics = 2;
  if (f[16] == "TRUE") door.graphics = 3;
}

bool Door32Relays(const std::string& bbsid) {
  size_t i = 0;
  while (i < bbsid.size() && bbsid[i] == ' ') i++;
  return CfgUpper(bbsid.substr(i, 10)) == "SYNCHRONET";
}

const char* const DOOR32_TRY_BBSID = "QBX TRY";

std::string Door32Text(int handle, const std::string& bbsid, const std::string& name, int minutes, int node) {
  const std::string lines[] = {"2",                     // telnet
                               std::to_string(handle),  // the caller's socket
                               "38400", bbsid,
                               "1",                     // the caller's record
                               name, name,              // real name, alias
                               "100",                   // security level
                               std::to_string(minutes),
                               "1",                     // ANSI
                               std::to_string(node)};
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool Door32Telnet(const std::string& bbsid) {
  if (bbsid == DOOR32_TRY_BBSID) return true;
  switch (door.door32telnet) {
    case DOOR32TELNET_ON: return true;
    case DOOR32TELNET_OFF: return false;
    default: return !Door32Relays(bbsid);
  }
}

void ReadDoor32() {
  pc::CrtWriteLn("Opening " + Q + "DOOR32.SYS" + Q + ".");
  droplines f = OpenDropText("DOOR32.SYS", "Cannot load DOOR32.SYS");
  // Line 1: 0 local, 1 serial, 2 telnet (any other number: a remote call of
  // a kind the door cannot take over; its line must come from --line).
  const int32_t commtype = DropNumber(f[1], 0, 3);
  const int32_t handle = CfgNumber(f[2]);
  door.localmode = commtype == 0;
  door.baudrate = static_cast<uint16_t>(DropNumber(f[3], 0, 65535));
  // Lines 4, 5 and 7: the BBS software, the caller's record and alias.
  SplitName(f[6], door.firstname, door.lastname);
  door.accesslevel = static_cast<uint16_t>(DropNumber(f[8], 0, 65535));
  door.timelimit = static_cast<int16_t>(DropNumber(f[9], -32768, 32767));
  door.graphics = DropNumber(f[10], 0, 255) >= 1 ? 3 : 1;  // 1 ANSI, 2 Avatar, 3 RIP, 4 Max
  if (!cfg.nodeswitch) door.node = static_cast<uint8_t>(DropNumber(f[11], 0, 255));
  // The caller's line is the handle the BBS left open for the door, unless
  // the command line gave one (--line).
  if ((commtype == 1 || commtype == 2) && !pc::SerialLinePresent()) {
    std::string why = pc::SerialLineInherit(handle, commtype == 2, Door32Telnet(f[4]));
    if (!why.empty())
      door.linehint = "DOOR32.SYS hands over the caller's " + std::string(commtype == 2 ? "socket" : "serial line") +
                      " as descriptor " + std::to_string(handle) + ", but " + why + ".";
  } else if (commtype == 3) {
    door.linehint = "DOOR32.SYS names a kind of line the door cannot take over (" + std::to_string(CfgNumber(f[1])) + ").";
  }
}

void ReadDropFile() {
  door.baudrate = 0;
  door.comport = 0;
  door.linehint.clear();
  door.dropname.clear();
  if (!pc::sys.dropfile.empty()) TakeHostDropFile(pc::sys.dropfile);
  if (door.bbstype <= 2) pc::CrtHold(false);  // a local logon: the call stays at the console
  switch (door.bbstype) {
    case 0: MaintLogon(); break;
    case 1: LocalLogon(); break;
    case 2: SysopLogon(); break;
    case 3:
    case 7: ReadDorinfo(); break;
    case 4: ReadPcb12(); break;
    case 5: ReadChainTxt(); break;
    case 8: ReadInfoBbs(); break;
    case 9: ReadCallinfo(); break;
    case 10: ReadPcb14(); break;
    case 11: ReadDoorSys(); break;
    case 12: ReadSfdoors(); break;
    case 13: ReadJumper(); break;
    case 14: ReadDoor32(); break;
    default:
      // Kind 6 and anything past 14 have no drop file to read.
      DropFail("No drop file for BBS type " + std::to_string(door.bbstype));
  }

  // The configured port: FORCECOM replaces the drop file's port in every
  // remote call, COMPORT fills in when the drop file names none.
  if (!door.localmode) {
    if (door.forcecom != 0) door.comport = door.forcecom;
    else if (door.comport == 0) door.comport = door.cfgcomport;
  }

  door.firstname = Cut(CfgUpper(door.firstname), NAME_FIELD);
  door.lastname = Cut(CfgUpper(door.lastname), NAME_FIELD);
  if (door.node == 0) door.node = 1;
  door.ansi = door.graphics >= 3;
  if (door.timelimit > static_cast<int32_t>(door.maxtime)) door.timelimit = static_cast<int16_t>(door.maxtime);
}

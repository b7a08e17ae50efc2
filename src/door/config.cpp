#include "door/config.h"

#include "door/doorrec.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/system.h"

cfgrec cfg;

void CfgReset() { cfg = cfgrec{}; }

namespace {

constexpr size_t CFG_PIECE = 80;   // keyword, argument and rest are cut here
constexpr size_t TEXT_LINE = 255;  // characters of a line that are read
constexpr size_t TEXT_FIELD = 255;

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

std::string DropLeadingBlanks(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  return s.substr(i);
}

std::string DropTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Removes the characters up to the first blank and the blanks after it.
std::string DropFirstWord(const std::string& s) {
  // Leading blanks must be gone already, or the first one would count as the end of an empty word.
  // A line of one word gives an empty result.
  size_t b = s.find(' ');
  if (b == std::string::npos) return std::string();
  return DropLeadingBlanks(s.substr(b));
}

[[noreturn]] void InvalidParameter() {
  ShowError("Invalid parameter", "Invalid parameter: " + cfg.where + " (man 6 qbx93 lists the keywords, switches and their values)");
  pc::Halt(0);
}

// A number that must lie in lo..hi; anything outside stops the program: a
// configuration value out of range is the sysop's mistake.
int32_t RangedNumber(const std::string& text, int32_t lo, int32_t hi) {
  // Text that is not a number arrives here as 0, so it passes whenever the range includes 0; for
  // 0..255, 256 stops the program.
  int32_t v = CfgNumber(text);
  if (v < lo || v > hi) InvalidParameter();
  return v;
}

// Expects w in capitals, as CfgWord returns it; an unknown word leaves kind untouched.
bool BbsTypeFromWord(const std::string& w, uint8_t& kind) {
  static const struct {
    const char* word;
    uint8_t kind;
  } kinds[] = {{"LOCAL", 1}, {"SYSOP", 2},   {"PCB12", 4},    {"WWIV", 5},
               {"QUICK", 7}, {"RBBS", 7},    {"PHOENIX", 8},  {"WILDCAT", 9},
               {"PCB14", 10}, {"DOORSYS", 11}, {"SPITFIRE", 12}, {"2AM", 13},
               {"DOOR32", 14}};
  for (const auto& k : kinds)
    if (w == k.word) {
      kind = k.kind;
      return true;
    }
  return false;
}

// ON or OFF; any other word is the sysop's mistake.
bool OnOff(const std::string& arg) {
  if (arg != "ON" && arg != "OFF") InvalidParameter();
  return arg == "ON";
}

void ConfigLine(const std::string& line) {
  if ((!line.empty() && line[0] == ';') || (line.size() > 1 && line[1] == ';')) return;
  std::string key = CfgWord(line, 1);
  if (key.empty()) return;
  cfg.where = "the line \"" + line + "\" of " + door.configname;
  std::string arg = CfgWord(line, 2);
  std::string rest = CfgRest(line);

  if (key == "NODIRECT") door.nodirect = true;
  else if (key == "QUIET") door.quiet = true;
  else if (key == "FORCECOM") {
    door.comport = static_cast<uint8_t>(RangedNumber(arg, 0, 255));
    door.forcecom = door.comport;
  } else if (key == "COLOR") door.localcolor = true;
  else if (key == "MONO") door.localcolor = false;
  else if (key == "SYSOPFIRST") door.sysopfirst = Cut(rest, TEXT_FIELD);
  else if (key == "SYSOPLAST") door.sysoplast = Cut(rest, TEXT_FIELD);
  else if (key == "BBSNAME") door.bbsname = Cut(rest, TEXT_FIELD);
  else if (key == "BBSTYPE") {
    if (!BbsTypeFromWord(arg, door.bbstype)) InvalidParameter();
  } else if (key == "STATUS") door.statuson = OnOff(arg);
  else if (key == "ANSIPLAY") door.ansiplay = OnOff(arg);
  else if (key == "MAXTIME") door.maxtime = static_cast<uint16_t>(RangedNumber(arg, 0, 65535));
  else if (key == "INTERNAL") door.usefossil = false;
  else if (key == "STATFORE") door.statfore = static_cast<uint8_t>(RangedNumber(arg, 0, 255));
  else if (key == "STATBACK") door.statback = static_cast<uint8_t>(RangedNumber(arg, 0, 255));
  else if (key == "COLOR1") door.color1 = true;
  else if (key == "43LINE") door.line43 = true;
  else if (key == "COMPORT") {
    door.comport = static_cast<uint8_t>(RangedNumber(arg, 0, 255));
    door.cfgcomport = door.comport;
  } else if (key == "SOUNDBLASTER") door.soundblaster = true;
  else if (key == "SBINT") door.sbint = static_cast<uint16_t>(RangedNumber(arg, 0, 65535));
  else if (key == "SBADDR") door.sbaddr = static_cast<uint16_t>(RangedNumber(arg, 0, 65535));
  else if (key == "TEXTFRAMING") door.textframing = OnOff(arg);
  else if (key == "DOOR32TELNET") {
    if (arg == "AUTO") door.door32telnet = DOOR32TELNET_AUTO;
    else if (arg == "ON") door.door32telnet = DOOR32TELNET_ON;
    else if (arg == "OFF") door.door32telnet = DOOR32TELNET_OFF;
    else InvalidParameter();
  } else if (key == "CHARSET") {
    if (arg == "AUTO") door.charset = CHARSET_AUTO;
    else if (arg == "CP437") door.charset = CHARSET_CP437;
    else if (arg == "UTF8") door.charset = CHARSET_UTF8;
    else InvalidParameter();
  } else if (key == "SCOREFILES") {
    if (arg == "ON") door.scorefiles = true;
    else if (arg == "OFF") door.scorefiles = false;
    else InvalidParameter();
  } else if (key == "SCOREDIR") {
    // A directory cut to 80 characters would be another directory: none then.
    door.scoredirtoolong = CfgRestWhole(line).size() > CFG_PIECE;
    door.scoredir = door.scoredirtoolong ? std::string() : rest;
  }
  else if (key == "LOCKBAUD") door.lockbaud = static_cast<uint16_t>(RangedNumber(arg, 0, 65535));
  else {
    cfg.extkeyword = key;
    cfg.extargument = arg;
    cfg.extrest = rest;
    if (cfg.extension) cfg.extension();
  }
}

}  // namespace

// Takes leading blanks, one sign and an optional $ for hexadecimal; everything after that must be
// digits. Anything else, even a trailing blank, gives 0, so a caller cannot tell bad text from a
// real zero.
int32_t CfgNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    i++;
  }
  bool hex = i < text.size() && text[i] == '$';
  if (hex) i++;
  if (i >= text.size()) return 0;
  uint64_t v = 0;
  for (; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    v = v * (hex ? 16 : 10) + digit;
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit value cannot wrap however long the text is.
    if (v > 0xFFFFFFFFull) return 0;
  }
  if (hex) {
    // A hexadecimal number is a 32-bit pattern, as a signed value.
    int32_t s = static_cast<int32_t>(static_cast<uint32_t>(v));
    // $FFFFFFFF gives -1 and -$1 gives -1 too. Negating as unsigned avoids signed overflow for
    // $80000000.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(s)) : s;
  }
  // The negative side reaches one further: -2147483648 is accepted, while 2147483648 gives 0.
  if (negative) return v > 2147483648ull ? 0 : static_cast<int32_t>(-static_cast<int64_t>(v));
  return v > 2147483647ull ? 0 : static_cast<int32_t>(v);
}

std::string CfgUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Returns word 1, 2 or 3 in capitals, or an empty string when the line has fewer words; another n
// acts as 1.
std::string CfgWord(const std::string& line, int n) {
  std::string s = DropLeadingBlanks(line);
  if (n == 2 || n == 3) s = DropFirstWord(s);
  if (n == 3) s = DropFirstWord(s);
  size_t b = s.find(' ');
  if (b != std::string::npos) s.resize(b);
  return Cut(CfgUpper(DropTrailingBlanks(s)), CFG_PIECE);
}

std::string CfgRestWhole(const std::string& line) {
  return DropTrailingBlanks(DropFirstWord(DropLeadingBlanks(line)));
}

std::string CfgRest(const std::string& line) { return Cut(CfgRestWhole(line), CFG_PIECE); }

std::vector<std::string> CfgTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;  // a line has begun (so a last line without CR LF counts)
  for (size_t i = 0; i < bytes.size(); i++) {
    char c = bytes[i];
    // The DOS end-of-file mark ends the text; a line begun before it is still kept below.
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      open = false;
      // CR LF counts as one line end; without this skip, such a file would gain an empty line
      // after each real one.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
      continue;
    }
    open = true;
    // Characters past the limit are dropped, not carried into a new line.
    if (cur.size() < TEXT_LINE) cur += c;
  }
  if (open) lines.push_back(cur);
  return lines;
}

void ShowError(const std::string& text, const std::string& hosttext) {
  if (pc::crt.headless) pc::HostNotice(hosttext.empty() ? text : hosttext);
  pc::CrtHold(false);  // a start-up error is shown even before the call is settled
  pc::CrtWrite("\a\a");
  pc::CrtWriteLn("ERROR: " + text);
  pc::CrtWrite("\a\a");
  pc::Delay(2000);
}

void ReadConfig(const std::string& name) {
  door.bbstype = 1;
  door.sysopfirst = "DORAM";
  door.sysoplast = "KELVE";
  door.bbsname = "The Not-Yet-Named bbs";
  door.maxtime = 999;
  door.quiet = false;
  door.localcolor = true;
  door.statfore = 0;
  door.statback = 7;
  door.statuson = true;
  door.ansiplay = true;
  door.line43 = false;
  door.usefossil = true;
  door.nodirect = false;
  door.color1 = false;
  door.comport = 1;
  door.forcecom = 0;
  door.cfgcomport = 1;
  door.lockbaud = 0;
  door.soundblaster = false;
  door.sbint = 7;
  door.sbaddr = 0x220;
  door.scorefiles = true;
  door.scoredir.clear();
  door.scoredirtoolong = false;

  std::string text;
  if (pc::DosReadFile(name, text) != 0) {
    // A name that is there but refused (another user's link, a FIFO) is said as it is.
    const std::string refused = pc::DosRefusal(), kind = pc::DosRefusedKind();
    if (!kind.empty())
      ShowError(name + " is " + kind + ", not the configuration file, which the door needs and never makes itself: "
                       "put the configuration file there in its place (qbx93 --setup=DIR writes a sample one)");
    else
      ShowError(refused.empty() ? "Configuration file, " + name + ", is missing!" : refused,
                refused.empty() ? "Configuration file, " + name + ", is missing! Start the door in its game directory "
                                  "(qbx93 --setup=DIR makes one)."
                                : std::string());
    pc::Halt(104);
  }
  for (const std::string& line : CfgTextLines(text)) ConfigLine(line);
  if (door.scoredirtoolong) {
    door.scorefiles = false;
    pc::CrtWriteLn(SCOREDIR_TOO_LONG);
  }

  ReadCmdLine();
  switch (cfg.cfgmode) {
    case 2: door.bbstype = 0; break;
    case 1: door.bbstype = 1; break;
    case 0: door.bbstype = 2; break;
    default: break;
  }
}

void ReadCmdLine() {
  cfg.cfgmode = 3;
  cfg.nodeswitch = false;
  door.droppath.clear();
  for (int i = 1; i <= pc::ParamCount(); i++) {
    std::string p = CfgUpper(pc::ParamStr(i));
    if (p.size() < 2 || p[0] != '/') continue;
    cfg.where = "the door parameter \"" + pc::ParamStr(i) + "\"";
    std::string value = p.substr(2);
    switch (p[1]) {
      case 'L': cfg.cfgmode = 1; break;
      case 'M': cfg.cfgmode = 2; break;
      case 'S': cfg.cfgmode = 0; break;
      case 'N':
        door.node = static_cast<uint8_t>(RangedNumber(value, 0, 255));
        cfg.nodeswitch = true;
        break;
      case 'P':
        if (value.empty() || value.back() != '\\') value += '\\';
        if (value.size() > TEXT_FIELD) value = value.substr(0, TEXT_FIELD - 1) + '\\';
        door.droppath = value;
        break;
      case 'B': door.lockbaud = static_cast<uint16_t>(RangedNumber(value, 0, 65535)); break;
      case 'F': door.ctsrts = !value.empty() && value[0] == 'H'; break;
      default: break;
    }
  }
}

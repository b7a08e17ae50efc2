/*
 * Builds the score bulletins from a snapshot of the game files and writes them to disk.
 * bulletinlines lays the page out once as lines of coloured pieces; bulletinplain joins the
 * pieces' text and bulletinansi adds the colour codes, so a change of layout reaches both files.
 * Board and player names go through printable before they are measured or placed. writebulletins
 * renders both texts in memory, then writes them one after the other and stops at the first error.
 */
#include "game/bulletin.h"

#include <algorithm>

#include "game/ranks.h"
#include "pc/dos.h"
#include "pc/system.h"

namespace {

constexpr size_t WIDTH = 79;

// ANSI colours of the bulletin's parts.  Each names its background too, so
// the bulletin reads the same on a terminal whose own background is light.
const char* const SGR_TITLE = "\x1b[0;1;37;44m";
const char* const SGR_HEAD = "\x1b[0;1;36;40m";
const char* const SGR_RANK = "\x1b[0;1;33;40m";
const char* const SGR_NAME = "\x1b[0;37;40m";
const char* const SGR_SCORE = "\x1b[0;1;32;40m";
const char* const SGR_LABEL = "\x1b[0;36;40m";
const char* const SGR_VALUE = "\x1b[0;1;37;40m";
const char* const SGR_WINNER = "\x1b[0;1;33;40m";
const char* const SGR_RESET = "\x1b[0;40m";

// One line: pieces of text, each in a colour.
struct piece {
  // Not owned: it points at one of the SGR_ literals, which last as long as the program.
  const char* sgr;
  std::string text;
};
using line = std::vector<piece>;

std::vector<line> bulletinlines(const std::string& bbsname, const gamefilesrec& g) {
  std::vector<line> out;
  std::string title = "Quibrix 93 at " + printable(bbsname);
  // The cut must come first: WIDTH - title.size() is unsigned, and a longer title would turn the
  // padding count into a huge number.
  if (title.size() > WIDTH) title.resize(WIDTH);
  title += std::string(WIDTH - title.size(), ' ');
  out.push_back({{SGR_TITLE, title}});
  out.push_back({});
  out.push_back({{SGR_HEAD, "Rank   Name                          Cheese Stored"}});
  const std::vector<rankrec> listed = listedranks(rankroster(g.roster), g.roster.numslots);
  int r = 0;
  for (const rankrec& e : listed) {
    // rankline's columns, each part in its colour.
    const std::string whole = rankline(++r, printable(e.name.str()), e.score);
    // The cuts at 8 and 37 must match rankline's column widths. A line shorter than 37 characters
    // would make the last substr throw std::out_of_range.
    out.push_back({{SGR_RANK, whole.substr(0, 8)}, {SGR_NAME, whole.substr(8, 29)}, {SGR_SCORE, whole.substr(37)}});
  }
  if (listed.empty()) out.push_back({{SGR_NAME, "Nobody has played this game yet."}});
  out.push_back({});
  out.push_back({{SGR_LABEL, "Cheese left in the maze: "},
                 {SGR_VALUE, std::to_string(g.cheeseleft)},
                 {SGR_LABEL, " of " + std::to_string(NUM_CHEESE) + "      Players: "},
                 {SGR_VALUE, std::to_string(takenslots(g.roster))},
                 {SGR_LABEL, " of " + std::to_string(NUM_SLOTS)}});
  out.push_back({});
  out.push_back({{SGR_LABEL, "Winner(s) of the last game:"}});
  // The names, ", " between them, as many to a line as fit.
  line cur;
  size_t used = 0;
  const std::vector<std::string> winners = lastwinners(g.slist);
  for (size_t i = 0; i < winners.size(); i++) {
    std::string name = printable(winners[i]) + (i + 1 < winners.size() ? "," : "");
    // The 1 is the blank between names. With 70 columns used, a name of 8 with its comma makes 79
    // and fits, while one of 9 moves to a new line. Testing used > 0 keeps an overlong first name
    // from pushing an empty line.
    if (used > 0 && used + 1 + name.size() > WIDTH) {
      out.push_back(cur);
      cur.clear();
      used = 0;
    }
    if (used > 0) {
      cur.push_back({SGR_WINNER, " "});
      used++;
    }
    cur.push_back({SGR_WINNER, name});
    used += name.size();
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

std::vector<std::string> lastwinners(const slistrec& s) {
  std::vector<std::string> out;
  for (int i = 0; i < std::min<int>(s.numwinners, NUM_SLOTS); i++)
    if (s.winners[i].str() != FREESLOT) out.push_back(s.winners[i].str());
  // Keeps the result from being empty, so the heading for the last game's winners has at least one
  // entry under it.
  if (out.empty()) out.push_back("Nobody");
  return out;
}

// Looks at every slot instead of trusting numslots, which findplayer raises to the highest slot
// filled: with slots 1 and 3 taken and 2 free, the answer is 2.
int takenslots(const rosterrec& r) {
  int n = 0;
  for (const playerrec& p : r.slots)
    if (p.name.str() != FREESLOT) n++;
  return n;
}

std::string printable(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    // Where char is signed, code page 437 characters from 80h up would be negative, pass the test
    // for less than 20h and become question marks.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

// Trailing blanks are cut from each line, so the title loses the padding that only its coloured
// bar needs.
std::string bulletinplain(const std::string& bbsname, const gamefilesrec& g) {
  std::string out;
  for (const line& l : bulletinlines(bbsname, g)) {
    std::string text;
    for (const piece& p : l) text += p.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\r\n";
  }
  return out;
}

std::string bulletinansi(const std::string& bbsname, const gamefilesrec& g) {
  // The colour is set before the screen is cleared, because many terminals erase with the current
  // background.
  std::string out = std::string(SGR_RESET) + "\x1b[2J\x1b[H";
  for (const line& l : bulletinlines(bbsname, g)) {
    const char* cur = nullptr;
    for (const piece& p : l) {
      // Compares the codes' text, not the pointers, and sends a code only when it changes, so a
      // row of winners needs just one.
      if (cur == nullptr || std::string(cur) != p.sgr) out += p.sgr;
      cur = p.sgr;
      out += p.text;
    }
    if (cur != nullptr) out += SGR_RESET;
    out += "\r\n";
  }
  return out;
}

int writebulletins(const std::string& dir, const std::string& bbsname, const gamefilesrec& g, std::string& msg,
                   std::vector<std::string>* written) {
  msg.clear();
  std::string where = dir.empty() ? pc::DosRealDir(MAZEFILE) : dir;
  // An empty path gets no slash, which would otherwise turn it into the root directory.
  if (!where.empty() && where.back() != '/' && where.back() != '\\') where += '/';
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{SCOREPLAIN, bulletinplain(bbsname, g)}, {SCOREANSI, bulletinansi(bbsname, g)}};
  for (const auto& f : files) {
    const std::string path = where + f.name;
    const int err =
        pc::DosTryWriteRecord(path, reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    // The plain file goes first, so a failure on the second leaves a new plain bulletin on disk,
    // and written then names that one alone.
    if (err != 0) {
      const std::string why = pc::DosRefusal().empty() ? pc::DosErrorText(err) : pc::DosRefusal();
      msg = "The score bulletin " + path + " could not be written (" + why + "); " +
            (dir.empty() ? std::string("let the door's user write the game directory")
                         : "check SCOREDIR in QBX93.CTL and let the door's user write there") +
            ", or turn the bulletins off with SCOREFILES OFF.";
      return err;
    }
    if (written) written->push_back(pc::DosFullPath(path));
  }
  return 0;
}

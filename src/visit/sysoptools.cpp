/*
 * Runs the sysop's shell commands: SysopTool reads the control file into the shared door record,
 * then hands over to one tool, whose result becomes the exit code. Status and score runs take a
 * single snapshot of the game files and format it afterwards, outside the lock. A reset passes its
 * refusals and its question first, then holds off visits, writes the new game under the lock, lets
 * visits in again and refreshes the bulletins from what it read back. Text stays in CP437 until a
 * line is complete, because the column widths count bytes.
 */
#include "visit/sysoptools.h"

#include <nlohmann/json.hpp>

#include "door/config.h"
#include "door/doorrec.h"
#include "game/bulletin.h"
#include "game/gamestate.h"
#include "game/ranks.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/system.h"

namespace {

// A CP437 text as UTF-8.  Control characters become "?" for a terminal, or
// stay control characters for JSON, whose writer escapes them.
std::string utf8(const std::string& s, bool keepcontrols) {
  std::string out;
  for (char c : s) {
    // Without the cast, a byte above 127 could be negative where char is signed and would pass the
    // test for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20)
      out += keepcontrols ? c : '?';
    else
      out += pc::Cp437ToUtf8(u);
  }
  return out;
}

std::string pad(std::string s, size_t n) {
  // Counts bytes, so it must run before utf8, which can turn one character into several bytes. A
  // longer text comes back uncut and pushes the later columns right.
  if (s.size() < n) s += std::string(n - s.size(), ' ');
  return s;
}

std::string padleft(const std::string& s, size_t n) { return s.size() < n ? std::string(n - s.size(), ' ') + s : s; }

std::string nodelist(const std::vector<int>& nodes) {
  std::string s;
  for (size_t i = 0; i < nodes.size(); i++) s += (i ? ", " : "") + std::to_string(nodes[i]);
  return s;
}

// The game directory, for messages.
std::string gamedir() {
  std::string d = pc::DosFullPath(".");
  // The size test leaves a bare "/." alone, which would otherwise be cut to an empty name.
  if (d.size() > 2 && d.compare(d.size() - 2, 2, "/.") == 0) d.resize(d.size() - 2);
  return d;
}

void say(const sysoptoolrec& t, const std::string& text) {
  if (t.out) t.out(text);
}

// The game files as they are now, read under the lock; a directory without a
// game yet is file error 2.
gamefilesrec readnow(std::vector<int>* playing) {
  gamefilesrec g;
  // Held until the return, so the files and the list of playing nodes belong to the same moment.
  gamelock lock;
  if (!readgamefiles(g))
    pc::RunError(pc::DOSERR_FILE_NOT_FOUND,
                 std::string(MAZEFILE) + ": there is no game in " + gamedir() +
                     " yet (the first visit makes one; run the sysop's tools in the game directory)");
  if (playing) *playing = playingnodes();
  return g;
}

int scores(const sysoptoolrec& t) {
  if (door.scoredirtoolong) {
    pc::HostNotice(SCOREDIR_TOO_LONG);
    return 1;
  }
  const gamefilesrec g = readnow(nullptr);
  std::string msg;
  std::vector<std::string> written;
  const int err = writebulletins(door.scoredir, door.bbsname, g, msg, &written);
  if (err != 0) {
    pc::HostNotice(msg);
    return err;
  }
  // Reached only when the whole write succeeded; after an error the notice alone appears and no
  // file is listed.
  for (const std::string& w : written) say(t, "Wrote " + w + "\n");
  return 0;
}

int status(const sysoptoolrec& t) {
  std::vector<int> playing;
  const gamefilesrec g = readnow(&playing);
  say(t, t.json ? statusjson(door.bbsname, g, playing) : statustext(door.bbsname, g, playing));
  return 0;
}

void waitnote() {
  pc::HostNotice("Waiting for the visits in progress to end (at most " + std::to_string(RESET_WAIT_SECONDS / 60) +
                 " minutes; Ctrl-C gives up) ...");
}

int reset(const sysoptoolrec& t) {
  // An early look, so that a hopeless request is refused before the sysop is asked anything. It
  // settles nothing: a visit can begin while the question stands, which is why holdvisits decides
  // later.
  const std::vector<int> before = playingnodes();
  const std::string dir = gamedir();
  if (!before.empty() && !t.wait && !t.force) {
    pc::HostNotice("A visit is in progress on node " + nodelist(before) +
                   ": no new game was begun.  Try again when it has ended, or give --wait to wait for it, or "
                   "--force to begin the new game now (that visit's results are then lost at its save).");
    return 1;
  }
  if (!t.yes) {
    // A missing ask function counts as -1, the same as having no terminal, so an unattended run
    // changes nothing unless it was given --yes.
    const int answer =
        t.ask ? t.ask("Begin a new game in " + dir +
                      "?  New cheese, every slot free; the top ten and the last game's winners stay.  [y/N] ")
              : -1;
    if (answer < 0) {
      pc::HostNotice("--reset asks before it begins a new game, and there is no terminal to ask on; give --yes to "
                     "begin it without asking.");
      return 1;
    }
    if (answer == 0) {
      pc::HostNotice("Nothing was changed.");
      return 1;
    }
  }
  // With --force the hold is never tried, even if --wait is given too. Without --wait the bound is
  // 0 seconds and no waiting note is passed.
  if (!t.force && !holdvisits(t.wait ? RESET_WAIT_SECONDS : 0, t.wait ? &waitnote : nullptr)) {
    const std::vector<int> now = playingnodes();
    if (t.wait)
      pc::RunError(33, "visits still in progress on node " + nodelist(now) + " after " +
                           std::to_string(RESET_WAIT_SECONDS / 60) + " minutes; no new game was begun");
    // The hold failed although no node is playing, so what stands in the way is another reset's
    // hold and not a visit.
    if (now.empty())
      pc::HostNotice("Another --reset --wait is waiting for the visits in progress: no new game was begun; it "
                     "begins one itself once they have ended.");
    else
      pc::HostNotice("A visit began on node " + nodelist(now) + " meanwhile: no new game was begun; try again.");
    return 1;
  }
  game.mazerec = static_cast<uint8_t*>(pc::GetMem(MAZEREC_SIZE));
  std::vector<int> losing;
  gamefilesrec after;
  {
    // The inner braces end the lock before visits are let in and the bulletins are written. The
    // losing nodes are listed under the same lock as the write, so the message names the visits
    // present at the change, and the files are read back before another node can alter them.
    gamelock lock;
    if (t.force) losing = playingnodes();
    writenewgame();
    readgamefiles(after);
  }
  // Comes after the new game is completely written, so a visit that was kept waiting finds that
  // game and not the old one.
  letvisitsin();
  pc::FreeMem(game.mazerec, MAZEREC_SIZE);
  game.mazerec = nullptr;
  say(t, "A new game has begun in " + dir + ": new cheese, every slot free.\n");
  if (!losing.empty())
    say(t, std::to_string(losing.size()) + (losing.size() == 1 ? " node" : " nodes") + " (" + nodelist(losing) +
               ") had a visit in progress; its results are lost at its save.\n");
  // A bulletin failure is only reported on the console; the reset has already happened and still
  // returns 0.
  savedscores(after);
  return 0;
}

}  // namespace

void savedscores(const gamefilesrec& files) {
  if (!door.scorefiles) return;
  std::string msg;
  if (writebulletins(door.scoredir, door.bbsname, files, msg) != 0) pc::CrtWriteLn(msg);
}

std::string statustext(const std::string& bbsname, const gamefilesrec& g, const std::vector<int>& playing) {
  std::string s = "Quibrix 93 at " + utf8(bbsname, false) + "\n";
  s += "Cheese left in the maze: " + std::to_string(g.cheeseleft) + " of " + std::to_string(NUM_CHEESE) + "\n";
  s += "Players: " + std::to_string(takenslots(g.roster)) + " of " + std::to_string(NUM_SLOTS) + "\n\n";
  s += "Rankings for this game:\nRank   Name                          Cheese Stored\n";
  const std::vector<rankrec> listed = listedranks(rankroster(g.roster), g.roster.numslots);
  int r = 0;
  // Ranks count up by position, so equal scores still get successive numbers.
  for (const rankrec& e : listed) s += utf8(rankline(++r, e.name.str(), e.score), false) + "\n";
  if (listed.empty()) s += "Nobody has played this game yet.\n";
  s += "\nSlot  Name                      X    Y  Carried  Stored\n";
  for (int i = 0; i < NUM_SLOTS; i++) {
    const playerrec& p = g.roster.slots[i];
    std::string row = padleft(std::to_string(i + 1), 4) + "  ";
    if (p.name.str() == FREESLOT) {
      row += "(free)";
    } else {
      // The widths match the heading above: 6 for the slot, 22 for the name, then 5, 5, 9 and 8,
      // so X ends in column 33, Y in 38, Carried in 47 and Stored in 55.
      row += pad(p.name.str(), 22) + padleft(std::to_string(p.x), 5) + padleft(std::to_string(p.y), 5) +
             padleft(std::to_string(p.carried), 9) + padleft(std::to_string(p.stored), 8);
    }
    s += utf8(row, false) + "\n";
  }
  std::string winners;
  for (const std::string& w : lastwinners(g.slist)) winners += (winners.empty() ? "" : ", ") + w;
  s += "\nWinner(s) of the last game: " + utf8(winners, false) + "\n";
  s += "Playing now: " + (playing.empty() ? std::string("nobody") : "node " + nodelist(playing)) + "\n";
  return s;
}

std::string statusjson(const std::string& bbsname, const gamefilesrec& g, const std::vector<int>& playing) {
  using json = nlohmann::ordered_json;
  json o;
  o["bbs"] = utf8(bbsname, true);
  o["cheese_left"] = g.cheeseleft;
  json slots = json::array();
  for (int i = 0; i < NUM_SLOTS; i++) {
    const playerrec& p = g.roster.slots[i];
    const bool free = p.name.str() == FREESLOT;
    json e;
    e["slot"] = i + 1;
    // A free slot is given as null, so a reader of the JSON need not know the marker text that
    // stands in the roster.
    e["name"] = free ? json(nullptr) : json(utf8(p.name.str(), true));
    e["x"] = p.x;
    e["y"] = p.y;
    e["carried"] = p.carried;
    e["stored"] = p.stored;
    slots.push_back(e);
  }
  o["slots"] = slots;
  // Made an array explicitly: a default json value would print as null, not [], when nobody is
  // ranked.
  json standings = json::array();
  int r = 0;
  for (const rankrec& e : listedranks(rankroster(g.roster), g.roster.numslots)) {
    json j;
    j["rank"] = ++r;
    j["name"] = utf8(e.name.str(), true);
    j["stored"] = e.score;
    standings.push_back(j);
  }
  o["standings"] = standings;
  json winners = json::array();
  for (const std::string& w : lastwinners(g.slist)) winners.push_back(utf8(w, true));
  o["last_winners"] = winners;
  o["playing_nodes"] = playing;
  // With no indent given, dump writes a single line. It throws on invalid UTF-8, so a CP437 string
  // must pass through utf8 before it is stored here.
  return o.dump() + "\n";
}

int SysopTool(const sysoptoolrec& t) {
  // Must come before the tools, which take the board name and the score directory from the door
  // record.
  ReadConfig("QBX93.CTL");
  switch (t.tool) {
    case sysoptool::scores: return scores(t);
    case sysoptool::status: return status(t);
    case sysoptool::reset: return reset(t);
  }
  return 1;
}

#include "game/gamefiles.h"

#include <algorithm>
#include <vector>

#include "game/gamestate.h"
#include "game/maze.h"
#include "game/merge.h"
#include "game/ranks.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/random.h"
#include "pc/system.h"

namespace {

bool missing(const std::string& name) { return pc::DosGetFAttr(name) == pc::DOSERR_FILE_NOT_FOUND; }

int16_t clampto(int v, int hi) { return static_cast<int16_t>(std::clamp(v, 1, hi)); }

// A damaged player file must not put a position or hole outside the maze into
// play or back into the file.  A taken slot's hole is pulled into the maze and
// a position outside it goes back to the hole; in a free slot a value outside
// the maze becomes 0.  numslots is at most 12, carried at most 10.
void checkroster(rosterrec& r) {
  if (r.numslots > NUM_SLOTS) r.numslots = NUM_SLOTS;
  for (playerrec& p : r.slots) {
    if (p.carried > 10) p.carried = 10;
    if (p.name.str() == FREESLOT) {
      if (p.x < 0 || p.x > MAZE_W) p.x = 0;
      if (p.y < 0 || p.y > MAZE_H) p.y = 0;
      if (p.homex < 0 || p.homex > MAZE_W) p.homex = 0;
      if (p.homey < 0 || p.homey > MAZE_H) p.homey = 0;
      continue;
    }
    if (!InMaze(p.homex, p.homey)) {
      p.homex = clampto(p.homex, MAZE_W);
      p.homey = clampto(p.homey, MAZE_H);
    }
    if (!InMaze(p.x, p.y)) {
      p.x = p.homex;
      p.y = p.homey;
    }
  }
}

// A cheese entry naming a cell outside the maze is a taken piece inside it.
void checkcheese(std::array<Cheezrec, NUM_CHEESE>& list) {
  for (Cheezrec& c : list) {
    if (InMaze(c.x, c.y)) continue;
    c.x = static_cast<uint8_t>(std::clamp<int>(c.x, 1, MAZE_W));
    c.y = static_cast<uint8_t>(std::clamp<int>(c.y, 1, MAZE_H));
    c.present = 0;
  }
}

// Puts cheeseleft, the cheese list and the standings into the maze record.
void storemaze() {
  uint8_t* rec = game.mazerec;
  rec[CHEESE_OFFSET] = static_cast<uint8_t>(game.cheeseleft & 0xFF);
  rec[CHEESE_OFFSET + 1] = static_cast<uint8_t>(game.cheeseleft >> 8);
  StoreCheese(game.cheeselist, rec + CHEESELIST_OFFSET);
  StoreSlist(game.slist, rec + SLIST_OFFSET);
}

// The rest of the game files in the maze record (and the player file) as
// a won game leaves them: new cheese, every slot free.
rosterrec freshroster() {
  rosterrec fresh;
  playerrec free;
  free.name.set(FREESLOT);
  fresh.slots.fill(free);
  fresh.numslots = 0;
  return fresh;
}

}  // namespace

savehookrec savehook;

std::string filesafe(const std::string& s) {
  std::string out = s.substr(0, 255);
  for (char& c : out)
    if (c == ' ' || c == '*' || c == '.' || c == '/' || c == '?' || c == '\\') c = 'X';
  return out;
}

std::string mapname() {
  if (!game.mapfile.empty()) return game.mapfile;
  std::string n = filesafe(game.callername).substr(0, 8);
  for (char& c : n) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':') c = 'X';
  }
  return n + ".MAP";
}

void loadmaze() {
  gamelock lock;
  readmaze();
  game.basecheese = game.cheeselist;
  game.basecheeseleft = game.cheeseleft;
  // A game won and begun anew on another node since the player file was
  // read: the caller joins the new game, as a new player.
  if (game.admitmaze && !samegame(game.admitcheese, game.cheeselist)) loadroster();
}

void readmaze() {
  uint8_t* rec = game.mazerec;
  if (missing(MAZEFILE)) {
    makemaze();
    std::copy(game.mapgrid.begin(), game.mapgrid.end(), rec);
    for (rankrec& r : game.slist.topten) {
      r.name.set("                  ");
      r.score = 0;
    }
    game.slist.winners[0].set("Nobody");
    game.slist.numwinners = 1;
    // Every node that starts now must play this same new game, so it is in
    // the file before play begins.
    sortranks();
    savemaze();
    return;
  }
  pc::DosReadRecord(MAZEFILE, rec, MAZEREC_SIZE);
  std::copy_n(rec, GRID_BYTES, game.mapgrid.begin());
  game.cheeseleft = static_cast<uint16_t>(rec[CHEESE_OFFSET] | (rec[CHEESE_OFFSET + 1] << 8));
  LoadCheese(rec + CHEESELIST_OFFSET, game.cheeselist);
  LoadSlist(rec + SLIST_OFFSET, game.slist);
  checkcheese(game.cheeselist);
  if (game.slist.numwinners > NUM_SLOTS) game.slist.numwinners = NUM_SLOTS;
}

void savemaze() {
  storemaze();
  pc::DosWriteRecord(MAZEFILE, game.mazerec, MAZEREC_SIZE);
}

void loadroster() {
  gamelock lock;
  readroster();
  game.admitmaze = readgameid(game.admitcheese);
  findplayer();
  game.baseplayer = game.player;
  sortranks();
}

void readroster() {
  if (missing(USERFILE)) {
    playerrec free;
    free.name.set(FREESLOT);
    game.player = free;
    game.roster.slots.fill(free);
    game.roster.numslots = 0;
  } else {
    uint8_t buf[ROSTER_SIZE];
    pc::DosReadRecord(USERFILE, buf, ROSTER_SIZE);
    LoadRoster(buf, game.roster);
    checkroster(game.roster);
  }
}

bool sameplayer(const std::string& slotname, const std::string& callername) {
  return slotname == callername || slotname == callername + " ";
}

void findplayer() {
  game.myslot = 0;
  game.newplayer = false;
  for (int i = 1; i <= NUM_SLOTS; i++) {
    if (sameplayer(game.roster.slots[i - 1].name.str(), game.callername)) {
      game.myslot = static_cast<uint8_t>(i);
      game.player = game.roster.slots[i - 1];
      game.player.name.set(game.callername);  // the slot is saved under the name as it is now
      game.player.carried = 0;
      return;
    }
  }
  game.newplayer = true;
  pc::randomize();
  playerrec& p = game.player;
  p.homex = static_cast<int16_t>(pc::random(MAZE_W) + 1);
  p.homey = static_cast<int16_t>(pc::random(MAZE_H) + 1);
  p.x = p.homex;
  p.y = p.homey;
  p.carried = 0;
  p.name.set(game.callername);
  p.stored = 0;
  for (int i = 1; i <= NUM_SLOTS; i++) {
    if (game.roster.slots[i - 1].name.str() == FREESLOT) {
      game.myslot = static_cast<uint8_t>(i);
      game.roster.slots[i - 1] = p;
      if (game.myslot > game.roster.numslots) game.roster.numslots = game.myslot;
      return;
    }
  }
  game.gamefull = true;
}

void takelive() {
  playerrec& p = game.player;
  if (InMaze(game.posx, game.posy)) {
    p.x = game.posx;
    p.y = game.posy;
  } else if (InMaze(p.homex, p.homey)) {
    p.x = p.homex;
    p.y = p.homey;
  } else {
    p.x = 1;
    p.y = 1;
  }
  p.stored = game.stored;
  p.carried = std::min<uint8_t>(game.carried, 10);
}

void saveroster() {
  takelive();
  const playerrec& p = game.player;
  if (game.myslot >= 1 && game.myslot <= NUM_SLOTS) game.roster.slots[game.myslot - 1] = p;
  uint8_t buf[ROSTER_SIZE];
  StoreRoster(game.roster, buf);
  pc::DosWriteRecord(USERFILE, buf, ROSTER_SIZE);
}

void loadmap() {
  const std::string name = mapname();
  if (!missing(name) && !game.newplayer)
    pc::DosReadRecord(name, game.mapgrid.data(), GRID_BYTES, pc::doslink::never);
  else
    std::copy_n(game.mazerec, GRID_BYTES, game.mapgrid.begin());
  // Cats and cheese are marked by play from the cat table and the cheese
  // list; a mark left in the grid (a damaged map, or the cheese bit that the
  // maze's last cell can carry) would name nothing.
  for (uint8_t& v : game.mapgrid) v &= static_cast<uint8_t>(~(CELL_CAT | CELL_CHEESE));
}

void savemap() {
  for (uint8_t& v : game.mapgrid) v &= static_cast<uint8_t>(~(CELL_CAT | CELL_CHEESE));
  const std::string name = mapname();
  const int err = pc::DosTryWriteRecord(name, game.mapgrid.data(), GRID_BYTES, pc::doslink::never);
  if (err == 0) return;
  const std::string why = pc::DosRefusal();
  pc::CrtWriteLn("The map file " + name + " could not be written (" + pc::DosErrorText(err) +
                 (why.empty() ? std::string() : ": " + why) + "); only the map of the cells seen is lost.");
}

namespace {

std::vector<pc::dosrecord> gamepair(const uint8_t* maze, const uint8_t* roster) {
  return {pc::dosrecord{MAZEFILE, maze, MAZEREC_SIZE}, pc::dosrecord{USERFILE, roster, ROSTER_SIZE}};
}

void writegame() {
  storemaze();
  uint8_t buf[ROSTER_SIZE];
  StoreRoster(game.roster, buf);
  pc::DosWriteRecords(gamepair(game.mazerec, buf), JOURNALFILE);
}

// The game that follows a won one, written at once under the lock: new
// cheese in the maze record (its walls as they are) with the standings in
// memory, and a roster of free slots.
void writefreshgame() {
  makemaze();
  storemaze();
  uint8_t buf[ROSTER_SIZE];
  StoreRoster(freshroster(), buf);
  pc::DosWriteRecords(gamepair(game.mazerec, buf), JOURNALFILE);
}

}  // namespace

gamelock::gamelock(int timeoutsec) {
  const bool first = !pc::DosLocked();
  pc::DosLock(MAZEFILE, LOCKFILE, {MAZEFILE, USERFILE}, timeoutsec);
  if (!first) return;
  try {
    pc::DosFinishRecords(gamepair(nullptr, nullptr), JOURNALFILE);
  } catch (...) {
    pc::DosUnlock();
    throw;
  }
}

gamelock::~gamelock() { pc::DosUnlock(); }

bool readgameid(std::array<Cheezrec, NUM_CHEESE>& cheese) {
  std::string bytes;
  if (pc::DosReadFile(MAZEFILE, bytes, MAZEREC_SIZE) != 0 || bytes.size() != MAZEREC_SIZE) return false;
  LoadCheese(reinterpret_cast<const uint8_t*>(bytes.data()) + CHEESELIST_OFFSET, cheese);
  checkcheese(cheese);
  return true;
}

namespace {

// Whether two standings name the same last winners and the same top ten.
bool samehonours(const slistrec& a, const slistrec& b) {
  if (a.numwinners != b.numwinners) return false;
  for (int i = 0; i < a.numwinners && i < NUM_SLOTS; i++)
    if (a.winners[i].str() != b.winners[i].str()) return false;
  for (size_t i = 0; i < a.topten.size(); i++)
    if (a.topten[i].name.str() != b.topten[i].name.str() || a.topten[i].score != b.topten[i].score) return false;
  return true;
}

// The merging save, under the lock (awaited at most locksec); after wrote
// it, after holds the files as it left them.
savedrec mergesave(bool remote, int locksec, gamefilesrec& after, bool& wrote) {
  takelive();
  const playerrec mine = game.player;
  gamelock lock(locksec);
  pc::DosPausePoint("locked");

  // The game as the files hold it now.  Without a maze file (gone since the
  // visit loaded it) the visit's own maze stands in for it.
  std::array<Cheezrec, NUM_CHEESE> tcheese = game.basecheese;
  uint16_t tleft = game.basecheeseleft;
  slistrec tslist = game.slist;
  if (!missing(MAZEFILE)) {
    std::vector<uint8_t> rec(MAZEREC_SIZE);
    pc::DosReadRecord(MAZEFILE, rec.data(), MAZEREC_SIZE);
    LoadCheese(rec.data() + CHEESELIST_OFFSET, tcheese);
    checkcheese(tcheese);
    tleft = static_cast<uint16_t>(rec[CHEESE_OFFSET] | (rec[CHEESE_OFFSET + 1] << 8));
    LoadSlist(rec.data() + SLIST_OFFSET, tslist);
    if (tslist.numwinners > NUM_SLOTS) tslist.numwinners = NUM_SLOTS;
    std::copy_n(rec.data(), GRID_BYTES, game.mazerec);
  }
  const rosterrec mineroster = game.roster;
  readroster();
  rosterrec troster = game.roster;
  game.roster = mineroster;
  game.player = mine;

  savedrec res;
  if (!samegame(game.basecheese, tcheese)) {
    // A win records its winners and top ten; the sysop's reset leaves both.
    if (samehonours(game.slist, tslist))
      pc::CrtWriteLn("This game was reset by the sysop while " + game.callername +
                     " played; this visit's results are dropped.");
    else
      pc::CrtWriteLn("This game was won and a new one begun on another node while " + game.callername +
                     " played; the visit's results are dropped and the new game is kept.");
    res.how = saved::dropped;
    return res;
  }
  const slotmergerec slot = mergeslot(troster, game.baseplayer, mine, game.callername);
  if (slot.how == slotmerge::lost) {
    pc::CrtWriteLn("No player slot is free any more for " + game.callername +
                   " (other nodes took them all); the visit's results are lost.");
    res.how = saved::lost;
    return res;
  }
  const cheesemergerec cheese = mergecheese(game.basecheese, game.cheeselist, tcheese, remote);
  game.cheeselist = cheese.list;
  // A remote visit's count is the pieces its list took, not the number the
  // terminal reported: the two come in reports of their own, and a hang-up
  // between them must not leave a count that differs from the pieces left.
  const uint16_t myleft =
      remote ? static_cast<uint16_t>(std::max(0, game.basecheeseleft - cheese.taken)) : game.cheeseleft;
  game.cheeseleft = mergeleft(game.basecheeseleft, myleft, tleft, cheese.again);
  game.wonleft = game.cheeseleft;  // a win's reset below replaces cheeseleft
  game.roster = troster;
  if (slot.slot != 0) {
    game.myslot = static_cast<uint8_t>(slot.slot);
    game.player = game.roster.slots[slot.slot - 1];
  }
  game.slist = tslist;
  sortranks();
  checkwin();
  res.how = game.gamewon ? saved::won : saved::merged;
  if (!game.gamewon) {
    writegame();
  } else {
    // The won game is reset here, inside the lock, so that exactly one node
    // does it; the standings of the won game stay in memory to be shown.
    writefreshgame();
  }
  // What the hook is given: the files as this save left them, read under the lock.
  wrote = savehook.saved != nullptr && readgamefiles(after);
  return res;
}

}  // namespace

savedrec savegame(bool remote, int locksec) {
  game.inplay = false;  // whatever happens now, this visit is saved at most once
  pc::DosPausePoint("save");
  gamefilesrec after;
  bool wrote = false;
  const savedrec res = mergesave(remote, locksec, after, wrote);
  if (wrote && savehook.saved) savehook.saved(after);
  return res;
}

bool readgamefiles(gamefilesrec& out) {
  if (missing(MAZEFILE)) return false;
  std::vector<uint8_t> rec(MAZEREC_SIZE);
  pc::DosReadRecord(MAZEFILE, rec.data(), MAZEREC_SIZE);
  out.cheeseleft = static_cast<uint16_t>(rec[CHEESE_OFFSET] | (rec[CHEESE_OFFSET + 1] << 8));
  LoadSlist(rec.data() + SLIST_OFFSET, out.slist);
  if (out.slist.numwinners > NUM_SLOTS) out.slist.numwinners = NUM_SLOTS;
  const rosterrec roster = game.roster;
  const playerrec player = game.player;
  readroster();
  out.roster = game.roster;
  game.roster = roster;
  game.player = player;
  return true;
}

void writenewgame() {
  gamelock lock;
  readmaze();  // (a new maze, written at once, when there is none)
  game.roster = freshroster();
  game.player = game.roster.slots[0];
  game.myslot = 0;
  sortranks();
  writefreshgame();
}

bool markvisit(int node, const std::function<void()>& onwait) {
  return pc::DosMarkUse(MAZEFILE, LOCKFILE, {MAZEFILE, USERFILE}, node == 0 ? VISITBYTES : node, LOCK_WAIT_SECONDS,
                        TURNSTILEBYTE, onwait);
}

std::vector<int> playingnodes() {
  std::vector<int> nodes;
  for (long b : pc::DosUsesNow(MAZEFILE, LOCKFILE, 1, VISITBYTES)) nodes.push_back(b == VISITBYTES ? 0 : int(b));
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

bool holdvisits(int timeoutsec, void (*onwait)()) {
  return pc::DosShutOutUses(MAZEFILE, LOCKFILE, {MAZEFILE, USERFILE}, 1, VISITBYTES, timeoutsec,
                            [onwait] {
                              if (onwait) onwait();
                            },
                            TURNSTILEBYTE);
}

void letvisitsin() { pc::DosLetUsesIn(); }

void freeallslots() {
  game.roster = freshroster();
  game.player = game.roster.slots[0];
}

void beginplay(bool remote) {
  game.inplay = true;
  game.playremote = remote;
}

void saveplayed() {
  if (!game.inplay) return;
  const bool local = !game.playremote;
  pc::CrtWriteLn("Saving what " + game.callername + " played so far");
  savegame(game.playremote, HANGUP_LOCK_SECONDS);
  if (local) savemap();
}

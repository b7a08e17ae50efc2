// The game files: the maze file "QBXMAZE.DAT" (30,011 bytes), the player file
// "QBXUSERS.DAT" (386 bytes) and one map file of 26,250 bytes per caller, all
// in the current directory and read or written whole.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/gamestate.h"

// Reads the maze file into the maze record, mapgrid, cheeseleft, cheeselist
// and the standings; makes a new maze when the file is missing.
void loadmaze();
// Writes the maze file (mazegrid as loaded or created, the cheese and the standings).
void savemaze();
// Reads the player file or makes an empty roster, then findplayer and sortranks.
void loadroster();
// Finds or creates the caller's player: myslot, newplayer, gamefull, the live record.
void findplayer();
// Whether the name in a slot is the player callername: the same name, or the
// same followed by one blank, as a caller of one name (an alias) was once
// written, the blank before an empty last name kept.
bool sameplayer(const std::string& slotname, const std::string& callername);
// Puts the live position and counts into the caller's slot and writes the player file.
void saveroster();
// Reads the caller's map into mapgrid (or copies mazegrid when there is none
// or the caller is new to this game).
void loadmap();
// Writes mapgrid as the caller's map, without cat and cheese marks.  A map
// that cannot be written costs only itself: a console line says so.
void savemap();

// ---- Several nodes, one game. ----
// How long a node waits for another's lock on the game files.
constexpr int LOCK_WAIT_SECONDS = 30;

// Every node of a board may run the door in the same game directory at the
// same time.  Reading and writing the maze and player files happens under
// one lock shared by all of them (QBX93.LCK beside the maze file's real
// location); a visit's save merges its results into the files as the other
// nodes left them, and writes both files as one step.

// Holds the game files' lock for its lifetime; taking it finishes a save
// that a stopped node left half done.  A wait for it lasts at most
// timeoutsec, then run-time error 33.
class gamelock {
 public:
  explicit gamelock(int timeoutsec = LOCK_WAIT_SECONDS);
  ~gamelock();
  gamelock(const gamelock&) = delete;
  gamelock& operator=(const gamelock&) = delete;
};

// What a visit's save did.
enum class saved { merged, won, dropped, lost };
struct savedrec {
  saved how = saved::merged;
};

// The save at the end of a visit: the live values into the caller's record,
// then, under the lock, the visit's changes merged into the files as they
// are now (see merge.h), the standings rebuilt and the win decided on the
// merged game.  A won game is written already reset (new cheese, every slot
// free); the won game's roster and standings stay in memory to be shown.
// Nothing is written when the visit's game was won and reset on another
// node meanwhile (dropped) or a new player finds no free slot (lost); a
// console line says so.  remote: the cheese list came from the terminal.
// The lock is awaited at most locksec.  Ends the visit's play (inplay).
savedrec savegame(bool remote, int locksec = LOCK_WAIT_SECONDS);

// ---- A visit cut short. ----
// saveplayed is the one routine that keeps what a caller played when the
// visit ends before its course is done: the caller's carrier drops (in a key
// wait or in a block exchange), the BBS hangs up (SIGHUP) or the system asks
// the door to end (SIGTERM).  Every way of playing calls it from its way out
// before it halts; it does nothing outside play or when the visit's own save
// has begun, so calling it twice saves once.
//
// Play begins with beginplay, once the live values (position, carried and
// stored cheese) hold the caller's record and the game is loaded; from then on
// every turn the live values and the cheese list take is what saveplayed
// keeps.  It saves through savegame, the merging save under the lock, so what
// other nodes saved meanwhile stays; since a BBS kills a door some seconds
// after the hang-up (Synchronet: SIGKILL 10 s after SIGHUP), the lock is
// awaited at most HANGUP_LOCK_SECONDS, then run-time error 33.  A won game is
// written reset as at a normal end, its standings are not shown.  Local play
// also writes the caller's map after the game (a failed map costs the map only).
void beginplay(bool remote);
void saveplayed();
constexpr int HANGUP_LOCK_SECONDS = 5;

// The game files as they are on disk: the maze file's cheese left and
// standings, and the player file (twelve free slots when it is missing).
struct gamefilesrec {
  uint16_t cheeseleft = 0;
  slistrec slist;
  rosterrec roster;
};
// Reads them (the caller holds the lock).  False, with nothing read, when
// the maze file is missing; a file that cannot be read is a run-time error.
bool readgamefiles(gamefilesrec& out);

// What runs after every save that wrote the game files, once the lock is let
// go, with the files as that save left them (read under the lock).
struct savehookrec {
  void (*saved)(const gamefilesrec& files) = nullptr;
};
extern savehookrec savehook;

// A new game as a won game gets one, written at once under the lock (taken
// here unless the caller holds it): new cheese, every slot free, numslots 0;
// the walls, the top ten and the last game's winners stay as the file has
// them.  Without a maze file a new maze is made.  Needs the maze record; the
// game state holds the new game afterwards.
void writenewgame();

// ---- Visits in progress. ----
// A visit marks itself on the lock file for its whole length (a shared lock
// on one byte of QBX93.LCK: byte N for node N, node 0 on byte 256), so the
// mark ends with the process however it ends; the save's lock is byte 0.
// The mark is taken through the turnstile, byte 257, which a reset waiting
// for the visits in progress holds, so that new visits wait at their start
// instead of keeping it waiting.  The order of the locks, everywhere: the
// turnstile, the marks, byte 0.
constexpr long VISITBYTES = 256;
constexpr long TURNSTILEBYTE = VISITBYTES + 1;
// Takes the mark; when a waiting reset holds the turnstile, onwait runs once
// and the wait lasts at most the lock's bound (LOCK_WAIT_SECONDS): false
// then, with no mark.
bool markvisit(int node, const std::function<void()>& onwait = {});
// The nodes whose visits are in progress now, in order.
std::vector<int> playingnodes();
// Keeps new visits from starting (they wait at their mark) once every visit
// in progress has ended, waiting at most timeoutsec for that (0: no wait);
// false when visits are still in progress then.  letvisitsin ends it.
bool holdvisits(int timeoutsec, void (*onwait)() = nullptr);
void letvisitsin();

// After a won game has been shown: the caller's record and all twelve slots
// free, numslots 0 (in memory; the files already hold it).
void freeallslots();

// The live position and counts into the caller's record (saveroster's first step).
void takelive();
// The maze file as it is (or a new maze, written at once, when it is
// missing), and the player file as it is, without the lock.
void readmaze();
void readroster();
// The cheese list of the maze file, as the identity of its game; false when
// the file is missing or short.
bool readgameid(std::array<Cheezrec, NUM_CHEESE>& cheese);

// The copy of s in which every space, "*", ".", "/", "?" and "\" is "X".
std::string filesafe(const std::string& s);
// The caller's map file name: game.mapfile when set, else filesafe(callername)
// cut to 8 characters, with ":" and control characters also made "X",
// followed by ".MAP".
std::string mapname();

inline const char* const MAZEFILE = "QBXMAZE.DAT";
inline const char* const USERFILE = "QBXUSERS.DAT";
inline const char* const FREESLOT = "NOPLAYER";
inline const char* const LOCKFILE = "QBX93.LCK";
inline const char* const JOURNALFILE = "QBX93.JNL";

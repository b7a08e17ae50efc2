// The score bulletins a BBS shows from its menus: QBXSCORE.ASC, plain CP437
// text with CR LF line ends and at most 79 columns, and QBXSCORE.ANS, the
// same in ANSI colours on a screen that fits 80 x 24.  Both hold the board's
// name, the standings of the current game, the cheese left, the players and
// the winners of the last game, made from the game files as a save left
// them.
#pragma once
#include <string>
#include <vector>

#include "game/gamefiles.h"

inline const char* const SCOREPLAIN = "QBXSCORE.ASC";
inline const char* const SCOREANSI = "QBXSCORE.ANS";

// The winners of the last game as they are shown: winners 1..numwinners,
// free slots left out; "Nobody" when none is left.
std::vector<std::string> lastwinners(const slistrec& s);

// How many of the twelve slots are taken.
int takenslots(const rosterrec& r);

// A name or board name as a text file may hold it: control characters
// (00h-1Fh, 7Fh) become "?", so no name can end a line or start an escape
// sequence on a caller's screen.
std::string printable(const std::string& s);

// The two bulletins' bytes.
std::string bulletinplain(const std::string& bbsname, const gamefilesrec& g);
std::string bulletinansi(const std::string& bbsname, const gamefilesrec& g);

// Writes both into dir (empty: the directory where the maze file really
// lies), each replacing the old one atomically.  0, or the DOS error with
// what went wrong and what to do in msg; the paths written in written.
int writebulletins(const std::string& dir, const std::string& bbsname, const gamefilesrec& g, std::string& msg,
                   std::vector<std::string>* written = nullptr);

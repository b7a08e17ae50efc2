// The sysop's side of the door program, run from the shell in the game
// directory (no drop file, no caller): the score bulletins, the game's state,
// and a new game.  Each reads QBX93.CTL as the door does and works on the
// game files under the lock every node takes.
#pragma once
#include <string>

#include "game/gamefiles.h"

enum class sysoptool { scores, status, reset };

struct sysoptoolrec {
  sysoptool tool = sysoptool::status;
  bool json = false;   // --status: one JSON object
  bool yes = false;    // --reset: without asking
  bool wait = false;   // --reset: wait until no visit is in progress (at most 10 minutes)
  bool force = false;  // --reset: even while visits are in progress
  // The seams the program wires: standard output, and a question on the
  // sysop's terminal (1 yes, 0 no, -1 when there is no terminal to ask on).
  void (*out)(const std::string& text) = nullptr;
  int (*ask)(const std::string& question) = nullptr;
};

// Runs one tool; returns the exit code (0 done, 1 refused).  Errors a file
// or the lock gives halt as the door's do (2, 3, 5, 100, 101, 33, 104).
int SysopTool(const sysoptoolrec& t);

// The bound of --reset --wait, in seconds.
constexpr int RESET_WAIT_SECONDS = 600;

// After a save that wrote the game files: the score bulletins, unless
// SCOREFILES OFF; a failure is said on the console and nothing else.
void savedscores(const gamefilesrec& files);

// The game's state as --status prints it, and as its JSON object.
std::string statustext(const std::string& bbsname, const gamefilesrec& g, const std::vector<int>& playing);
std::string statusjson(const std::string& bbsname, const gamefilesrec& g, const std::vector<int>& playing);

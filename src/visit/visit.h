// The visit: one caller's run of the program, from the door start-up to the end.
#pragma once
#include <string>

// The main sequence of a run.
void QbxMain();

// Title screen and admission; true when the caller may play now.
bool admit();
// The course of an admitted visit, from the maze record to release.
void rungame();
// Returns the maze record and the sprites to the heap and closes graphics.
void release();

// The caller's first name, and a blank and the last name when the drop file
// gives one (a caller known by one name, an alias, has no blank after it).
std::string fullname();
// fullname cut to 15 characters: the caller's key in the player file.
std::string callername();

// The visit's module start-up, in order: console, graphics library, mouse,
// built-in serial driver, port switch, screen helpers.
void visitstartup();

// What a caller is told when a sysop's reset is waiting for the visits in
// progress as the visit starts, and when it still waits after the lock's bound.
inline const char* const RESET_AHEAD = "The sysop is starting a new game; one moment please.";
inline const char* const RESET_STILL_WAITING = "The sysop is starting a new game: please call again in a few minutes.";

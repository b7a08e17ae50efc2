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

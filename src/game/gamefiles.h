// The game files: the maze file "QBXMAZE.DAT" (30,011 bytes), the player file
// "QBXUSERS.DAT" (386 bytes) and one map file of 26,250 bytes per caller, all
// in the current directory and read or written whole.
#pragma once
#include <string>

// Reads the maze file into the maze record, mapgrid, cheeseleft, cheeselist
// and the standings; makes a new maze when the file is missing.
void loadmaze();
// Writes the maze file (mazegrid as loaded or created, the cheese and the standings).
void savemaze();
// Reads the player file or makes an empty roster, then findplayer and sortranks.
void loadroster();
// Finds or creates the caller's player: myslot, newplayer, gamefull, the live record.
void findplayer();
// Puts the live position and counts into the caller's slot and writes the player file.
void saveroster();
// Reads the caller's map into mapgrid (or copies mazegrid when there is none
// or the caller is new to this game).
void loadmap();
// Writes mapgrid as the caller's map, without cat and cheese marks.
void savemap();

// The copy of s in which every space, "*", ".", "/", "?" and "\" is "X".
std::string filesafe(const std::string& s);
// The caller's map file name: game.mapfile when set, else filesafe(callername)
// cut to 8 characters, with ":" and control characters also made "X",
// followed by ".MAP".
std::string mapname();

inline const char* const MAZEFILE = "QBXMAZE.DAT";
inline const char* const USERFILE = "QBXUSERS.DAT";
inline const char* const FREESLOT = "NOPLAYER";

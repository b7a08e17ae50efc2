// The terminal's own files, named from the tags the BBS sent: the cached maze
// of each BBS and the mini-map of seen cells of each caller on each BBS.
#pragma once
#include <cstdint>
#include <string>

// The 8 bytes of a tag as a name: every byte outside A-Z, a-z, 0-9 becomes
// "X", so nothing the BBS sends can reach a path ("/", "..", control bytes).
std::string tagname(const uint8_t* tag);

// "<bbstag>.MAZ": the wall grid of that BBS's maze (26,250 bytes).
std::string mazecachename(const std::string& bbstag);
// "<bbstag><usertag>.MAP": that caller's mini-map on that BBS.
std::string termmapname(const std::string& bbstag, const std::string& usertag);

// Reads a cached maze into grid (26,250 bytes); false when there is none or
// it is not exactly one grid long (then grid is untouched).
bool loadmazecache(const std::string& name, uint8_t* grid);
// Keeps the maze on file; a file that cannot be written (a read-only
// directory, a full disk, a link or anything but a plain file in its place)
// costs only the cache: a message says so and false comes back.  Neither
// these files nor the mini-maps are taken through a link.
bool savemazecache(const std::string& name, const uint8_t* grid);
// A map file the game can read: missing, or exactly one grid long.
bool mapfileusable(const std::string& name);
// The graphics driver file and the sprite files are all in the current
// directory or in a directory of pc::dos.datadirs (see pc::DosDataFile).
bool gamedatapresent();

// Making a game directory from the installed files (qbx93 --setup=DIR): the
// sample configuration, the download batch file, the sprites, the graphics
// driver file and whatever else the installation's data directory holds.
#pragma once
#include <string>
#include <vector>

namespace pc::host {

struct setuprec {
  std::string dir;  // --setup=DIR (empty: no setup asked for)
};
extern setuprec gamesetup;

// The installed data directory: share/qbx93 beside the program's own bin/
// (wherever the installation was moved), else the one under the install
// prefix the program was built for.  Empty when neither exists; looked then
// lists the places tried.
std::string InstalledDataDir(std::vector<std::string>* looked = nullptr);

// The data directories of a program that runs outside a game directory (the
// terminal, for pc::dos.datadirs): its own directory (where its archive was
// unpacked), then the installed data directory when there is one.
std::vector<std::string> ProgramDataDirs();

struct setupresult {
  std::vector<std::string> copied;  // names copied into the game directory
  std::vector<std::string> kept;    // names already there (in any case), left as they were
};

// Copies every file of from that dir lacks, creating dir when needed; a file
// already in dir under the same name in any case is never touched.  Returns
// an empty string, or what went wrong (what was copied before stays).
std::string SetupGameDir(const std::string& from, const std::string& dir, setupresult& res);

// --setup as the program runs it: finds the installed files, sets dir up and
// reports on out (errors on err).  Returns the exit status.
int RunSetup(const std::string& dir, std::string& out, std::string& err);

}  // namespace pc::host

// The remote start sequence: everything the remote terminal needs before play,
// sent as ten kinds of blocks, then the remote loop.  The running log goes to
// the local console only.
#pragma once
#include <string>

// The 8-character tag of a name: file-name safe, cut to 8 or filled with "X".
std::string fittag(const std::string& name);

// Sends the start blocks and, when all went well, runs Remoteloop.  Failures
// set game.comerror and leave a line on the console.
void SendInfo();
// The maze grid, one block of 150 cells per column (175 blocks).
void SendMaze();
// The cheese list, ten blocks of 100 entries (300 bytes).
void SendCheese();

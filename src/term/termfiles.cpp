/*
 * Turns the BBS's tags into file names and checks, reads and writes the files behind them. A maze
 * or map counts only when it is exactly GRID_BYTES long, so a cut or foreign file is not loaded as
 * a grid.
 */
#include "term/termfiles.h"

#include "display/view.h"
#include "game/gamestate.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/system.h"

// Reads exactly 8 bytes and needs no end mark: "AB-1" followed by four zero bytes gives
// "ABX1XXXX".
std::string tagname(const uint8_t* tag) {
  std::string s;
  for (int i = 0; i < 8; i++) {
    const uint8_t c = tag[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    s += ok ? static_cast<char>(c) : 'X';
  }
  return s;
}

std::string mazecachename(const std::string& bbstag) { return bbstag + ".MAZ"; }

std::string termmapname(const std::string& bbstag, const std::string& usertag) {
  return bbstag + usertag + ".MAP";
}

bool loadmazecache(const std::string& name, uint8_t* grid) {
  std::string bytes;
  // The limit is one byte over a grid, so that a longer file cannot pass the size test as a whole
  // one.
  if (pc::DosReadFile(name, bytes, GRID_BYTES + 1, pc::doslink::never) != 0 || bytes.size() != GRID_BYTES)
    return false;
  std::copy(bytes.begin(), bytes.end(), grid);
  return true;
}

bool savemazecache(const std::string& name, const uint8_t* grid) {
  const int err = pc::DosTryWriteRecord(name, grid, GRID_BYTES, pc::doslink::never);
  if (err == 0) return true;
  const std::string why = pc::DosRefusal();
  pc::CrtWriteLn("The maze could not be kept in " + name + " (" + pc::DosErrorText(err) +
                 (why.empty() ? std::string() : ": " + why) + "); playing on without it.");
  return false;
}

bool mapfileusable(const std::string& name) {
  // A file whose attributes cannot be read is taken as missing.
  if (pc::DosGetFAttr(name) != 0) return true;
  std::string bytes;
  return pc::DosReadFile(name, bytes, GRID_BYTES + 1, pc::doslink::never) == 0 && bytes.size() == GRID_BYTES;
}

bool gamedatapresent() {
  // Each from the current directory or from the terminal's data directories.
  if (pc::DosGetFAttr(pc::DosDataFile("SVGA256.BGI")) != 0) return false;
  for (const char* s : kSpriteNames)
    if (pc::DosGetFAttr(pc::DosDataFile(std::string(s) + ".BIT")) != 0) return false;
  return true;
}

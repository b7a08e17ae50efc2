#include "term/termfiles.h"

#include "display/view.h"
#include "game/gamestate.h"
#include "pc/dos.h"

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
  if (pc::DosReadFile(name, bytes, GRID_BYTES + 1) != 0 || bytes.size() != GRID_BYTES) return false;
  std::copy(bytes.begin(), bytes.end(), grid);
  return true;
}

void savemazecache(const std::string& name, const uint8_t* grid) { pc::DosWriteRecord(name, grid, GRID_BYTES); }

bool mapfileusable(const std::string& name) {
  if (pc::DosGetFAttr(name) != 0) return true;
  std::string bytes;
  return pc::DosReadFile(name, bytes, GRID_BYTES + 1) == 0 && bytes.size() == GRID_BYTES;
}

bool gamedatapresent() {
  // Each from the current directory or from the terminal's data directories.
  if (pc::DosGetFAttr(pc::DosDataFile("SVGA256.BGI")) != 0) return false;
  for (const char* s : kSpriteNames)
    if (pc::DosGetFAttr(pc::DosDataFile(std::string(s) + ".BIT")) != 0) return false;
  return true;
}

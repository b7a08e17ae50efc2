// The game files as the sysop's tools and the score bulletins read them: the
// standings block, the cheese left and the player file as a damaged disk or
// another program left them, and the board's name from QBX93.CTL.  Whatever
// they hold, the plain bulletin is at most 23 lines of at most 79 columns
// with no control character but its line ends, the ANSI one shows the same
// lines, and the status's JSON object is valid JSON.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "game/bulletin.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "visit/sysoptools.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2) out.push_back(text.substr(at, e - at));
  QBX_FUZZ_CHECK(at == text.size());
  return out;
}

// What a screen shows of the ANSI bulletin's line: its text without the SGR
// sequences (and the clear-screen at its start).
std::string Visible(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != 0x1b) {
      out += line[i];
      continue;
    }
    QBX_FUZZ_CHECK(i + 1 < line.size() && line[i + 1] == '[');
    size_t k = i + 2;
    while (k < line.size() && ((line[k] >= '0' && line[k] <= '9') || line[k] == ';')) k++;
    QBX_FUZZ_CHECK(k < line.size() && (line[k] == 'm' || line[k] == 'J' || line[k] == 'H'));
    i = k;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  qbxfuzz::ResetPc();
  GameStateReset();
  qbxfuzz::reader in(data, size);
  std::vector<uint8_t> maze(MAZEREC_SIZE, 0);
  const std::string slist = in.Bytes(SLIST_SIZE), users = in.Bytes(ROSTER_SIZE);
  std::copy(slist.begin(), slist.end(), maze.begin() + SLIST_OFFSET);
  maze[CHEESE_OFFSET] = in.Byte();
  maze[CHEESE_OFFSET + 1] = in.Byte();
  const std::string bbsname = in.Rest();
  qbxfuzz::WriteFile(MAZEFILE, maze.data(), maze.size());
  std::string roster = users + std::string(ROSTER_SIZE - users.size(), '\0');
  qbxfuzz::WriteFile(USERFILE, roster);

  gamefilesrec g;
  bool read = false;
  QBX_FUZZ_CHECK(qbxfuzz::ExitCodeOf([&] {
                   gamelock lock;
                   read = readgamefiles(g);
                 }) == -1);
  QBX_FUZZ_CHECK(read);

  const std::vector<std::string> plain = Lines(bulletinplain(bbsname, g));
  QBX_FUZZ_CHECK(plain.size() <= 23);
  for (const std::string& l : plain) {
    QBX_FUZZ_CHECK(l.size() <= 79);
    for (char c : l) QBX_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  const std::vector<std::string> ansi = Lines(bulletinansi(bbsname, g));
  QBX_FUZZ_CHECK(ansi.size() == plain.size());
  for (size_t i = 0; i < ansi.size(); i++) QBX_FUZZ_CHECK(Visible(ansi[i]) == plain[i]);

  QBX_FUZZ_CHECK(nlohmann::json::accept(statusjson(bbsname, g, {1, 2})));
  const std::string text = statustext(bbsname, g, {});
  for (char c : text) QBX_FUZZ_CHECK(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
  return 0;
}

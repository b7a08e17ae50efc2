// The screen does not depend on where the line's reads cut the bytes: every
// input of the ansi fuzz target's corpus (its seeds and the regressions it
// found) is fed cut at every byte and must leave the screen, cursor,
// colours and answers of the whole feed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "term/ansi.h"

namespace {

struct shown {
  std::vector<pc::crtcell> cells;
  int x = 0, y = 0;
  uint8_t attr = 0;
  std::string reply;
};

shown Feed(const std::string& bytes, size_t cut) {
  pc::CrtReset();
  term::AnsiReset(24);
  term::AnsiWrite(bytes.substr(0, cut));
  term::AnsiWrite(bytes.substr(cut));
  return shown{pc::crt.cells, pc::crt.curx, pc::crt.cury, pc::crt.textattr, term::AnsiTakeReply()};
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The corpus as the fuzz target reads it: a 16-bit cut, then the bytes.
std::vector<std::filesystem::path> Corpus() {
  const std::filesystem::path src = QBX_SOURCE_DIR;
  std::vector<std::filesystem::path> files = {src / "tests/term/fixtures/menu.ans",
                                              src / "tests/term/fixtures/cellar.ans"};
  for (const auto& e : std::filesystem::directory_iterator(src / "fuzz/regressions/ansi")) files.push_back(e.path());
  return files;
}

TEST(AnsiCut, EveryCorpusInputCutAtEveryByteShowsAsWhole) {
  const std::vector<std::filesystem::path> files = Corpus();
  ASSERT_GE(files.size(), 3u);
  for (const auto& f : files) {
    const std::string input = Slurp(f);
    ASSERT_GE(input.size(), 2u) << f;
    const std::string bytes = input.substr(2);
    const shown whole = Feed(bytes, bytes.size());
    int differ = 0;
    for (size_t cut = 0; cut < bytes.size() && differ < 3; cut++) {
      const shown part = Feed(bytes, cut);
      bool same = part.x == whole.x && part.y == whole.y && part.attr == whole.attr && part.reply == whole.reply;
      for (size_t i = 0; same && i < whole.cells.size(); i++)
        same = part.cells[i].ch == whole.cells[i].ch && part.cells[i].attr == whole.cells[i].attr;
      if (!same) {
        differ++;
        ADD_FAILURE() << f.filename() << " cut after byte " << cut << " differs from the whole feed";
      }
    }
  }
}

}  // namespace

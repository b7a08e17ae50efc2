// The README and the guides under docs/ link to each other, to pictures and to
// files of the source tree: every relative link must lead to a file that is
// there, and a link to a heading of a Markdown file to a heading that is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/halting.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The lines of a Markdown file outside its fenced code blocks.
std::vector<std::string> ProseLines(const std::string& text) {
  std::vector<std::string> out;
  bool fenced = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) out.push_back(line);
  }
  return out;
}

// A heading's anchor as the Markdown renderers make it: lower case, blanks as
// "-", punctuation dropped.
std::string Anchor(const std::string& heading) {
  std::string out;
  for (unsigned char c : heading) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80)
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '-';
  }
  return out;
}

std::set<std::string> Anchors(const fs::path& md) {
  std::set<std::string> out;
  for (const std::string& line : ProseLines(Read(md))) {
    size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    out.insert(Anchor(line.substr(hashes + 1)));
  }
  return out;
}

// Every relative link of the Markdown file md that leads nowhere, as
// "file: target".
std::vector<std::string> BrokenLinks(const fs::path& md, int* count) {
  static const std::regex link(R"(\]\(([^)\s]+)(\s+"[^"]*")?\))");
  std::vector<std::string> broken;
  for (const std::string& line : ProseLines(Read(md))) {
    for (std::sregex_iterator m(line.begin(), line.end(), link), end; m != end; ++m) {
      const std::string target = (*m)[1];
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      ++*count;
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path to = file.empty() ? md : md.parent_path() / file;
      if (!fs::exists(to)) {
        broken.push_back(md.filename().string() + ": " + target);
      } else if (hash != std::string::npos && to.extension() == ".md" &&
                 Anchors(to).count(target.substr(hash + 1)) == 0) {
        broken.push_back(md.filename().string() + ": " + target + " (no such heading)");
      }
    }
  }
  return broken;
}

TEST(DocLinks, EveryRelativeLinkOfTheReadmeAndTheGuidesResolves) {
  const fs::path src = QBX_SOURCE_DIR;
  std::vector<fs::path> files = {src / "README.md"};
  for (const auto& e : fs::recursive_directory_iterator(src / "docs"))
    if (e.path().extension() == ".md") files.push_back(e.path());
  int links = 0;
  for (const fs::path& md : files)
    for (const std::string& b : BrokenLinks(md, &links)) ADD_FAILURE() << fs::relative(md, src) << ": " << b;
  // The README links to the guides, the guides back: a check that found no
  // links at all read the wrong files.
  EXPECT_GE(files.size(), 10u);
  EXPECT_GE(links, 30);
}

TEST(DocLinks, FindsAMissingFileOrHeadingAndPassesOverCodeAndTheWeb) {
  qbxtest::ScratchDir dir;
  fs::create_directory(dir.path() / "sub");
  std::ofstream(dir.path() / "sub" / "b.md") << "# The Caller's Line\n\n## ANSI play\n";
  std::ofstream(dir.path() / "a.md") << "[ok](sub/b.md) [ok](sub/b.md#the-callers-line) ![p](sub/b.md#ansi-play)\n"
                                        "[gone](sub/c.md) [no heading](sub/b.md#nowhere) [self](#top)\n"
                                        "# Top\n"
                                        "[web](https://example.org/x.md) [mail](mailto:a@b)\n"
                                        "```\n[in code](missing.md)\n```\n";
  int links = 0;
  std::vector<std::string> broken = BrokenLinks(dir.path() / "a.md", &links);
  EXPECT_EQ(links, 6);
  EXPECT_EQ(broken, (std::vector<std::string>{"a.md: sub/c.md", "a.md: sub/b.md#nowhere (no such heading)"}));
}

}  // namespace

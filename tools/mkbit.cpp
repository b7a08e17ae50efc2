// mkbit: turns a sprite's art source (one character per pixel, with a legend
// giving each character its palette colour) into an image block, the form the
// graphics library's PutImage takes: 16-bit width - 1, 16-bit height - 1
// (little-endian), then width x height colour bytes, top row first.
//
//   mkbit SOURCE.txt OUTPUT.BIT
//
// Source: lines starting with ';' are comments; "c = N [words]" gives
// character c colour N (0..255); the line "image" starts the rows, which must
// all have the same width.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkbit SOURCE.txt OUTPUT.BIT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "mkbit: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<char, int> legend;
  std::vector<std::string> rows;
  bool image = false;
  std::string line;
  int lineno = 0;
  auto fail = [&](const std::string& why) {
    std::cerr << argv[1] << ":" << lineno << ": " << why << "\n";
    return 1;
  };
  while (std::getline(in, line)) {
    lineno++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (image) {
      if (line.empty()) continue;
      for (char c : line)
        if (!legend.count(c)) return fail(std::string("character '") + c + "' is not in the legend");
      if (!rows.empty() && line.size() != rows[0].size()) return fail("rows differ in width");
      rows.push_back(line);
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line == "image") {
      image = true;
      continue;
    }
    std::istringstream ls(line);
    std::string ch, eq;
    int colour = -1;
    if (!(ls >> ch >> eq >> colour) || ch.size() != 1 || eq != "=" || colour < 0 || colour > 255)
      return fail("expected a legend line \"c = N\"");
    legend[ch[0]] = colour;
  }
  if (rows.empty()) return fail("no image rows");
  size_t w = rows[0].size(), h = rows.size();
  if (w > 65536 || h > 65536 || 4 + w * h > 65535) return fail("image too large");
  std::vector<unsigned char> out;
  out.push_back(static_cast<unsigned char>((w - 1) & 0xFF));
  out.push_back(static_cast<unsigned char>((w - 1) >> 8));
  out.push_back(static_cast<unsigned char>((h - 1) & 0xFF));
  out.push_back(static_cast<unsigned char>((h - 1) >> 8));
  for (const std::string& r : rows)
    for (char c : r) out.push_back(static_cast<unsigned char>(legend[c]));
  std::ofstream o(argv[2], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!o) {
    std::cerr << "mkbit: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

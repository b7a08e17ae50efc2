// Builds the PC's character fonts (code page 437) from Linux console fonts.
//
//   mkfont NAME HEIGHT OUT DRAWN FONT...
//
// Writes OUT, a C++ table `NAME` of 256 glyphs of HEIGHT row bytes (8 pixels
// wide, bit 7 the leftmost), for the codes 00h-FFh in CP437 order.  Each
// code takes the glyph of the first FONT (PSF 1 or 2, gzip-compressed or
// not, with a Unicode table) that has the code's character, or one of the
// few characters a console font may carry instead (a triangle for a
// pointer) with a glyph of its own.  DRAWN, a text file of glyphs drawn by
// hand ("code XX" then HEIGHT rows of '#' and '.'), comes before the fonts:
// it holds the codes they lack or draw badly.  00h is blank.  A code found nowhere stops the build and names the code.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

struct font {
  std::string path;
  int height = 0;
  std::vector<std::vector<uint8_t>> glyphs;
  std::map<uint32_t, size_t> of;  // code point -> glyph (the first one listed)
};

bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (!f) return false;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
}

// Loads a PSF font of width 8; false (and a message) when it is not one.
bool Load(const std::string& path, font& f) {
  std::vector<uint8_t> d;
  f.path = path;
  if (!ReadAll(path, d)) {
    std::fprintf(stderr, "mkfont: cannot read %s\n", path.c_str());
    return false;
  }
  size_t count = 0, size = 0, start = 0;
  bool psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 1) ? 512 : 256;
    f.height = d[3];
    size = d[3];
    start = 4;
    if (!(d[2] & 2)) count = 0;  // no Unicode table: of no use here
  } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572u) {
    psf2 = true;
    start = Le32(d, 8);
    count = Le32(d, 16);
    size = Le32(d, 20);
    f.height = static_cast<int>(Le32(d, 24));
    if (Le32(d, 28) != 8 || !(Le32(d, 12) & 1)) count = 0;
  }
  if (count == 0 || size != static_cast<size_t>(f.height) || count > 4096 || start + count * size > d.size()) {
    std::fprintf(stderr, "mkfont: %s is not an 8-dot console font with a Unicode table\n", path.c_str());
    return false;
  }
  for (size_t i = 0; i < count; i++)
    f.glyphs.emplace_back(d.begin() + static_cast<long>(start + i * size),
                          d.begin() + static_cast<long>(start + (i + 1) * size));
  size_t at = start + count * size, glyph = 0;
  while (glyph < count && at < d.size()) {
    uint32_t cp;
    if (psf2) {
      uint8_t b = d[at];
      if (b == 0xFF) { glyph++; at++; continue; }
      if (b == 0xFE) { at++; continue; }  // a sequence follows: its parts are characters too
      int len = pc::DecodeUtf8(&d[at], d.size() - at, cp);
      if (len <= 0) { at++; continue; }
      at += static_cast<size_t>(len);
    } else {
      if (at + 1 >= d.size()) break;
      cp = uint32_t{d[at]} | uint32_t{d[at + 1]} << 8;
      at += 2;
      if (cp == 0xFFFF) { glyph++; continue; }
      if (cp == 0xFFFE) continue;
    }
    f.of.emplace(cp, glyph);
  }
  return true;
}

// Characters a console font may carry for a CP437 code instead of the one
// the code shows on a Unicode terminal.
std::vector<uint32_t> Wanted(int code) {
  std::vector<uint32_t> w{pc::Cp437ToUnicode(static_cast<uint8_t>(code))};
  if (code == 0x10) w.insert(w.end(), {0x25B6, 0x25B8});
  if (code == 0x11) w.insert(w.end(), {0x25C0, 0x25C2});
  return w;
}

bool LoadDrawn(const std::string& path, int height, std::map<int, std::vector<uint8_t>>& drawn) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "mkfont: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  int lineno = 0, code = -1;
  std::vector<uint8_t> rows;
  while (std::getline(in, line)) {
    lineno++;
    if (line.empty() || line[0] == ';') continue;
    unsigned c;
    if (std::sscanf(line.c_str(), "code %x", &c) == 1 && c < 256) {
      code = static_cast<int>(c);
      rows.clear();
      continue;
    }
    if (code < 0 || line.size() != 8 || line.find_first_not_of("#.") != std::string::npos) {
      std::fprintf(stderr, "%s:%d: expected \"code XX\" or a row of 8 '#' and '.'\n", path.c_str(), lineno);
      return false;
    }
    uint8_t bits = 0;
    for (int x = 0; x < 8; x++)
      if (line[static_cast<size_t>(x)] == '#') bits = static_cast<uint8_t>(bits | (0x80 >> x));
    rows.push_back(bits);
    if (static_cast<int>(rows.size()) == height) {
      drawn[code] = rows;
      code = -1;
    }
  }
  if (code >= 0) {
    std::fprintf(stderr, "%s: the glyph of code %02X has fewer than %d rows\n", path.c_str(), code, height);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: mkfont NAME HEIGHT OUT DRAWN FONT...\n");
    return 2;
  }
  std::string name = argv[1];
  int height = std::atoi(argv[2]);
  std::vector<font> fonts;
  for (int i = 5; i < argc; i++) {
    font f;
    if (!Load(argv[i], f)) return 1;
    if (f.height == height) fonts.push_back(std::move(f));
  }
  std::map<int, std::vector<uint8_t>> drawn;
  if (!LoadDrawn(argv[4], height, drawn)) return 1;
  std::ostringstream out;
  out << "// Generated by mkfont from";
  for (const font& f : fonts) out << " " << f.path.substr(f.path.find_last_of('/') + 1);
  out << " and " << std::string(argv[4]).substr(std::string(argv[4]).find_last_of('/') + 1)
      << ".\nconstexpr uint8_t " << name << "[256][" << height << "] = {\n";
  // A font may show one glyph for several characters (a single line for a
  // double one, an arrow for a triangle): such a glyph stands for none of
  // them, and the next font is asked.
  for (font& f : fonts) {
    auto key = [&f](size_t glyph) { return std::string(f.glyphs[glyph].begin(), f.glyphs[glyph].end()); };
    std::map<std::string, int> uses;
    for (int code = 1; code < 256; code++) {
      auto it = f.of.find(pc::Cp437ToUnicode(static_cast<uint8_t>(code)));
      if (code != 0x20 && code != 0xFF && it != f.of.end()) uses[key(it->second)]++;
    }
    for (auto it = f.of.begin(); it != f.of.end();) {
      auto u = uses.find(key(it->second));
      it = u != uses.end() && u->second > 1 ? f.of.erase(it) : std::next(it);
    }
  }
  bool missing = false;
  for (int code = 0; code < 256; code++) {
    std::vector<uint8_t> g(static_cast<size_t>(height), 0);
    bool found = code == 0;
    if (drawn.count(code)) {
      g = drawn[code];
      found = true;
    }
    for (const font& f : fonts) {
      for (uint32_t cp : Wanted(code)) {
        auto it = f.of.find(cp);
        if (!found && it != f.of.end()) {
          g = f.glyphs[it->second];
          found = true;
        }
      }
    }
    if (!found) {
      std::fprintf(stderr, "mkfont: no font has a glyph for code %02X (U+%04X); draw it in %s\n", code,
                   pc::Cp437ToUnicode(static_cast<uint8_t>(code)), argv[4]);
      missing = true;
    }
    out << "    {";
    for (size_t i = 0; i < g.size(); i++) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", g[i]);
      out << (i ? ", " : "") << hex;
    }
    out << "},  // " << std::hex << code << std::dec << "\n";
  }
  out << "};\n";
  if (missing) return 1;
  std::ofstream o(argv[3], std::ios::binary);
  o << out.str();
  if (!o.flush()) {
    std::fprintf(stderr, "mkfont: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

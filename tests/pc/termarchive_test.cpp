// QBXTERM.ZIP, the archive a caller downloads: the terminal, its driver file,
// the sprites, a README and the terms, each at the top of the archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

#ifdef QBX_TERM_EXE

uint32_t Le(const std::string& z, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(z[at + static_cast<size_t>(i)]);
  return v;
}

// The central directory's names with their Unix modes; empty when the archive is damaged.
std::map<std::string, uint32_t> ZipEntries(const std::string& z) {
  std::map<std::string, uint32_t> out;
  size_t end = z.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > z.size()) return out;
  size_t count = Le(z, end + 10, 2), at = Le(z, end + 16, 4);
  for (size_t i = 0; i < count; i++) {
    if (at + 46 > z.size() || z.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) return {};
    size_t namelen = Le(z, at + 28, 2), extra = Le(z, at + 30, 2), comment = Le(z, at + 32, 2);
    if (at + 46 + namelen > z.size()) return {};
    out[z.substr(at + 46, namelen)] = Le(z, at + 38, 4) >> 16;
    at += 46 + namelen + extra + comment;
  }
  return out;
}

// The shared libraries a program needs, as readelf -d lists them.
std::vector<std::string> Needed(const std::string& program) {
  std::vector<std::string> out;
  FILE* p = popen(("readelf -d '" + program + "'").c_str(), "r");
  if (!p) return out;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string l = line;
    size_t a = l.find("(NEEDED)"), b = l.find('[', a == std::string::npos ? 0 : a), e = l.find(']', b);
    if (a != std::string::npos && b != std::string::npos && e != std::string::npos)
      out.push_back(l.substr(b + 1, e - b - 1));
  }
  pclose(p);
  return out;
}

TEST(TermArchive, HoldsTheTerminalItsDriverFileSpritesAndAReadme) {
  std::ifstream in(std::filesystem::path(QBX_BINARY_DIR) / "data" / "QBXTERM.ZIP", std::ios::binary);
  ASSERT_TRUE(in) << "the build makes QBXTERM.ZIP with the terminal";
  std::string zip((std::istreambuf_iterator<char>(in)), {});
  std::map<std::string, uint32_t> e = ZipEntries(zip);
  for (const char* name : {"qbxterm", "README", "SVGA256.BGI", "RMOUSE.BIT", "LMOUSE.BIT", "UMOUSE.BIT", "DMOUSE.BIT",
                           "CHEESE.BIT", "HOLE.BIT", "LCAT.BIT", "RCAT.BIT", "GCAT.BIT", "RGCAT.BIT", "WCAT.BIT",
                           "RWCAT.BIT", "BCAT.BIT", "RBCAT.BIT", "LICENSE", "FONTS.txt"})
    EXPECT_EQ(e.count(name), 1u) << name;
  const char* windows = std::getenv("QBX_WINDOWS_TERMINAL");
  EXPECT_EQ(e.size(), windows && *windows ? 24u : 19u);
  EXPECT_EQ(e["qbxterm"] & 0111, 0111u) << "unpacked, the terminal can be run";
  EXPECT_EQ(e["README"] & 0111, 0u);
  // The README says what to install.
  std::ifstream r(std::filesystem::path(QBX_BINARY_DIR) / "packaging" / "qbxterm-zip" / "README");
  std::string readme((std::istreambuf_iterator<char>(r)), {});
  EXPECT_EQ(readme.find("\n\n\n"), std::string::npos) << "no empty line of a sentence left out:\n" << readme;
  for (const char* unfilled : {"@QBX_", "@PROJECT_"}) EXPECT_EQ(readme.find(unfilled), std::string::npos) << unfilled;
  for (const char* pkg : {"libpng16-16", "libtelnet2", "libssh-4", "lrzsz", "libsdl2-2.0-0"})
    EXPECT_NE(readme.find(pkg), std::string::npos) << pkg;
  // Every library the built terminal needs is named, on the line of its
  // package, and that package is in the apt-get line.
  const size_t apt = readme.find("apt-get install ");
  ASSERT_NE(apt, std::string::npos) << readme;
  const std::string aptline = readme.substr(apt, readme.find('\n', apt) - apt) + " ";
  const std::vector<std::string> needed = Needed(QBX_TERM_EXE);
  EXPECT_GE(needed.size(), 3u) << "readelf -d found the terminal's libraries";
  for (const std::string& so : needed) {
    const size_t at = readme.find(" " + so);
    ASSERT_NE(at, std::string::npos) << so << " is not named in:\n" << readme;
    const size_t line = readme.rfind('\n', at) + 1;
    ASSERT_EQ(readme.compare(line, 4, "    "), 0) << so;
    const std::string pkg = readme.substr(line + 4, readme.find(' ', line + 4) - line - 4);
    EXPECT_NE(aptline.find(" " + pkg + " "), std::string::npos) << pkg << " for " << so << " in " << aptline;
  }
  // The terms: the project's licence, named by the README, and the fonts'.
  EXPECT_NE(readme.find("MIT licence (LICENSE)"), std::string::npos) << readme;
  std::ifstream l(std::filesystem::path(QBX_BINARY_DIR) / "packaging" / "qbxterm-zip" / "LICENSE");
  std::string licence((std::istreambuf_iterator<char>(l)), {});
  EXPECT_EQ(licence.rfind("MIT License\n", 0), 0u) << licence.substr(0, 80);
  std::ifstream f(std::filesystem::path(QBX_BINARY_DIR) / "packaging" / "qbxterm-zip" / "FONTS.txt");
  std::string fonts((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(fonts.find("Permission is hereby granted"), std::string::npos);
}

// Built with a Windows build's OUTDIR (QBX_WINDOWS_TERMINAL, which
// tools/cross-build.sh windows OUTDIR --test passes here too), the archive
// also holds the Windows terminal, its DLL, their terms and a README that
// says which program is which.
TEST(TermArchive, HoldsTheWindowsTerminalWhenTheBuildWasGivenOne) {
  const char* out = std::getenv("QBX_WINDOWS_TERMINAL");
  if (!out || !*out) GTEST_SKIP() << "no Windows build given (QBX_WINDOWS_TERMINAL)";
  const std::filesystem::path zipdir = std::filesystem::path(QBX_BINARY_DIR) / "packaging" / "qbxterm-zip";
  std::ifstream in(std::filesystem::path(QBX_BINARY_DIR) / "data" / "QBXTERM.ZIP", std::ios::binary);
  std::string zip((std::istreambuf_iterator<char>(in)), {});
  std::map<std::string, uint32_t> e = ZipEntries(zip);
  for (const char* name :
       {"qbxterm", "README", "qbxterm.exe", "SDL2.dll", "libssh.dll", "README-WINDOWS.TXT", "LICENSES-WINDOWS.TXT"})
    EXPECT_EQ(e.count(name), 1u) << name;
  EXPECT_EQ(e.size(), 24u);
  auto text = [&zipdir](const char* name) {
    std::ifstream f(zipdir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  };
  // The program the archive holds is the Windows build's, a PE file.
  EXPECT_EQ(text("qbxterm.exe").substr(0, 2), "MZ");
  EXPECT_EQ(std::filesystem::file_size(zipdir / "qbxterm.exe"), std::filesystem::file_size(std::filesystem::path(out) / "qbxterm.exe"));
  const std::string win = text("README-WINDOWS.TXT"), linux = text("README");
  EXPECT_NE(win.find("qbxterm.exe is the terminal for Windows"), std::string::npos) << win;
  EXPECT_NE(win.find("\r\n"), std::string::npos) << "Windows line ends";
  for (const char* unfilled : {"@QBX_", "@PROJECT_"}) EXPECT_EQ(win.find(unfilled), std::string::npos) << unfilled;
  EXPECT_NE(linux.find("On Windows, read README-WINDOWS.TXT"), std::string::npos) << linux;
  EXPECT_NE(linux.find("version " QBX_VERSION "\nqbxterm and this README are for Linux."), std::string::npos)
      << "the sentence is the line under the title:\n" << linux;
  EXPECT_EQ(linux.find("\n\n\n"), std::string::npos) << linux;
  const std::string terms = text("LICENSES-WINDOWS.TXT");
  for (const char* lib :
       {"libsdl2", "zlib", "libpng1.6", "libtelnet", "mbedtls", "libssh", "mingw-w64-runtime", "gcc-runtime"})
    EXPECT_NE(terms.find(std::string("==== ") + lib + " ===="), std::string::npos) << lib;
}

#endif

}  // namespace

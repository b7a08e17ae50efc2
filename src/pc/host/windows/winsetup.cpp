// Where the terminal finds its data files on Windows (pc/host/setup.h): the
// folder of qbxterm.exe, where QBXTERM.ZIP was unpacked.  Making a game
// directory (--setup) is the door's, which runs on Linux only.
#include <windows.h>

#include "pc/host/setup.h"
#include "pc/host/windows/wintext.h"

namespace pc::host {

setuprec gamesetup;

namespace {

std::string ProgramFolder() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::string();
  buf.resize(n);
  size_t k = buf.find_last_of(L"\\/");
  return k == std::wstring::npos ? std::string() : Narrow(buf.substr(0, k));
}

}  // namespace

std::string InstalledDataDir(std::vector<std::string>* looked) {
  (void)looked;
  return std::string();
}

std::vector<std::string> ProgramDataDirs() {
  std::vector<std::string> dirs;
  std::string self = ProgramFolder();
  if (!self.empty()) dirs.push_back(self);
  return dirs;
}

std::string SetupGameDir(const std::string& from, const std::string& dir, setupresult& res) {
  (void)from;
  (void)res;
  return "a game directory (" + dir + ") is made by the door, qbx93 --setup, on the BBS's Linux machine";
}

int RunSetup(const std::string& dir, std::string& out, std::string& err) {
  (void)out;
  setupresult res;
  err = SetupGameDir(std::string(), dir, res);
  return 2;
}

}  // namespace pc::host

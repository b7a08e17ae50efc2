// The console front-ends on Windows: the window only (pc/host/window.cpp).
#include <windows.h>

#include <cstdio>

#include "pc/host/console.h"

namespace pc::host {

crtfrontend* MakeTtyFrontend(std::string& err) {
  err = "the Windows terminal has no text console: use --console=window (the default) or none";
  return nullptr;
}

std::string ConsoleAuto(bool lineonterminal) {
  (void)lineonterminal;
  return "window";
}

bool ConsoleOnTerminal() { return false; }

bool ConsoleStdioAttach() {
  // Streams the caller redirected (a file, a pipe) are kept as they are.
  auto usable = [](DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
  };
  if (usable(STD_OUTPUT_HANDLE) && usable(STD_ERROR_HANDLE)) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  if (!usable(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
  if (!usable(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
  return true;
}

}  // namespace pc::host

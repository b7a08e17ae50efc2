// Opening a DLL at run time on Windows (pc/host/sharedlib.h).  Only the
// program's own folder and Windows' system folder are searched, never the
// current directory (a BBS's download folder, say), so a DLL left there is
// not loaded in SDL2's place.
#include "pc/host/sharedlib.h"

#include <windows.h>

#include "pc/host/windows/wintext.h"

namespace pc::host {

const char* const kSdlLibrary = "SDL2.dll";
const char* const kSdlInstallHint = "put SDL2.dll (from QBXTERM.ZIP) beside qbxterm.exe";

void* LibraryOpen(const char* name, std::string& why) {
  HMODULE h = LoadLibraryExW(Wide(name).c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!h) why = Win32Text(GetLastError());
  return reinterpret_cast<void*>(h);
}

void* LibrarySymbol(void* lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

}  // namespace pc::host

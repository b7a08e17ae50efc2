/*
 * Wraps the dlopen calls and supplies the SDL2 file name and install hint for Linux.
 */
#include "pc/host/sharedlib.h"

#include <dlfcn.h>

namespace pc::host {

// As the Debian package libsdl2-2.0-0 installs it.
const char* const kSdlLibrary = "libSDL2-2.0.so.0";
const char* const kSdlInstallHint = "install the Debian package libsdl2-2.0-0";

void* LibraryOpen(const char* name, std::string& why) {
  // RTLD_NOW resolves undefined functions here, so a missing one fails the open instead of a later
  // call.
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    why = e ? e : "not found";
  }
  return h;
}

void* LibrarySymbol(void* lib, const char* name) { return dlsym(lib, name); }

}  // namespace pc::host

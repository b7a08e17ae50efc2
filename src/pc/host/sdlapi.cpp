/*
 * Loads SDL2 at run time and fills a table of function pointers from it. SdlLoad does the work
 * once under a lock and keeps the outcome in sdllib, so later calls get the same table or the same
 * error text. The names come from QBX_SDL_CALLS, which also declares the table's fields.
 */
#include "pc/host/sdlapi.h"

#include <dlfcn.h>

#include <mutex>

namespace pc::host {

namespace {

struct sdllibrec {
  std::mutex lock;
  bool tried = false;
  bool ok = false;
  std::string error;
  sdlapi api;
};
sdllibrec sdllib;

}  // namespace

const sdlapi* SdlLoad(std::string& err) {
  std::lock_guard<std::mutex> g(sdllib.lock);
  if (!sdllib.tried) {
    // Set before the attempt, so a failure is remembered too and the library is not tried again in
    // this run.
    sdllib.tried = true;
    void* h = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* why = dlerror();
      sdllib.error = std::string("the window needs SDL2, and ") + kSdlLibrary + " cannot be loaded (" +
                     (why ? why : "not found") + "); install the Debian package libsdl2-2.0-0";
    } else {
      sdllib.ok = true;
// Looks up one name and casts it to its field's type. The first missing symbol clears ok, which
// skips the remaining lookups and keeps its name in the error.
#define QBX_SDL_LOOKUP(name)                                                                          \
  if (sdllib.ok) {                                                                                    \
    void* f = dlsym(h, "SDL_" #name);                                                                 \
    if (f)                                                                                            \
      sdllib.api.name = reinterpret_cast<decltype(sdllib.api.name)>(f);                               \
    else {                                                                                            \
      sdllib.ok = false;                                                                              \
      sdllib.error = std::string(kSdlLibrary) + " lacks SDL_" #name                                   \
                     " (too old?); install the Debian package libsdl2-2.0-0 from this release";      \
    }                                                                                                 \
  }
      QBX_SDL_CALLS(QBX_SDL_LOOKUP)
#undef QBX_SDL_LOOKUP
      // The library stays open for the rest of the run (SDL keeps threads and handlers of its own).
    }
  }
  if (!sdllib.ok) {
    err = sdllib.error;
    return nullptr;
  }
  return &sdllib.api;
}

}  // namespace pc::host

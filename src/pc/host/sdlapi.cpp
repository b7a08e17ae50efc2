/*
 * Fills a table of SDL function pointers from the shared library, once per process, and hands out
 * the same table on every later call. The first call's outcome is final: a failure is remembered
 * with its message and returned again without another try. One mutex covers the whole load, so a
 * second thread waits for the finished result.
 */
#include "pc/host/sdlapi.h"

#include <mutex>

#include "pc/host/sharedlib.h"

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
    sdllib.tried = true;
    std::string why;
    void* h = LibraryOpen(kSdlLibrary, why);
    if (!h) {
      sdllib.error = std::string("the window needs SDL2, and ") + kSdlLibrary + " cannot be loaded (" + why +
                     "); " + kSdlInstallHint;
    } else {
      sdllib.ok = true;
// For Init this looks up "SDL_Init" and stores it in api.Init, cast to that member's own type. The
// first missing name clears ok, which skips the remaining lookups and keeps the error naming that
// function.
#define QBX_SDL_LOOKUP(name)                                                                           \
  if (sdllib.ok) {                                                                                     \
    void* f = LibrarySymbol(h, "SDL_" #name);                                                          \
    if (f)                                                                                             \
      sdllib.api.name = reinterpret_cast<decltype(sdllib.api.name)>(f);                                \
    else {                                                                                             \
      sdllib.ok = false;                                                                               \
      sdllib.error = std::string(kSdlLibrary) + " lacks SDL_" #name " (too old?); " + kSdlInstallHint; \
    }                                                                                                  \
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

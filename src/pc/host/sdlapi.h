// libSDL2 (pc/host/sharedlib.h names it on each host), opened when the first window opens rather than at every start: a
// door on a headless server never loads it (nor the desktop libraries behind
// it).  The table holds the SDL calls the window front-end uses; SDL.h gives
// their types only, so nothing links against the library.
#pragma once
#include <SDL.h>

#include <string>

namespace pc::host {

#define QBX_SDL_CALLS(X)                                                                                     \
  X(Init) X(InitSubSystem) X(Quit) X(GetError) X(CreateWindow) X(DestroyWindow) X(CreateRenderer)          \
  X(DestroyRenderer) X(GetRendererOutputSize) X(SetRenderDrawColor) X(RenderClear) X(RenderCopy)           \
  X(RenderPresent) X(CreateTexture) X(DestroyTexture) X(UpdateTexture) X(RegisterEvents) X(PushEvent)      \
  X(PollEvent) X(WaitEvent) X(StartTextInput) X(GetMouseState) X(OpenAudioDevice) X(PauseAudioDevice)      \
  X(CloseAudioDevice)

struct sdlapi {
#define QBX_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  QBX_SDL_CALLS(QBX_SDL_POINTER)
#undef QBX_SDL_POINTER
};

// Opens libSDL2 on the first call and keeps it open.  Returns the table, or
// nullptr with err saying what is missing and what to install.
const sdlapi* SdlLoad(std::string& err);

}  // namespace pc::host

// Opening a shared library at run time (dlopen on Linux, LoadLibrary on
// Windows), for what a program needs only sometimes (SDL2, for a window).
#pragma once
#include <string>

namespace pc::host {

// The library, or nullptr with why set (the system's own words).
void* LibraryOpen(const char* name, std::string& why);
// A function of an opened library, or nullptr.
void* LibrarySymbol(void* lib, const char* name);

// SDL2's library on this host, and what a user does when it is missing.
extern const char* const kSdlLibrary;
extern const char* const kSdlInstallHint;

}  // namespace pc::host

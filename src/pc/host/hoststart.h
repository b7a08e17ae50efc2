// Wiring the PC to the Linux host for one run: the console front-end, the
// key script, the console log, the mouse and the caller's line.
#pragma once
#include <string>

#include "pc/host/options.h"

namespace pc::host {

// Sets up everything the options ask for.  Returns an empty string, or what is wrong.
std::string StartHost(const hostopts& opts);
// Undoes StartHost (terminal modes restored, line closed).  Safe to call twice.
void StopHost();

}  // namespace pc::host

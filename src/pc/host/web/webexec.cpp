// The web page runs no programs (pc/host/noprograms.cpp): what it says when a
// transfer would need one.
#include "pc/host/lineexec.h"

namespace pc::host {

std::string ProgramMissingText(const std::string& program) {
  return "ZMODEM (" + program + ") is not in the web page: use QBX-TERM for Linux for transfers.";
}

}  // namespace pc::host

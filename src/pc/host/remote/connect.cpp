// The remote endpoints' secrets on Linux: a password overwritten before it
// is let go.  (The address's parts are remoteaddr.cpp's, the connection and
// its bounded wait the shared side's, pc/host/callout.h.)
#include <string.h>

#include "pc/host/remote/remote.h"

namespace pc::host {

void WipeSecret(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace pc::host

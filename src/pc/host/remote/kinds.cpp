// The terminal's own kinds of line on Linux: SSH and RLogin.  (The web page
// has its own, the WebSocket gateways: src/pc/host/web/wsline.cpp.)
#include "pc/host/remote/remote.h"

namespace pc::host {

void RemoteLinesAdd() {
  LineAddKind({"rlogin:", "rlogin:USER@HOST[:PORT]", OpenRloginLine});
  LineAddKind({"ssh:", "ssh:USER@HOST[:PORT]", OpenSshLine});
}

}  // namespace pc::host

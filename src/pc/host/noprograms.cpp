// Programs on the line (pc/host/lineexec.h) on a host that runs none: the
// Windows terminal and the web page.  A ZMODEM transfer (lrzsz's rz and sz
// on Linux) is refused with the host's sentence saying so
// (ProgramMissingText, windows/winexec.cpp and web/webexec.cpp), and the
// BBS's offer is left to time out.
#include "pc/host/lineexec.h"

namespace pc::host {
namespace {

// No line to hand a program: it is gone for every call.
class nobridge : public linebridge {
 public:
  long Read(uint8_t*, size_t) override { return -1; }
  long Write(const uint8_t*, size_t) override { return -1; }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  bool Carrier() override { return false; }
};

}  // namespace

bool ProgramFound(const std::string&) { return false; }

linebridge& HostLineBridge() {
  static nobridge bridge;
  return bridge;
}

int RunProgramOnBridge(const std::string&, const std::string&, linebridge&, int, const takenbytes&,
                       const relaywatch&) {
  return -1;
}

int RunProgramOnLine(const std::string&, const std::string&, int, const takenbytes&) { return -1; }

}  // namespace pc::host

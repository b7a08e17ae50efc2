// Programs on the line (pc/host/lineexec.h) and the shell (RunProgram) on
// Windows: the terminal runs none.  Its ZMODEM transfers go through lrzsz's
// rz and sz on Linux, which Windows does not have, so a transfer is refused
// with a sentence saying so, and the BBS's offer is left to time out.
#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"

namespace pc::host {

namespace {

class nobridge : public linebridge {
 public:
  long Read(uint8_t*, size_t) override { return -1; }
  long Write(const uint8_t*, size_t) override { return -1; }
  int ReadFd() override { return -1; }
  bool Flush() override { return true; }
  bool Carrier() override { return false; }
};

}  // namespace

bool ProgramFound(const std::string& program) {
  (void)program;
  return false;
}

std::string ProgramMissingText(const std::string& program) {
  return "ZMODEM (" + program +
         ") is not in the Windows terminal yet: use the terminal for Linux for transfers.";
}

linebridge& HostLineBridge() {
  static nobridge bridge;
  return bridge;
}

int RunProgramOnBridge(const std::string&, const std::string&, linebridge&, int, const takenbytes&,
                       const relaywatch&) {
  return -1;
}

int RunProgramOnLine(const std::string&, const std::string&, int, const takenbytes&) { return -1; }

int RunProgram(const std::string&, const std::string&, int) { return -1; }

std::vector<std::string> ExecArgs(const std::string& program, const std::string& tail) {
  std::vector<std::string> args{program};
  if (!tail.empty()) args.push_back(tail);
  return args;
}

}  // namespace pc::host

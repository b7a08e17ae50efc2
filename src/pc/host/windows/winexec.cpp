// The Windows terminal runs no programs (pc/host/noprograms.cpp): what it says
// when a transfer would need one, and the shell (RunProgram), which it does
// not have either.  Its ZMODEM transfers go through lrzsz's rz and sz on
// Linux, which Windows does not have.
#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"

namespace pc::host {

std::string ProgramMissingText(const std::string& program) {
  return "ZMODEM (" + program +
         ") is not in the Windows terminal yet: use the terminal for Linux for transfers.";
}

int RunProgram(const std::string&, const std::string&, int) { return -1; }

std::vector<std::string> ExecArgs(const std::string& program, const std::string& tail) {
  std::vector<std::string> args{program};
  if (!tail.empty()) args.push_back(tail);
  return args;
}

}  // namespace pc::host

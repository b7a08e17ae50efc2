#include "pc/system.h"

#include <cstdio>

#include "pc/crt.h"

namespace pc {

systemrec sys;

void RunExitChain(int code) {
  sys.ExitCode = code;
  sys.halting = true;
  while (sys.ExitProc != nullptr) {
    ExitProcT p = sys.ExitProc;
    sys.ExitProc = nullptr;
    try {
      p();
    } catch (const HaltSignal& h) {
      // A halt from inside an exit procedure ends that procedure; the rest of the chain still runs.
      sys.ExitCode = h.code;
    }
  }
  sys.halting = false;
}

void Halt(int code) {
  if (sys.halting) {
    // Already running the chain: leave this exit procedure, the chain continues.
    throw HaltSignal{code};
  }
  RunExitChain(code);
  throw HaltSignal{sys.ExitCode};
}

std::string DosErrorText(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 33: return "Lock violation";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 203: return "Heap overflow error";
    default: return "Error";
  }
}

void HostNotice(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", sys.program.c_str(), text.c_str());
  std::fflush(stderr);
}

void RunError(int code, const std::string& what) {
  CrtHold(false);  // the report must be seen
  CrtWriteLn("");
  CrtWriteLn("Runtime error " + std::to_string(code) + ": " + DosErrorText(code) +
             (what.empty() ? std::string() : " (" + what + ")"));
  Halt(code);
}

int ParamCount() { return static_cast<int>(sys.params.size()); }

std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return std::string();
  return sys.params[static_cast<size_t>(i - 1)];
}

void SystemReset() { sys = systemrec{}; }

}  // namespace pc

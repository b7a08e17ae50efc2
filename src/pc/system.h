// The run-time system of the PC program: the exit-procedure chain, Halt and
// run-time errors.  A halt unwinds to main() (or a test helper) as a
// HaltSignal after the exit procedures have run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

using ExitProcT = void (*)();

struct systemrec {
  ExitProcT ExitProc = nullptr;  // head of the exit chain; each procedure restores its predecessor
  int ExitCode = 0;
  bool halting = false;
  std::vector<std::string> params;  // the door's command line (host options removed)
  std::string program = "qbx93";    // the program's name in messages for the host (HostNotice)
  std::string dropfile;             // the drop file the host named (--dropfile=PATH); empty: none
};
extern systemrec sys;

// Thrown by Halt once the exit chain has run.  Only main() and test helpers catch it.
struct HaltSignal {
  int code;
};

// Runs the exit procedures, most recently installed first, then throws HaltSignal{code}.
[[noreturn]] void Halt(int code);

// Runs the exit chain without throwing (used by main() on a normal end).
void RunExitChain(int code);

// A run-time error: a short report on the console, then Halt(code).
[[noreturn]] void RunError(int code, const std::string& what);

// A line for the sysop on the host's standard error (the program's name, ": "
// and the text).
void HostNotice(const std::string& text);

// Text for a DOS error number, e.g. 2 -> "File not found".
std::string DosErrorText(int code);

// The door's command line, as ParamCount/ParamStr give it (1-based).
int ParamCount();
std::string ParamStr(int i);

// Resets the run-time system (for tests).
void SystemReset();

}  // namespace pc

// qbxterm: the companion terminal.  Start-up of the PC it runs on, then the
// caller's session with the BBS.
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/host/hoststart.h"
#include "pc/host/line.h"
#include "pc/host/options.h"
#include "pc/host/setup.h"
#include "pc/system.h"
#include "term/capture.h"
#include "term/session.h"
#include "term/termmode.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  pc::host::hostopts opts;
  std::vector<std::string> params;
  const pc::host::hostprogram& prog = TermProgram();
  std::string err = pc::host::ParseHostOptions(args, opts, params, prog);
  if (!err.empty()) {
    std::fprintf(stderr, "qbxterm: %s\n", err.c_str());
    return 2;
  }
  if (opts.help) {
    std::fputs(pc::host::HostUsage(prog).c_str(), stdout);
    return 0;
  }
  if (opts.version) {
    std::printf("QBX-TERM for Quibrix 93 for Linux %s\n", QBX_VERSION);
    return 0;
  }
  if (opts.line.empty()) {
    std::fprintf(stderr,
                 "qbxterm: say which BBS to call with --line: --line=tcp:HOST:PORT --telnet for a telnet BBS,\n"
                 "--line=tty:/dev/ttyS0 for a modem (see qbxterm --help)\n");
    return 2;
  }
  TermLineSetup();
  CaptureSetTag(CaptureTagOfLine(opts.line));  // a capture's file names the BBS called
  // The driver file and sprites: the current directory, then the terminal's
  // own directory (its unpacked archive), then the installed share/qbx93.
  pc::dos.datadirs = pc::host::ProgramDataDirs();
  err = pc::host::StartHost(opts);
  if (!err.empty()) {
    std::fprintf(stderr, "qbxterm: %s\n", err.c_str());
    pc::host::StopHost();
    return 2;
  }
  int code = 0;
  try {
    code = TermSession();
    pc::RunExitChain(code);
    code = pc::sys.ExitCode;
  } catch (const pc::HaltSignal& h) {
    code = h.code;
  }
  // The console (a terminal's screen) is given back below: the reason the
  // session ended stays readable after it.
  const bool hungup = pc::host::LinePresent() && !pc::host::LineCarrier();
  pc::host::StopHost();
  if (hungup) std::fprintf(stderr, "qbxterm: %s\n", HANGUP_TEXT);
  return code;
}

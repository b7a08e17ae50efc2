// qbxterm: the companion terminal.  Start-up of the PC it runs on, then the
// caller's session with the BBS.
#include <cstdio>
#include <string>
#include <vector>

#include "display/textview.h"
#include "pc/dos.h"
#include "pc/host/console.h"
#include "pc/host/displayhost.h"
#include "pc/host/hoststart.h"
#include "pc/line.h"
#include "pc/host/options.h"
#include "pc/remoteline.h"
#include "pc/host/setup.h"
#include "pc/signals.h"
#include "pc/system.h"
#include "term/capture.h"
#include "term/session.h"
#include "term/termcall.h"
#include "term/termmode.h"

int main(int argc, char** argv) {
  // Started alone (a double click on Windows) with nothing named: the BBS list.
  const bool alone = !pc::host::ConsoleStdioAttach();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (alone && args.empty()) args.push_back("--list");
  pc::host::hostopts opts;
  std::vector<std::string> params;
  const pc::host::hostprogram& prog = TermProgram();
  std::string err = pc::host::ParseHostOptions(args, opts, params, prog);
  if (!err.empty()) {
    std::fprintf(stderr, "qbxterm: %s\n", err.c_str());
    return 2;
  }
  if (opts.help) {
    pc::host::RemoteLinesAdd();  // so that the help lists the terminal's own kinds of line
    std::fputs(pc::host::HostUsage(prog).c_str(), stdout);
    return 0;
  }
  if (opts.version) {
    std::printf("QBX-TERM for Quibrix 93 for Linux %s\n", QBX_VERSION);
    return 0;
  }
  if (params.size() > 1) {
    std::fprintf(stderr, "qbxterm: give one BBS's NAME from %s, not %zu (see qbxterm --help)\n", BBSLIST_FILE,
                 params.size());
    return 2;
  }
  const bool fromlist = termcall.list || !params.empty();
  if (fromlist && !opts.line.empty()) {
    std::fprintf(stderr, "qbxterm: give either --line or a BBS from the list (NAME or --list), not both\n");
    return 2;
  }
  if (fromlist) {
    err = BbsListRead(BBSLIST_FILE, termcall.entries);
    if (err.empty() && !params.empty()) err = TermCallPick(params[0], opts);
    if (!err.empty()) {
      std::fprintf(stderr, "qbxterm: %s\n", err.c_str());
      return 2;
    }
  } else if (opts.line.empty()) {
    std::fprintf(stderr,
                 "qbxterm: say which BBS to call: NAME from syncterm.lst (qbxterm --list shows them), or\n"
                 "--line=tcp:HOST:PORT --telnet for a telnet BBS, --line=ssh:USER@HOST, --line=rlogin:USER@HOST,\n"
                 "--line=tty:/dev/ttyS0 for a modem (see qbxterm --help)\n");
    return 2;
  }
  pc::sys.program = prog.name;  // in the host's notices (a snapshot that cannot be written, ...)
  TermLineSetup();
  CaptureSetTag(CaptureTagOfLine(opts.line));  // a capture's file names the BBS called
  // A call from the list, by SSH or by RLogin is made once the console is
  // up: its questions go to the status line, and the hot keys can end it.
  const bool deferred = fromlist || TermCallDeferred(opts.line);
  std::string line;
  if (deferred) line.swap(opts.line);
  // The driver file and sprites: the current directory, then the terminal's
  // own directory (its unpacked archive), then the installed share/qbx93.
  pc::dos.datadirs = pc::host::ProgramDataDirs();
  err = pc::host::StartHost(opts);
  if (!err.empty()) {
    std::fprintf(stderr, "qbxterm: %s\n", err.c_str());
    pc::host::StopHost();
    return 2;
  }
  textview.chosen = pc::host::TextViewChosen(opts);
  std::string callerr;
  int code = 0;
  try {
    TermModeReset();  // the hot keys, for the list and the call
    pc::StopSetHandler(TermStop);  // a signal ends the list and the call too
    if (termcall.list) {
      const int pick = TermListMenu();
      pc::StopCheck();
      if (pick >= 0) {
        TermCallUse(termcall.entries[static_cast<size_t>(pick)], opts);
        TermLineSetup();  // the entry's UTF-8 setting
        CaptureSetTag(CaptureTagOfLine(opts.line));
        line = opts.line;
      }
    }
    if (deferred && !line.empty()) callerr = TermCallOpen(line, opts.telnet);
    if (!deferred || (!line.empty() && callerr.empty())) code = TermSession();
    else if (!callerr.empty()) code = 2;
    pc::RunExitChain(code);
    code = pc::sys.ExitCode;
  } catch (const pc::HaltSignal& h) {
    code = h.code;
  }
  // The console (a terminal's screen) is given back below: the reason the
  // session ended stays readable after it.
  const std::string lastwords = TermLastWords(pc::host::LinePresent() && !pc::host::LineCarrier());
  pc::host::StopHost();
  if (!callerr.empty()) std::fprintf(stderr, "qbxterm: %s\n", callerr.c_str());
  else if (!lastwords.empty()) std::fprintf(stderr, "qbxterm: %s\n", lastwords.c_str());
  return code;
}

// qbx93: start-up order of the modules, then the visit's main sequence.
#include <cstdio>
#include <string>
#include <vector>

#include "display/textview.h"
#include "door/dropfile.h"
#include "visit/sysoptools.h"
#include "visit/visit.h"
#include "pc/host/displayhost.h"
#include "pc/host/hostfs.h"
#include "pc/host/hoststart.h"
#include "pc/host/line.h"
#include "pc/host/options.h"
#include "pc/host/setup.h"
#include "pc/host/tryhost.h"
#include "pc/crt.h"
#include "pc/system.h"

namespace {

// A sysop tool instead of a visit.
int SysopMain(const pc::host::hostopts& opts) {
  const pc::host::doortaskrec& task = pc::host::doortask;
  sysoptoolrec t;
  t.tool = task.tool == "--scores" ? sysoptool::scores : task.tool == "--reset" ? sysoptool::reset : sysoptool::status;
  t.json = task.json;
  t.yes = task.yes;
  t.wait = task.wait;
  t.force = task.force;
  t.out = pc::host::ToolOut;
  t.ask = pc::host::ToolAsk;
  std::string err = pc::host::StartToolHost(opts);
  if (!err.empty()) {
    std::fprintf(stderr, "qbx93: %s\n", err.c_str());
    pc::host::StopHost();
    return 2;
  }
  int code = 0;
  try {
    code = SysopTool(t);
    pc::RunExitChain(code);
  } catch (const pc::HaltSignal& h) {
    code = h.code;
  }
  pc::host::StopHost();
  return code;
}

// qbx93 --try: callers of this machine try the game of this directory, each
// visit a run of this program with a DOOR32.SYS of its own.
int TryMain(const pc::host::hostopts& opts) {
  std::string err;
  if (!opts.line.empty()) err = "--try takes the callers itself and takes no --line";
  else if (!opts.keys.empty()) err = "--try has no console to type keys on and takes no --keys";
  if (!err.empty()) {
    std::fprintf(stderr, "qbx93: %s (see qbx93 --help)\n", err.c_str());
    return 2;
  }
  // Each visit needs the configuration, as under a BBS.
  if (pc::host::FileAttr(pc::host::ResolvePath("QBX93.CTL")) != 0) {
    std::fprintf(stderr,
                 "qbx93: there is no QBX93.CTL here: run --try in a game directory (qbx93 --setup=DIR makes one, "
                 "for a scratch game too)\n");
    return 104;
  }
  pc::host::tryhostrec t;
  t.port = pc::host::doortask.tryport;
  t.dropname = "DOOR32.SYS";
  t.greeting = "Callers here play the game in this directory; anyone on this machine can connect under any name.";
  t.welcome = "\r\nQuibrix 93, tried on this machine (qbx93 --try).\r\n\r\n";
  t.busy = "\r\nAll four nodes of this try are in use; please try again later.\r\n";
  t.droptext = [](int node, const std::string& name, int fd) {
    return Door32Text(fd, DOOR32_TRY_BBSID, name, 60, node);
  };
  t.program = "/proc/self/exe";
  t.name = "qbx93";
  t.args = [&opts](int, const std::string& nodedir) {
    std::vector<std::string> a = {"qbx93", "--console=none", "--console-log=" + nodedir + "/console.log",
                                  "--dropfile=" + nodedir + "/DOOR32.SYS"};
    if (opts.seeded) a.push_back("--seed=" + std::to_string(opts.seed));
    if (opts.heap != pc::host::hostopts{}.heap) a.push_back("--heap=" + std::to_string(opts.heap));
    if (opts.nomouse) a.push_back("--no-mouse");
    return a;
  };
  return pc::host::RunTryHost(t);
}

}  // namespace

int main(int argc, char** argv) {
  pc::host::NoteInheritedFds();  // before anything of ours is open: what the BBS handed over
  std::vector<std::string> args(argv + 1, argv + argc);
  pc::host::hostopts opts;
  std::vector<std::string> doorparams;
  std::string err = pc::host::ParseHostOptions(args, opts, doorparams);
  if (!err.empty()) {
    std::fprintf(stderr, "qbx93: %s\n", err.c_str());
    return 2;
  }
  err = pc::host::DoorTaskCheck(pc::host::doortask, doorparams);
  if (!err.empty()) {
    std::fprintf(stderr, "qbx93: %s (see qbx93 --help)\n", err.c_str());
    return 2;
  }
  if (opts.help) {
    std::fputs(pc::host::HostUsage().c_str(), stdout);
    return 0;
  }
  if (opts.version) {
    std::printf("Quibrix 93 for Linux %s\n", QBX_VERSION);
    return 0;
  }
  if (!pc::host::gamesetup.dir.empty()) {
    std::string out;
    int code = pc::host::RunSetup(pc::host::gamesetup.dir, out, err);
    std::fputs(out.c_str(), stdout);
    if (!err.empty()) std::fprintf(stderr, "qbx93: %s", err.c_str());
    return code;
  }
  // The caller's line comes from the BBS; a call the door would make itself
  // (SSH, RLogin) is the terminal's, and the door has no such endpoint.
  for (const char* own : {"ssh:", "rlogin:"}) {
    if (opts.line.rfind(own, 0) == 0) {
      std::fprintf(stderr,
                   "qbx93: --line=%s... is for the terminal qbxterm, which calls a BBS; the door takes the caller's\n"
                   "line from the BBS: --line=fd:N, stdio, tcp:HOST:PORT, listen:PORT or tty:PATH\n",
                   own);
      return 2;
    }
  }
  if (!pc::host::doortask.tool.empty()) return SysopMain(opts);
  if (pc::host::doortask.trydoor) return TryMain(opts);
  pc::sys.dropfile = pc::host::doortask.dropfile;
  // Nothing is drawn until the door knows the call can go on: a remote call
  // without its line stops before the console (perhaps the caller's terminal) is touched.
  pc::CrtHold(true);
  err = pc::host::StartHost(opts);
  if (!err.empty()) {
    std::fprintf(stderr, "qbx93: %s\n", err.c_str());
    pc::host::StopHost();
    return 2;
  }
  textview.chosen = pc::host::TextViewChosen(opts);
  pc::sys.params = doorparams;
  int code = 0;
  try {
    QbxMain();
    pc::RunExitChain(0);
    code = pc::sys.ExitCode;
  } catch (const pc::HaltSignal& h) {
    code = h.code;
  }
  pc::host::StopHost();
  return code;
}

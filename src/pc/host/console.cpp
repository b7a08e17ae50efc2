/*
 * Keeps at most one console front-end in use, shared between console, which owns it, and crt,
 * which borrows the pointer. A start tears down the old one, builds the requested kind and only
 * then publishes it. The exec hooks look up crt.frontend at each call, so they do nothing when
 * headless.
 */
#include "pc/host/console.h"

#include "pc/dos.h"

namespace pc::host {

consolerec console;

namespace {

void BeforeExec() {
  if (crt.frontend) crt.frontend->suspend();
}

void AfterExec() {
  if (crt.frontend) crt.frontend->resume();
}

}  // namespace

std::string ConsoleStart(const std::string& mode, const std::string& line) {
  // Comes before any check, so a failed start leaves no front-end and no hooks of ours, not the
  // previous console.
  ConsoleStop();
  std::string kind = mode;
  // The line on the terminal's own descriptors leaves no terminal for the console.
  bool lineonterminal = line == "stdio" || line == "fd:0" || line == "fd:1";
  if (kind == "auto") kind = ConsoleAuto(lineonterminal);
  std::string err;
  crtfrontend* fe = nullptr;
  if (kind == "tty") {
    if (lineonterminal && ConsoleOnTerminal()) return "--console=tty cannot share the terminal with --line=" + line;
    fe = MakeTtyFrontend(err);
    if (!fe) return err;
  } else if (kind == "window") {
    if (!console.makewindow) return "this build has no window console (use --console=tty or none)";
    fe = console.makewindow(err);
    if (!fe) return err.empty() ? "cannot open the console window" : err;
  } else if (kind != "none") {
    return "unknown console " + kind;
  }
  console.kind = kind;
  console.frontend = fe;
  crt.headless = kind == "none";
  crt.frontend = fe;
  dos.beforeexec = BeforeExec;
  dos.afterexec = AfterExec;
  if (fe) fe->changed();
  return std::string();
}

void ConsoleStop() {
  crtfrontend* fe = console.frontend;
  // Both pointers are cleared before the delete, and a front-end or hook someone else has set
  // since stays in place.
  if (crt.frontend == fe) crt.frontend = nullptr;
  console.frontend = nullptr;
  console.kind = "none";
  crt.headless = false;
  if (dos.beforeexec == BeforeExec) dos.beforeexec = nullptr;
  if (dos.afterexec == AfterExec) dos.afterexec = nullptr;
  delete fe;  // the front-end's destructor gives the terminal back
}

}  // namespace pc::host

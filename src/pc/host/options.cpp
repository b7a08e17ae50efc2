/*
 * Turns a program's command line into host options, door parameters and program-specific settings,
 * and builds the matching help text. ParseHostOptions handles the shared options itself and looks
 * up other "--" names in the hostprogram it is given, whose setters may store values elsewhere.
 * The door's setters write to the globals doortask and gamesetup, not to hostopts. Rules that span
 * several options are left to DoorTaskCheck, which makes sense only once parsing has finished, as
 * options may come in any order. Errors travel as strings throughout, and an empty one means
 * success.
 */
#include "pc/host/options.h"

#include <cerrno>
#include <cstdlib>

#include "pc/host/line.h"
#include "pc/host/setup.h"

namespace pc::host {

namespace {

// One help line: the option, padded to the column of the texts.
std::string HelpLine(const std::string& option, const std::string& text) {
  // The two leading blanks count towards the 23 columns: "--seed=N" makes 10 characters and gets
  // 13 spaces. An option that reaches the column still gets one space, so it never runs into its
  // text.
  std::string s = "  " + option;
  s += s.size() < 23 ? std::string(23 - s.size(), ' ') : std::string(" ");
  return s + text + "\n";
}

// Guards the strtoul and strtoull calls, which by themselves would skip leading blanks and accept
// a sign, wrapping "-1" to a huge number. Twenty digits is the length of the largest 64-bit value,
// but a 20-digit number can still overflow, so callers check errno as well.
bool Digits(const std::string& v) {
  if (v.empty() || v.size() > 20) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Filled in by the setters that DoorProgram hands out; it keeps what they stored even when a later
// argument makes parsing fail.
doortaskrec doortask;

namespace {

// A sysop tool: only one of them in a run.
std::function<std::string(const std::string&)> Tool(const char* name) {
  // The lambda keeps the bare pointer, so name must outlive the option table, as a string literal
  // does. Giving the same tool twice passes; a different second one is refused.
  return [name](const std::string&) {
    if (!doortask.tool.empty() && doortask.tool != name)
      return "give one of --scores, --status and --reset at a time, not " + doortask.tool + " and " + name;
    doortask.tool = name;
    return std::string();
  };
}

// The pointer to member lets one setter serve each plain switch of doortaskrec; the option's value
// is ignored.
std::function<std::string(const std::string&)> Flag(bool doortaskrec::*field) {
  return [field](const std::string&) {
    doortask.*field = true;
    return std::string();
  };
}

}  // namespace

// Returns the first conflict found, or an empty string. The door options come from t, but --setup
// is read from the global gamesetup, where a non-empty dir means it was given.
std::string DoorTaskCheck(const doortaskrec& t, const std::vector<std::string>& doorparams) {
  if (t.json && t.tool != "--status") return "--json goes with --status";
  for (const auto& [on, name] : {std::pair{t.yes, "--yes"}, {t.wait, "--wait"}, {t.force, "--force"}})
    if (on && t.tool != "--reset") return std::string(name) + " goes with --reset";
  // The loop above has already tied both switches to --reset, so the message can name it.
  if (t.wait && t.force) return "--reset takes --wait or --force, not both";
  if (!t.tool.empty() && !doorparams.empty())
    return t.tool + " works in the game directory (the current directory) and takes no door parameters, not \"" +
           doorparams[0] + "\"";
  if (!t.tool.empty() && !gamesetup.dir.empty()) return "give --setup or " + t.tool + ", not both";
  if (!t.dropfile.empty() && !t.tool.empty()) return "--dropfile is for a visit, not for " + t.tool;
  // --json, --yes, --wait and --force need no test here: without a tool they were refused above,
  // and with one the next line refuses.
  if (t.trydoor) {
    if (!t.tool.empty()) return "give --try or " + t.tool + ", not both";
    if (!gamesetup.dir.empty()) return "give --setup or --try, not both (make the game directory first, then run --try there)";
    if (!t.dropfile.empty()) return "--try writes each caller's drop file itself and takes no --dropfile";
    if (!doorparams.empty())
      return "--try runs each visit with a drop file of its own and takes no door parameters, not \"" + doorparams[0] +
             "\"";
  }
  return std::string();
}

// The table is built on the first call and shared afterwards, so callers may keep the reference.
const hostprogram& DoorProgram() {
  static const hostprogram door{
      "qbx93", "[door parameters]",
      "Door parameters: /L local logon, /M maintenance, /S sysop, /Nn node, /Ppath drop-file directory,\n"
      "/Bspeed locked speed, /F flow control; ? or /? shows the door's help.\n"
      "\nThe sysop's tools, in the game directory (the current directory), without door parameters:\n"
      "  qbx93 [host options] --scores\n"
      "  qbx93 [host options] --status [--json]\n"
      "  qbx93 [host options] --reset [--yes] [--wait | --force]\n"
      "\nTry the door before a BBS runs it, in the game directory: qbx93 --try, then\n"
      "telnet 127.0.0.1 2323 in another terminal (or the companion terminal, with --telnet).\n",
      true,
      {{"--setup", "DIR",
        "make game directory DIR from the installed files, keeping what is there; exit",
        [](const std::string& v) {
          gamesetup.dir = v;
          return std::string();
        }},
       {"--dropfile", "PATH",
        "read PATH as the drop file, its kind from its name (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, ...), whatever "
        "BBSTYPE and /P say",
        [](const std::string& v) {
          doortask.dropfile = v;
          return std::string();
        },
        false},
       {"--try", "PORT",
        "let callers of this machine in by telnet on 127.0.0.1:PORT (default 2323; 0 any free port), one visit "
        "each as node 1..4; Ctrl-C ends it",
        [](const std::string& v) {
          doortask.trydoor = true;
          // Without a port the setter leaves tryport as it stands.
          if (v.empty()) return std::string();
          errno = 0;
          // 70000 lies above the port range, so text such as "23x" falls into the same refusal as
          // a number too large. The check comes before the cast, which would otherwise cut 65536
          // down to 0.
          const unsigned long p = Digits(v) ? std::strtoul(v.c_str(), nullptr, 10) : 70000;
          if (errno != 0 || p > 65535) return "--try takes a TCP port from 0 to 65535, not \"" + v + "\"";
          doortask.tryport = static_cast<uint16_t>(p);
          return std::string();
        },
        false, true},
       {"--scores", "", "write the score bulletins QBXSCORE.ASC and QBXSCORE.ANS now; exit", Tool("--scores"), false},
       {"--status", "", "the game's state (standings, slots, nodes playing now) on standard output; exit",
        Tool("--status"), false},
       {"--json", "", "with --status: as one JSON object", Flag(&doortaskrec::json), false},
       {"--reset", "", "begin a new game as a win does, after asking; refused while a visit is in progress",
        Tool("--reset"), false},
       {"--yes", "", "with --reset: do not ask", Flag(&doortaskrec::yes), false},
       {"--wait", "", "with --reset: wait until no visit is in progress (at most 10 minutes)",
        Flag(&doortaskrec::wait), false},
       {"--force", "", "with --reset: begin it even while visits are in progress (their results are lost)",
        Flag(&doortaskrec::force), false}}};
  return door;
}

// Both bounds are inclusive, and out is written only on success.
std::string ByteCountValue(const std::string& name, const std::string& value, uint64_t lo, uint64_t hi,
                           uint64_t& out) {
  errno = 0;
  const unsigned long long v = Digits(value) ? std::strtoull(value.c_str(), nullptr, 10) : 0;
  // Digits is asked again because bad text was turned into 0, which would pass when lo is 0.
  if (!Digits(value) || errno != 0 || v < lo || v > hi)
    return name + " takes a number of bytes from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" +
           value + "\"";
  out = v;
  return std::string();
}

std::string HostUsage(const hostprogram& prog) {
  std::string s = "Usage: " + prog.name + " [host options]";
  for (const programoption& o : prog.options)
    if (o.inusage) s += " [" + o.name + (o.valuename.empty() ? "" : "=" + o.valuename) + "]";
  if (!prog.params.empty()) s += " " + prog.params;
  s += "\n\nHost options:\n";
  s += HelpLine("--line=ENDPOINT", "the line: " + LineKindsUsage());
  s += HelpLine("--telnet", "the line speaks telnet (binary mode negotiated both ways)");
  s += HelpLine("--console=MODE", "auto, tty, window or none (default auto)");
  s += HelpLine("--view=VIEW", "the maze in text, graphics or auto (default auto: text on a tty without a display)");
  s += HelpLine("--console-log=FILE", "append everything written to the console to FILE");
  s += HelpLine("--keys=FILE", "type console keys from FILE (<Enter>, <wait MS>, <until TEXT>, ...)");
  s += HelpLine("--heap=BYTES", "size of the program heap (default 600000)");
  s += HelpLine("--no-mouse", "no mouse driver resident");
  s += HelpLine("--seed=N", "seed the random numbers with N instead of the clock (replayable runs)");
  s += HelpLine("--help", "this text");
  s += HelpLine("--version", "the version");
  if (!prog.options.empty()) {
    s += "\n" + prog.name + " options:\n";
    // An optional value is shown in brackets, as in "--name[=VALUE]", a required one as
    // "--name=VALUE".
    for (const programoption& o : prog.options)
      s += HelpLine(o.name + (o.valuename.empty() ? "" : o.optionalvalue ? "[=" + o.valuename + "]" : "=" + o.valuename),
                    o.help);
  }
  if (!prog.paramshelp.empty()) s += "\n" + prog.paramshelp;
  return s;
}

// Stops at the first bad argument, leaving opts and doorparams with what came before it. Only
// doorparams is cleared at the start, so opts keeps the caller's defaults. args must not hold the
// program's own name, which would be taken for a door parameter.
std::string ParseHostOptions(const std::vector<std::string>& args, hostopts& opts,
                             std::vector<std::string>& doorparams, const hostprogram& prog) {
  doorparams.clear();
  for (const std::string& a : args) {
    // Only a double dash marks an option: "/L" and "-x" are both parameters, and may stand between
    // options.
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      if (!prog.takesparams) return prog.name + " takes no parameters, only options: \"" + a + "\" (see " + prog.name + " --help)";
      doorparams.push_back(a);
      continue;
    }
    std::string name = a, value;
    bool hasvalue = false;
    // Splits at the first "=", so a value may contain more of them: "--keys=a=b" gives the value
    // "a=b".
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      hasvalue = true;
    }
    // "--keys=" counts as having no value, just like "--keys".
    auto need = [&]() -> std::string {
      return hasvalue && !value.empty() ? std::string() : "option " + name + " needs a value (" + name + "=...)";
    };
    auto flag = [&]() -> std::string {
      return hasvalue ? "option " + name + " takes no value" : std::string();
    };
    if (name == "--line") {
      if (auto e = need(); !e.empty()) return e;
      opts.line = value;
    } else if (name == "--telnet") {
      if (auto e = flag(); !e.empty()) return e;
      opts.telnet = true;
    } else if (name == "--console") {
      if (auto e = need(); !e.empty()) return e;
      if (value != "auto" && value != "tty" && value != "window" && value != "none")
        return "--console takes auto, tty, window or none, not \"" + value + "\"";
      opts.console = value;
    } else if (name == "--view") {
      if (auto e = need(); !e.empty()) return e;
      if (value != "auto" && value != "text" && value != "graphics")
        return "--view takes auto, text or graphics, not \"" + value + "\"";
      opts.view = value;
    } else if (name == "--console-log") {
      if (auto e = need(); !e.empty()) return e;
      opts.consolelog = value;
    } else if (name == "--keys") {
      if (auto e = need(); !e.empty()) return e;
      opts.keys = value;
    } else if (name == "--heap") {
      if (auto e = need(); !e.empty()) return e;
      uint64_t v = 0;
      // The upper bound, 1073741824, fits a 32-bit size_t, so the cast below loses nothing.
      if (auto e = ByteCountValue(name, value, 1024, 1ull << 30, v); !e.empty()) return e;
      opts.heap = static_cast<size_t>(v);
    } else if (name == "--seed") {
      if (auto e = need(); !e.empty()) return e;
      // strtoull returns the 64-bit maximum both for that number and on overflow; only errno tells
      // them apart, and it must be zeroed first because success leaves it alone.
      errno = 0;
      unsigned long long v = Digits(value) ? std::strtoull(value.c_str(), nullptr, 10) : 0;
      if (!Digits(value) || errno != 0)
        return "--seed takes a whole number from 0 to 18446744073709551615, not \"" + value + "\"";
      // Kept apart from the number because 0 is a valid seed.
      opts.seeded = true;
      opts.seed = v;
    } else if (name == "--no-mouse") {
      if (auto e = flag(); !e.empty()) return e;
      opts.nomouse = true;
    } else if (name == "--help") {
      opts.help = true;
    } else if (name == "--version") {
      opts.version = true;
    } else {
      // The program's options come last, so one named like a host option would never be reached.
      // Of two with the same name the later wins.
      const programoption* own = nullptr;
      for (const programoption& o : prog.options)
        if (o.name == name) own = &o;
      if (!own) return "unknown host option " + name + " (see " + prog.name + " --help)";
      // Three cases: a switch refuses any "=", an optional value may be left out entirely, and
      // otherwise a non-empty value is required. An optional one written as "--name=" therefore
      // still fails.
      if (own->valuename.empty()) {
        if (auto e = flag(); !e.empty()) return e;
      } else if (own->optionalvalue && !hasvalue) {
      } else if (auto e = need(); !e.empty()) {
        return e;
      }
      // An option without a setter is accepted and has no effect here.
      if (own->set) {
        if (std::string e = own->set(value); !e.empty()) return e;
      }
    }
  }
  return std::string();
}

}  // namespace pc::host

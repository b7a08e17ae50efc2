#include "pc/host/options.h"

#include <cerrno>
#include <cstdlib>

namespace pc::host {

std::string HostUsage() {
  return
      "Usage: qbx93 [host options] [door parameters]\n"
      "\n"
      "Host options:\n"
      "  --line=ENDPOINT      the caller's line: stdio, fd:N, tcp:HOST:PORT, listen:PORT, tty:PATH\n"
      "  --telnet             the line speaks telnet (binary mode negotiated both ways)\n"
      "  --console=MODE       auto, tty, window or none (default auto)\n"
      "  --console-log=FILE   append everything written to the console to FILE\n"
      "  --keys=FILE          type console keys from FILE\n"
      "  --heap=BYTES         size of the program heap (default 600000)\n"
      "  --no-mouse           no mouse driver resident\n"
      "  --help               this text\n"
      "  --version            the version\n"
      "\n"
      "Door parameters: /L local logon, /M maintenance, /S sysop, /Nn node, /Ppath drop-file directory,\n"
      "/Bspeed locked speed, /F flow control; ? or /? shows the door's help.\n";
}

std::string ParseHostOptions(const std::vector<std::string>& args, hostopts& opts,
                             std::vector<std::string>& doorparams) {
  doorparams.clear();
  for (const std::string& a : args) {
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      doorparams.push_back(a);
      continue;
    }
    std::string name = a, value;
    bool hasvalue = false;
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      hasvalue = true;
    }
    auto need = [&]() -> std::string {
      return hasvalue && !value.empty() ? std::string() : "option " + name + " needs a value (" + name + "=...)";
    };
    if (name == "--line") {
      if (auto e = need(); !e.empty()) return e;
      opts.line = value;
    } else if (name == "--telnet") {
      opts.telnet = true;
    } else if (name == "--console") {
      if (auto e = need(); !e.empty()) return e;
      if (value != "auto" && value != "tty" && value != "window" && value != "none")
        return "--console takes auto, tty, window or none, not \"" + value + "\"";
      opts.console = value;
    } else if (name == "--console-log") {
      if (auto e = need(); !e.empty()) return e;
      opts.consolelog = value;
    } else if (name == "--keys") {
      if (auto e = need(); !e.empty()) return e;
      opts.keys = value;
    } else if (name == "--heap") {
      if (auto e = need(); !e.empty()) return e;
      errno = 0;
      char* end = nullptr;
      unsigned long long v = std::strtoull(value.c_str(), &end, 10);
      if (errno != 0 || end == value.c_str() || *end != '\0' || v < 1024 || v > (1ull << 30))
        return "--heap takes a number of bytes from 1024 to 1073741824, not \"" + value + "\"";
      opts.heap = static_cast<size_t>(v);
    } else if (name == "--no-mouse") {
      opts.nomouse = true;
    } else if (name == "--help") {
      opts.help = true;
    } else if (name == "--version") {
      opts.version = true;
    } else {
      return "unknown host option " + name + " (see qbx93 --help)";
    }
  }
  return std::string();
}

}  // namespace pc::host

// startbench: the cost of starting the program for a headless remote visit.
// Each run starts the built program in a scratch game directory for a
// QuickBBS caller on COM1 whose line is one end of a socket pair, and reports
// the time from the start to the first byte on the line (after the system
// information screen's pause), the time a bare `--version` run takes, the resident memory
// and the number of shared libraries mapped while the door waits for the
// caller's terminal ("Please activate QBX-TERM NOW"), then hangs up.
//
//   build/bench/startbench [program [runs]]     (default: the program built beside it, 20 runs)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct sample {
  double startms = 0;  // start to the first byte on the line
  long rsskb = 0;      // VmRSS at the terminal prompt
  int libs = 0;        // shared objects mapped then
  bool sdl = false;    // libSDL2 among them
};

bool Run(const std::string& exe, const fs::path& dir, sample& s) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  std::string linearg = "--line=fd:3";
  double t0 = Now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (sv[0] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(sv[0], 3);  // the copy is not closed on exec
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(exe.c_str(), exe.c_str(), "--console=none", linearg.c_str(), "/N1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[0]);
  std::string got;
  bool first = false;
  const std::string prompt = "Please activate QBX-TERM NOW";
  while (got.find(prompt) == std::string::npos) {
    pollfd p{sv[1], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buf[4096];
    ssize_t r = read(sv[1], buf, sizeof buf);
    if (r <= 0) break;
    if (!first) {
      s.startms = (Now() - t0) * 1000;
      first = true;
    }
    got.append(buf, static_cast<size_t>(r));
  }
  bool ok = got.find(prompt) != std::string::npos;
  if (ok) {
    std::ifstream st("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(st, line);)
      if (line.rfind("VmRSS:", 0) == 0) s.rsskb = std::atol(line.c_str() + 6);
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> libs;
    for (std::string line; std::getline(maps, line);) {
      size_t slash = line.find('/');
      if (slash == std::string::npos) continue;
      std::string path = line.substr(slash);
      if (path.find(".so") == std::string::npos) continue;
      libs.insert(path);
      if (path.find("libSDL2") != std::string::npos) s.sdl = true;
    }
    s.libs = static_cast<int>(libs.size());
  }
  close(sv[1]);  // the caller hangs up
  int status = 0;
  waitpid(pid, &status, 0);
  return ok;
}

// Start to exit of `program --version`: loading and linking the program and its libraries.
double VersionMs(const std::string& exe) {
  double t0 = Now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    execl(exe.c_str(), exe.c_str(), "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return (Now() - t0) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path(argv[0]).parent_path() / ".." / "qbx93").string();
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  fs::path dir = fs::temp_directory_path() / ("startbench." + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "QBX93.CTL") << "BBSTYPE QUICK\r\nBBSNAME Bench BBS\r\n";
  std::ofstream(dir / "DORINFO1.DEF") << "Bench BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\n"
                                         "SMITH\r\nSpringfield, IL\r\n1\r\n100\r\n45\r\n-1\r\n";
  std::vector<sample> all;
  for (int i = 0; i < runs; i++) {
    sample s;
    if (!Run(exe, dir, s)) {
      std::fprintf(stderr, "startbench: run %d did not reach the terminal prompt\n", i + 1);
      fs::remove_all(dir);
      return 1;
    }
    all.push_back(s);
  }
  fs::remove_all(dir);
  std::vector<double> t;
  std::vector<long> rss;
  for (const sample& s : all) {
    t.push_back(s.startms);
    rss.push_back(s.rsskb);
  }
  std::sort(t.begin(), t.end());
  std::sort(rss.begin(), rss.end());
  std::printf("%s, %d runs\n", exe.c_str(), runs);
  std::printf("start to first byte on the line: median %.1f ms, best %.1f, worst %.1f\n", t[t.size() / 2], t.front(),
              t.back());
  std::vector<double> v;
  for (int i = 0; i < runs; i++) v.push_back(VersionMs(exe));
  std::sort(v.begin(), v.end());
  std::printf("start to exit of --version: median %.2f ms, best %.2f, worst %.2f\n", v[v.size() / 2], v.front(),
              v.back());
  std::printf("resident at the terminal prompt: median %ld kB (%ld - %ld)\n", rss[rss.size() / 2], rss.front(),
              rss.back());
  std::printf("shared objects mapped: %d, libSDL2 %s\n", all.back().libs, all.back().sdl ? "loaded" : "not loaded");
  return 0;
}

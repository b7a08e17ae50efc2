// Runs the built program as a child process: arguments, a working directory,
// stdin from /dev/null, stdout and stderr captured, killed after a time limit.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/execargs.h"

namespace qbxtest {

struct exeresult {
  int code = -1;         // exit status, or 128 + signal
  bool timedout = false;
  std::string out, err;
};

// Where a child that ran out of time stood, for the failure's message:
// whether it had got as far as the program, and each thread's kernel state
// and the call it waits in.
inline std::string ChildState(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096];
  const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  std::string out = n > 0 && std::string(exe, static_cast<size_t>(n)) == QBX_EXE
                        ? "the program was running"
                        : "the child had not reached the program (still the test's fork)";
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator(proc + "/task", ec)) {
    auto field = [&t](const char* name) {
      std::ifstream in(t.path() / name);
      std::string line;
      std::getline(in, line);
      return line;
    };
    std::string state;
    std::ifstream status(t.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("State:", 0) == 0) state = line.substr(line.find_first_not_of(" \t", 6));
    out += "; thread " + t.path().filename().string() + " (" + field("comm") + ") " + state + " in " + field("wchan");
  }
  return out;
}

// started, when given, is set to the program's process id as soon as it runs
// (for a test's other thread that signals it).
inline exeresult RunExe(const std::vector<std::string>& args, const std::string& dir = ".",
                        int timeoutms = 20000, std::atomic<int>* started = nullptr) {
  exeresult res;
  int outp[2], errp[2];
  // Close-on-exec: a child another thread starts meanwhile must not hold
  // these open (the reads below would not end with this program).
  if (pipe2(outp, O_CLOEXEC) != 0) return res;
  if (pipe2(errp, O_CLOEXEC) != 0) {
    close(outp[0]);
    close(outp[1]);
    return res;
  }
  const execargs run(QBX_EXE, args);
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec (see execargs.h).
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outp[1], 1);  // dup2 clears close-on-exec
    dup2(errp[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setsid();  // no controlling terminal: the console is headless
    run.Exec();
    _exit(127);
  }
  if (started != nullptr) started->store(pid);
  close(outp[1]);
  close(errp[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
  int open_ = 2;
  while (open_ > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      res.timedout = true;
      res.err += "\n[killed after " + std::to_string(timeoutms) + " ms; " + ChildState(pid) + "]\n";
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_--;
      } else {
        (i == 0 ? res.out : res.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  res.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return res;
}

}  // namespace qbxtest

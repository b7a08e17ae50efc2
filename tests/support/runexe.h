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
#include <string>
#include <vector>

namespace qbxtest {

struct exeresult {
  int code = -1;         // exit status, or 128 + signal
  bool timedout = false;
  std::string out, err;
};

// started, when given, is set to the program's process id as soon as it runs
// (for a test's other thread that signals it).
inline exeresult RunExe(const std::vector<std::string>& args, const std::string& dir = ".",
                        int timeoutms = 20000, std::atomic<int>* started = nullptr) {
  exeresult res;
  int outp[2], errp[2];
  if (pipe(outp) != 0 || pipe(errp) != 0) return res;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outp[1], 1);
    dup2(errp[1], 2);
    close(outp[0]);
    close(errp[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    std::string exe = QBX_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    setsid();  // no controlling terminal: the console is headless
    execv(exe.c_str(), argv.data());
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

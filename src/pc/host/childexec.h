// A program a child process runs, made ready before the fork.  Between fork
// and exec a child of a process with other threads (the window's, a name
// lookup's) may only make async-signal-safe calls: another thread may hold
// the allocator's lock, or the environment's, at the moment of the fork, and
// a child that allocates waits for it for ever.  So the path, the argument
// vector and the environment are all made here, and the child calls Exec().
#pragma once
#include <string>
#include <vector>

namespace pc::host {

// The exit status of a child whose program could not be started (a shell's).
constexpr int EXEC_FAILED = 127;

class childexec {
 public:
  // args[0] is the program's name for itself; program is a path, or a bare
  // name looked up in PATH now, as execvp would.  The environment is the
  // process's own as it is now.
  childexec(const std::string& program, std::vector<std::string> args);
  explicit childexec(std::vector<std::string> args);  // the program is args[0]
  childexec(const childexec&) = delete;
  childexec& operator=(const childexec&) = delete;

  // In the child: runs the program; a file that is not one the system runs
  // is run by /bin/sh, as execvp does.  Async-signal-safe; returns only when
  // the program could not be started, with errno saying why.
  void Exec() const noexcept;

 private:
  void Make(const std::string& program);

  std::string exe_;
  std::vector<std::string> args_, shell_, env_;
  std::vector<char*> argv_, shellv_, envp_;
};

}  // namespace pc::host

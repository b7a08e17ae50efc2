// A child process's program, argument list and environment, made before the
// fork.  Between fork and exec the child of a test that runs other threads
// (a peer, a relay, a server) may only make async-signal-safe calls: such a
// thread may hold the allocator's lock, or the environment's, at the moment
// of the fork, and a child that allocates (a std::string, a std::vector,
// setenv) waits for it for ever.  The sanitizers' allocator does not guard
// against that at all.  So everything is made here and the child only calls
// Exec().
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qbxtest {

class execargs {
 public:
  // exe is a path, or a bare name looked up in PATH now; args are the
  // arguments after the program's name; env entries "NAME=value" replace or
  // add to the test's own environment, a bare "NAME" removes it.
  execargs(std::string exe, std::vector<std::string> args, const std::vector<std::string>& env = {})
      : exe_(InPath(exe)), args_(std::move(args)) {
    args_.insert(args_.begin(), std::move(exe));
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (char** e = environ; e != nullptr && *e != nullptr; e++) {
      const char* eq = std::strchr(*e, '=');
      const std::string name(*e, eq != nullptr ? static_cast<size_t>(eq - *e) : std::strlen(*e));
      bool mine = false;
      for (const std::string& m : env) mine = mine || m.substr(0, m.find('=')) == name;
      if (!mine) env_.emplace_back(*e);
    }
    for (const std::string& m : env)
      if (m.find('=') != std::string::npos) env_.push_back(m);
    for (std::string& v : env_) envp_.push_back(v.data());
    envp_.push_back(nullptr);
  }
  execargs(const execargs&) = delete;
  execargs& operator=(const execargs&) = delete;

  // In the child: runs the program (async-signal-safe); returns only when it could not.
  void Exec() const noexcept { execve(exe_.c_str(), argv_.data(), envp_.data()); }

 private:
  static std::string InPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
      size_t end = dirs.find(':', at);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
      const std::string full = dir + "/" + name;
      if (access(full.c_str(), X_OK) == 0) return full;
      at = end + 1;
    }
    return name;  // not found: the exec fails and the child ends with 127
  }

  std::string exe_;
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

}  // namespace qbxtest

#include "pc/host/childexec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace pc::host {

namespace {

// Where execvp would find a bare name: the first executable regular file of
// that name in PATH (an empty entry is the current directory); the name
// itself when there is none, so that the exec fails as execvp's would.
std::string InPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string full = (end > at ? dirs.substr(at, end - at) : std::string(".")) + "/" + name;
    struct stat st {};
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    at = end + 1;
  }
  return name;
}

std::vector<char*> Pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

childexec::childexec(const std::string& program, std::vector<std::string> args) : args_(std::move(args)) {
  Make(program);
}

childexec::childexec(std::vector<std::string> args) : args_(std::move(args)) {
  Make(args_.empty() ? std::string() : args_[0]);
}

void childexec::Make(const std::string& program) {
  exe_ = InPath(program);
  shell_ = {"/bin/sh", exe_};
  shell_.insert(shell_.end(), args_.begin() + (args_.empty() ? 0 : 1), args_.end());
  for (char** e = environ; e != nullptr && *e != nullptr; e++) env_.emplace_back(*e);
  argv_ = Pointers(args_);
  shellv_ = Pointers(shell_);
  envp_ = Pointers(env_);
}

void childexec::Exec() const noexcept {
  execve(exe_.c_str(), argv_.data(), envp_.data());
  if (errno != ENOEXEC) return;
  const int e = errno;
  execve(shellv_[0], shellv_.data(), envp_.data());
  errno = e;
}

}  // namespace pc::host

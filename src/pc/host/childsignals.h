// The signals a program the door starts may have (Linux).
#pragma once
#include <csignal>

namespace pc::host {

// While the door waits for a program it started, the terminal's interrupt
// and quit keys are that program's business, as with system(): the door
// ignores SIGINT and SIGQUIT until the object goes, and the child gets the
// dispositions the door had (InChild, between fork and exec), SIGPIPE too,
// which the open line ignores.
class childsignals {
 public:
  childsignals();
  ~childsignals();
  childsignals(const childsignals&) = delete;
  childsignals& operator=(const childsignals&) = delete;
  void InChild() const;

 private:
  struct sigaction int_ {}, quit_ {};
};
}  // namespace pc::host

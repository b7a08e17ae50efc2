// Host file system and process services (Linux) behind the DOS layer.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::host {
// DOS name to host path, matching existing components case-insensitively.
std::string ResolvePath(const std::string& dosname);
// 0 when present, 2 when missing (a missing directory on the way included),
// 3 when a component on the way is not a directory.
int FileAttr(const std::string& path);
int ReadExact(const std::string& path, uint8_t* buf, size_t size);
int WriteAtomic(const std::string& path, const uint8_t* buf, size_t size);
int ReadWhole(const std::string& path, std::string& out, size_t maxbytes);
// Runs a program and waits for it.  stdiofd: STDIO_INHERIT keeps the
// program's own standard streams, STDIO_NULL gives it /dev/null, any other
// value is a descriptor that becomes its stdin, stdout and stderr.
constexpr int STDIO_INHERIT = -2;
constexpr int STDIO_NULL = -1;
int RunProgram(const std::string& program, const std::string& tail, int stdiofd = STDIO_INHERIT);
// The argument vector RunProgram starts: the program, and for a DOS tail
// " /C X" the shell's "-c" and X; any other tail is one argument.
std::vector<std::string> ExecArgs(const std::string& program, const std::string& tail);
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
// The absolute form of a host path relative to the current directory.
std::string FullPath(const std::string& path);
}  // namespace pc::host

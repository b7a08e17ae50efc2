// The program a child runs, made ready before the fork: what it is started
// with, and what happens when it cannot be.
#include "pc/host/childexec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pc/host/hostfs.h"

namespace {

using pc::host::childexec;

struct ran {
  int status = -1;  // the exit status, -1 when it did not exit
  std::string out;  // what it wrote on standard output
};

// Forks, and the child only points its output at a pipe and calls Exec.
ran RunChild(const childexec& c) {
  ran r;
  int p[2];
  if (pipe(p) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    c.Exec();
    _exit(errno == ENOENT ? pc::host::EXEC_FAILED : 1);
  }
  close(p[1]);
  char buf[256];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  return r;
}

std::string ScratchDir() {
  char dir[] = "/tmp/qbx-childexec-XXXXXX";
  return mkdtemp(dir) != nullptr ? dir : "";
}

TEST(ChildExec, TheProgramGetsItsArgumentsAndTheEnvironmentAsTheyWereBeforeTheFork) {
  setenv("QBX_CHILDEXEC_KEPT", "as made", 1);
  unsetenv("QBX_CHILDEXEC_LATER");
  // A bare name is found in PATH before the fork.
  const childexec c("sh", {"sh", "-c", "printf '%s|%s|%s|%s' \"$0\" \"$1\" \"$QBX_CHILDEXEC_KEPT\" "
                           "\"${QBX_CHILDEXEC_LATER-unset}\"", "zero", "two words"});
  setenv("QBX_CHILDEXEC_LATER", "after", 1);
  unsetenv("QBX_CHILDEXEC_KEPT");
  const ran r = RunChild(c);
  unsetenv("QBX_CHILDEXEC_LATER");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "zero|two words|as made|unset");
}

TEST(ChildExec, AFileWithoutAnInterpreterLineIsRunByTheShell) {
  const std::string dir = ScratchDir();
  ASSERT_FALSE(dir.empty());
  const std::string script = dir + "/job";
  std::ofstream(script) << "printf 'ran %s %s' \"$1\" \"$2\"\nexit 4\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const ran r = RunChild(childexec(script, {"job", "one", "two"}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "ran one two");
  unlink(script.c_str());
  rmdir(dir.c_str());
}

TEST(ChildExec, AProgramThatIsNotThereEndsTheChildWithTheShellsCode) {
  struct {
    const char* program;
    const char* tail;
    int status;
  } cases[] = {
      {"qbx-no-such-program", "", pc::host::EXEC_FAILED},
      {"/nonexistent/qbx-no-such-program", "", pc::host::EXEC_FAILED},
      {"sh", " /C exit 3", 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.program) + k.tail);
    EXPECT_EQ(RunChild(childexec(pc::host::ExecArgs(k.program, k.tail))).status, k.status);
    EXPECT_EQ(pc::host::RunProgram(k.program, k.tail, pc::host::STDIO_NULL), k.status);
  }
}

}  // namespace

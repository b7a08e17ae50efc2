// The built program loads libSDL2 only when a window opens: a headless remote
// visit never maps it, and a window asked for without a usable libSDL2 ends
// the run saying what to install.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/halting.h"
#include "support/runexe.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SdlLoad, AHeadlessRemoteVisitNeverMapsLibSdl) {
  qbxtest::ScratchDir dir;
  std::ofstream(dir.path() / "QBX93.CTL") << "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n";
  std::ofstream(dir.path() / "DORINFO1.DEF") << "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n"
                                                "38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\nSpringfield, IL\r\n"
                                                "1\r\n100\r\n45\r\n-1\r\n";
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (sv[0] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(sv[0], 3);
    setsid();
    execl(QBX_EXE, QBX_EXE, "--console=none", "--line=fd:3", "/N1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[0]);
  // The door waits for the caller's terminal here, its start-up long done.
  const std::string prompt = "Please activate QBX-TERM NOW";
  std::string got;
  while (got.find(prompt) == std::string::npos) {
    pollfd p{sv[1], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;  // a bound on a stuck program, not a timing check
    char buf[4096];
    ssize_t r = read(sv[1], buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  std::string maps = Slurp("/proc/" + std::to_string(pid) + "/maps");
  close(sv[1]);  // the caller hangs up
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_NE(got.find(prompt), std::string::npos) << got;
  EXPECT_NE(maps.find("libc.so"), std::string::npos) << "the maps were read from the running door";
  EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << maps;
}

TEST(SdlLoad, AWindowWithoutAUsableLibSdlSaysWhatToInstall) {
  qbxtest::ScratchDir dir;
  // A library by that name that cannot be loaded, found first.
  std::ofstream(dir.path() / "libSDL2-2.0.so.0") << "not a library";
  const char* old = std::getenv("LD_LIBRARY_PATH");
  std::string saved = old ? old : "";
  setenv("LD_LIBRARY_PATH", dir.path().c_str(), 1);
  qbxtest::exeresult r = qbxtest::RunExe({"--console=window", "/L"}, dir.path().string());
  if (old)
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot open the console window: the window needs SDL2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("install the Debian package libsdl2-2.0-0"), std::string::npos) << r.err;
}

}  // namespace

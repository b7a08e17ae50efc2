// The built program end to end: a local logon at a headless console, with
// typed keys and the console log, in a directory holding the sample
// configuration, the sprites and the graphics driver file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/execargs.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace fs = std::filesystem;

namespace {

class Visit : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL", dir.path() / "QBX93.CTL");
    fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "SVGA256.BGI", dir.path() / "SVGA256.BGI");
    for (const auto& e : fs::directory_iterator(fs::path(QBX_BINARY_DIR) / "data"))
      if (e.path().extension() == ".BIT") fs::copy_file(e.path(), dir.path() / e.path().filename());
  }
  void Keys(const std::string& script) { std::ofstream(dir.path() / "keys.txt") << script; }
  std::string Log() const {
    std::ifstream in(dir.path() / "log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Args() const {
    return {"--console=none", "--keys=" + (dir.path() / "keys.txt").string(),
            "--console-log=" + (dir.path() / "log.txt").string(), "/L"};
  }
  // Starts the program, sends sig once the log shows `when`, and returns its exit status.
  int RunAndSignal(int sig, const std::string& when) {
    const qbxtest::execargs run(QBX_EXE, Args());
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setsid();
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      run.Exec();
      _exit(127);
    }
    // Bounded waits for the program to get there and to end; never a timing assertion.
    for (int i = 0; i < 1000 && Log().find(when) == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(Log().find(when), std::string::npos);
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 1000; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end after the signal";
    return -1;
  }
  qbxtest::ScratchDir dir;
};

TEST_F(Visit, LocalLogonPlaysAndSavesTheGame) {
  // A cat that catches the mouse takes the next key; the spare q's still end the game.
  Keys("<Enter><wait 100>x<wait 300>qqqqqqqq");
  qbxtest::exeresult r = qbxtest::RunExe(Args(), dir.path().string());
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.code, 0) << r.err;
  std::string log = Log();
  const char* const expected[] = {
      "Local Logon",
      "Please enter your name below (or leave blank for Doram Kelve):",
      "Current System Information",
      "        User: DORAM KELVE",
      "Door layer version 5.01 of 3-10-92",
      "QUIBRIX '93",
      "Hello, DORAM KELVE!",
      "Press any key to start!",
      // The status line, as the log records it: one plain line.
      "\r\nStatus: DORAM KELVE | Quibrix 93 - Node 1 | ",
      " minutes left\r\n",
  };
  size_t pos = 0;
  for (const char* e : expected) {
    size_t at = log.find(e, pos);
    EXPECT_NE(at, std::string::npos) << e;
    if (at != std::string::npos) pos = at;
  }
  EXPECT_EQ(fs::file_size(dir.path() / "QBXUSERS.DAT"), 386u);
  // The maze file, whatever the case of its name on disk.
  uintmax_t mazesize = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    std::string n = e.path().filename().string();
    for (char& c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (n == "QBXMAZE.DAT") mazesize = fs::file_size(e.path());
  }
  EXPECT_EQ(mazesize, 30011u);
}

TEST_F(Visit, HelpRequestShowsTheSysopKeysAndEnds) {
  Keys("k");
  std::vector<std::string> args = Args();
  args.back() = "?";
  qbxtest::exeresult r = qbxtest::RunExe(args, dir.path().string());
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.code, 0);
  std::string log = Log();
  EXPECT_NE(log.find("Sysop using system, please stand-by...."), std::string::npos);
  EXPECT_NE(log.find(" Door Layer Hot-Key Help Info "), std::string::npos);
  EXPECT_NE(log.find("ALT-I:  System Info"), std::string::npos);
  EXPECT_EQ(log.find("Local Logon"), std::string::npos);  // no caller was logged on
}

TEST_F(Visit, HangupFromTheBbsEndsTheCallThroughTheExitChain) {
  Keys("<Enter>");
  EXPECT_EQ(RunAndSignal(SIGHUP, "Press any key to start!"), 0);
  EXPECT_NE(Log().find("Carrier Dropped, returning to BBS."), std::string::npos);
}

TEST_F(Visit, TerminationEndsTheCallThroughTheExitChain) {
  Keys("<Enter>");
  EXPECT_EQ(RunAndSignal(SIGTERM, "Press any key to start!"), 0);
  EXPECT_NE(Log().find("Door ended by the system, returning to BBS."), std::string::npos);
}

}  // namespace

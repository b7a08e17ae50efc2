// Terminal mode's tests: a BBS at the far end of a socket pair as the
// terminal's line (--line=fd:N), the caller's keys from a key script, the
// console headless.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/portswitch.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/host/line.h"
#include "pc/keyscript.h"
#include "support/execargs.h"
#include "support/halting.h"
#include "support/serialline.h"
#include "term/termrun.h"
#include "term/capture.h"
#include "term/session.h"
#include "term/termmode.h"

namespace termmodetest {

inline const std::string E = "\x1b[";

struct TermMode : ::testing::Test {
  void SetUp() override {
    qbxtest::SerialReset();
    pc::CrtReset();
    pc::KeyScriptReset();
    TermModeReset();
    CaptureReset();
    session = sessionrec{};  // an activation that an earlier test ended by a halt stays marked active
    TermLineSetup();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    termfd = sv[0];
    bbs = sv[1];
    ASSERT_EQ(pc::SerialLineStart("fd:" + std::to_string(termfd), false), "");
  }
  void TearDown() override {
    CaptureReset();
    pc::KeyScriptReset();
    qbxtest::SerialReset();
    pc::CrtReset();
    pc::ClockSetReal();
    if (bbs >= 0) close(bbs);
    close(termfd);
  }
  // A fresh set-up for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
  void BbsSends(const std::string& s) { ASSERT_EQ(write(bbs, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void BbsHangsUp() {
    close(bbs);
    bbs = -1;
  }
  // What the terminal sent, once its line has written out what it holds.
  std::string BbsReads() {
    Flush();
    std::string got;
    char buf[4096];
    pollfd p{bbs, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t r = read(bbs, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  static void Flush() {
    qbxtest::PumpUntil([] { return pc::host::hostline.txpos == pc::host::hostline.tx.size(); });
  }
  // Runs the session: its result, or the halt's code when it halted.
  int Run(const std::string& keys) { return termtest::RunSession(keys); }
  static std::string Screen() { return termtest::ScreenText(); }
  int termfd = -1, bbs = -1;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The BBS side of a transfer: an lrzsz program on the far end of the line
// (fd), in dir, its reports dropped (or written to the file errors).
inline pid_t StartOnLine(int fd, const std::string& dir, const std::vector<std::string>& argv,
                         const std::string& errors = "/dev/null") {
  const qbxtest::execargs run(argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 0);
    dup2(fd, 1);
    int null = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    run.Exec();
    _exit(127);
  }
  return pid;
}
// A download: sz sends files (names as sz takes them, relative to dir).
inline pid_t StartSz(int fd, const std::string& dir, std::vector<std::string> files) {
  files.insert(files.begin(), "sz");
  return StartOnLine(fd, dir, files);
}
// An upload: rz receives into dir.
inline pid_t StartRz(int fd, const std::string& dir) { return StartOnLine(fd, dir, {"rz"}); }

}  // namespace termmodetest

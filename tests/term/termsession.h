// The terminal's session in-process for the tests of its safety: a BBS at
// the far end of a socket pair (or of a TCP port the test opens), the
// caller's keys from a key script, the console headless, the PC clock on
// manual, a scratch directory as the terminal's own.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "comm/portswitch.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/host/line.h"
#include "pc/keyscript.h"
#include "pc/signals.h"
#include "support/halting.h"
#include "support/serialline.h"
#include "term/termrun.h"
#include "term/hotkeys.h"
#include "term/session.h"
#include "term/termmode.h"
#include "term/transfer.h"

namespace termtest {

struct termsession : ::testing::Test {
  void SetUp() override {
    dir = std::make_unique<qbxtest::ScratchDir>();
    qbxtest::SerialReset();
    pc::CrtReset();
    pc::KeyScriptReset();
    pc::StopClear();
    TermModeReset();
    TermLineSetup();
    session = sessionrec{};
    transfer = transferrec{};
    pc::ClockSetManual(12, 0, 0);
  }
  void OpenPair() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    termfd = sv[0];
    bbs = sv[1];
    ASSERT_EQ(pc::SerialLineStart("fd:" + std::to_string(termfd), false), "");
  }
  void TearDown() override {
    pc::KeyScriptReset();
    qbxtest::SerialReset();
    pc::CrtReset();
    pc::StopClear();
    pc::StopSetHandler(nullptr);
    pc::ClockSetReal();
    HotKeysReset();
    if (bbs >= 0) close(bbs);
    if (termfd >= 0) close(termfd);
    if (!oldpath.empty()) setenv("PATH", oldpath.c_str(), 1);
    transfer = transferrec{};
    dir.reset();
  }
  void BbsSends(const std::string& s) { ASSERT_EQ(write(bbs, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  int Run(const std::string& keys) { return termtest::RunSession(keys); }
  static std::string Screen() { return termtest::ScreenText(); }
  // The BBS end sees the terminal gone (EOF) or still there.
  bool BbsSeesEof() {
    char buf[4096];
    for (;;) {
      pollfd p{bbs, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
      ssize_t r = read(bbs, buf, sizeof buf);
      if (r <= 0) return true;
    }
  }
  // A transfer program of the test's own making in front of PATH.
  void FakeProgram(const std::string& name, const std::string& script) {
    std::filesystem::create_directory("bin");
    const std::string path = "bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    oldpath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::filesystem::current_path() / "bin").string().append(":" + oldpath).c_str(), 1);
  }
  std::unique_ptr<qbxtest::ScratchDir> dir;
  int termfd = -1, bbs = -1;
  std::string oldpath;
};

}  // namespace termtest

// Shared set-up of the door tests: a fresh door state, console and manual
// clock in a scratch directory, and ways to lay out files and read back what
// the console was given.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/config.h"
#include "door/doorrec.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/system.h"
#include "support/halting.h"

namespace doortest {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QBX_SOURCE_DIR) + "/tests/door/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path().empty() ? "." : p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Lines joined with CR LF, as the BBS packages write them.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

struct DoorTest : ::testing::Test {
  qbxtest::ScratchDir dir;
  std::string logname;

  void SetUp() override {
    DoorStateReset();
    CfgReset();
    pc::SystemReset();
    pc::crt.logfd = -1;
    pc::CrtReset();
    pc::ClockSetManual(12, 0, 0);
  }
  void TearDown() override {
    if (pc::crt.logfd >= 0) close(pc::crt.logfd);
    pc::crt.logfd = -1;
    pc::CrtReset();
    pc::ClockSetReal();
    pc::SystemReset();
    CfgReset();
    DoorStateReset();
  }

  void Params(std::vector<std::string> p) { pc::sys.params = std::move(p); }

  // Starts recording every byte written to the console.
  void StartLog() {
    logname = (dir.path() / "console.log").string();
    pc::crt.logfd = open(logname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(pc::crt.logfd, 0);
  }
  std::string Log() const {
    std::ifstream in(logname, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The console log as lines (split at CR LF).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    std::string s = Log(), cur;
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
        out.push_back(cur);
        cur.clear();
        i++;
      } else {
        cur += s[i];
      }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
  }

  void TypeKeys(const std::string& s) {
    for (unsigned char c : s) pc::CrtPushKey(c);
  }
};

}  // namespace doortest

// The download of the terminal: the sample batch file's ZMODEM sender over the
// caller's line to a ZMODEM receiver at the caller's end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "game/gamestate.h"
#include "link/termcheck.h"
#include "linkfixture.h"

namespace linktest {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class zmodemtest : public linkfixture {};

TEST_P(zmodemtest, SampleBatchFileSendsTheArchiveWhole) {
  // An archive holding every byte value, the ZMODEM control bytes and 0xFF runs among them.
  std::string zip;
  std::mt19937 rng(93);
  for (int i = 0; i < 40000; i++) zip += static_cast<char>(i % 7 == 0 ? 0xFF : rng() & 0xFF);
  for (int i = 0; i < 256; i++) zip += static_cast<char>(i);
  std::ofstream("QBXTERM.ZIP", std::ios::binary) << zip;
  fs::copy_file(fs::path(QBX_SOURCE_DIR) / "data" / "QBXZMODM.BAT", "QBXZMODM.BAT");
  fs::create_directory("caller");

  // The caller's receiver on the far end of the line.
  pid_t rz = fork();
  ASSERT_GE(rz, 0);
  if (rz == 0) {
    dup2(peerfd, 0);
    dup2(peerfd, 1);
    if (chdir("caller") != 0) _exit(126);
    execlp("rz", "rz", "-q", "-b", static_cast<char*>(nullptr));
    _exit(127);
  }
  peer->SendText("Z");
  OfferTerm();
  int status = 0;
  ASSERT_EQ(waitpid(rz, &status, 0), rz);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "rz status " << status;
  EXPECT_TRUE(game.termsent);
  ASSERT_TRUE(fs::exists("caller/QBXTERM.ZIP"));
  EXPECT_EQ(ReadAll("caller/QBXTERM.ZIP"), zip);
}

LINK_TEST_DRIVERS(zmodemtest);

}  // namespace
}  // namespace linktest

// Whole visits of the built program by a caller who has no QBX-TERM: the
// caller's line is one end of a socket pair (--line=fd:N, with and without
// --telnet), read through libvterm as the caller's ANSI terminal, with the
// FOSSIL driver and with the door's own UART driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "ansicaller.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace ansitest {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The drop file of a QuickBBS caller: graphics "2" is ANSI, "1" plain text.
std::string Dorinfo(const std::string& graphics) {
  return "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\n"
         "Springfield, IL\r\n" +
         graphics + "\r\n100\r\n45\r\n-1\r\n";
}

struct visitsetup {
  bool internal = false;  // the door's own UART driver instead of the FOSSIL driver
  bool telnet = false;
  std::string ctl;        // lines added to QBX93.CTL
  std::string graphics = "2";
  bool batchfile = false;  // QBXZMODM.BAT in the game directory
};

class ansivisit : public ::testing::Test {
 protected:
  // Runs one visit of the program with the caller's script on its own thread;
  // returns the exit status.
  int Visit(const visitsetup& s, const std::function<void(ansicaller&)>& script, std::string* log = nullptr) {
    const fs::path d = dir.path();
    WriteAll(d / "QBX93.CTL", "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n" +
                                  std::string(s.internal ? "INTERNAL\r\n" : "") + s.ctl);
    WriteAll(d / "DORINFO1.DEF", Dorinfo(s.graphics));
    if (s.batchfile) WriteAll(d / "QBXZMODM.BAT", "exit 0\n");
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFD, FD_CLOEXEC);  // only the door's end goes to the program
    std::vector<std::string> args = {"--console=none", "--console-log=" + (d / "log.txt").string(),
                                     "--line=fd:" + std::to_string(sv[0]), "--seed=93"};
    if (s.telnet) args.push_back("--telnet");
    args.push_back("/N1");
    caller = std::make_unique<ansicaller>(sv[1], s.telnet);
    std::thread peer([&] { script(*caller); });
    qbxtest::exeresult r = qbxtest::RunExe(args, d.string());
    close(sv[0]);
    peer.join();
    close(sv[1]);
    EXPECT_FALSE(r.timedout) << caller->Screen();
    if (log) *log = ReadAll(d / "log.txt");
    return r.code;
  }

  qbxtest::ScratchDir dir;
  std::unique_ptr<ansicaller> caller;
};

const char* const PROMPT = "Please activate QBX-TERM NOW, or press [ESC]!";

// The free heap the title screen reports depends on what the program took
// before it, not on the screen: its digits are masked.
std::string MaskHeap(std::string s) {
  const size_t at = s.find(" Bytes Free");
  if (at == std::string::npos) return s;
  for (size_t i = at; i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9'; i--) s[i - 1] = '#';
  return s;
}

// With ANSI play turned off, and for a caller without ANSI, the title screen
// and the terminal check are what they always were, byte for byte (fixtures
// recorded before ANSI play existed): ESC at the prompt, the reminder, the end.
TEST_F(ansivisit, WithoutTheOfferTheTitleAndTheTerminalCheckAreByteForByteAsBefore) {
  struct {
    visitsetup setup;
    const char* fixture;
  } cases[] = {
      {{false, false, "ANSIPLAY OFF\r\n", "2", false}, "title-ansiplay-off.bin"},
      {{true, false, "", "1", true}, "title-no-ansi.bin"},
      {{false, true, "ANSIPLAY OFF\r\n", "2", true}, "title-ansiplay-off-telnet.bin"},
  };
  for (const auto& c : cases) {
    std::string got;
    const int code = Visit(c.setup, [&](ansicaller& p) {
      EXPECT_TRUE(p.Until([&] { return p.Received().find(PROMPT) != std::string::npos; }));
      p.Send("\x1b");
      EXPECT_TRUE(p.UntilClosed());
      got = p.Received();
    });
    EXPECT_EQ(code, 0);
    const std::string want = ReadAll(fs::path(QBX_SOURCE_DIR) / "tests/visit/fixtures/ansiplay" / c.fixture);
    if (got != want) WriteAll(fs::path(QBX_BINARY_DIR) / c.fixture, got);
    EXPECT_FALSE(want.empty()) << c.fixture;
    EXPECT_NE(MaskHeap(want), want) << c.fixture;
    EXPECT_EQ(MaskHeap(got), MaskHeap(want)) << c.fixture << ": what came is in the build directory";
  }
}

}  // namespace
}  // namespace ansitest

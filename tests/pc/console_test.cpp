/*
 * Checks how starting the console by kind name attaches a screen front end, and how stopping it
 * takes that front end away. The tests plug a factory into the makewindow hook: one builds a front
 * end that counts its calls, the other fails with a message. The start returns an empty string on
 * success and the error text otherwise.
 */
#include <gtest/gtest.h>

#include <string>

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/host/console.h"

namespace {

// The counters are static because the console code destroys the object; they can still be read
// once it is gone.
struct countingfrontend : pc::crtfrontend {
  static inline int changes = 0, suspends = 0, resumes = 0, alive = 0;
  countingfrontend() { alive++; }
  ~countingfrontend() override { alive--; }
  void changed() override { changes++; }
  void suspend() override { suspends++; }
  void resume() override { resumes++; }
};

pc::crtfrontend* MakeCounting(std::string&) { return new countingfrontend; }
pc::crtfrontend* MakeNothing(std::string& err) {
  err = "no display";
  return nullptr;
}

struct ConsoleSelect : ::testing::Test {
  void SetUp() override { pc::host::console.makewindow = nullptr; }  // whatever an earlier test wired
  void TearDown() override {
    pc::host::ConsoleStop();
    pc::host::console.makewindow = nullptr;
  }
};

#ifdef _WIN32
TEST_F(ConsoleSelect, AutoOnWindowsIsTheWindow) {
  // A double click starts the terminal without a console: its screen is the window.
  pc::host::console.makewindow = MakeNothing;
  EXPECT_EQ(pc::host::ConsoleStart("auto", ""), "no display");
  EXPECT_EQ(pc::crt.frontend, nullptr);
}
#else
TEST_F(ConsoleSelect, AutoWithoutATerminalIsHeadless) {
  // Tests run with stdin and stdout away from a terminal.
  ASSERT_EQ(pc::host::ConsoleStart("auto", ""), "");
  EXPECT_EQ(pc::host::console.kind, "none");
  EXPECT_EQ(pc::crt.frontend, nullptr);
}
#endif

TEST_F(ConsoleSelect, WindowNeedsTheDisplayCodesFactory) {
  // SetUp cleared the factory, so nothing can build a window yet.
  EXPECT_NE(pc::host::ConsoleStart("window", ""), "");
  pc::host::console.makewindow = MakeNothing;
  EXPECT_EQ(pc::host::ConsoleStart("window", ""), "no display");
  EXPECT_EQ(pc::crt.frontend, nullptr);
}

TEST_F(ConsoleSelect, FrontEndIsToldAndGivesTheTerminalToAChildProgram) {
  pc::host::console.makewindow = MakeCounting;
  // alive is not reset: it balances constructions against destructions, so it must already be 0
  // here.
  countingfrontend::changes = countingfrontend::suspends = countingfrontend::resumes = 0;
  ASSERT_EQ(pc::host::ConsoleStart("window", ""), "");
  EXPECT_EQ(pc::host::console.kind, "window");
  EXPECT_NE(pc::crt.frontend, nullptr);
  EXPECT_EQ(countingfrontend::alive, 1);
  EXPECT_GE(countingfrontend::changes, 1);  // first paint
  pc::DosExec("/bin/true", "");
  EXPECT_EQ(countingfrontend::suspends, 1);
  EXPECT_EQ(countingfrontend::resumes, 1);
  pc::host::ConsoleStop();
  EXPECT_EQ(pc::crt.frontend, nullptr);
  EXPECT_EQ(countingfrontend::alive, 0);
  pc::host::ConsoleStop();  // twice is harmless
  // With no front end attached, running a child suspends nothing and the count stays at 1.
  pc::DosExec("/bin/true", "");
  EXPECT_EQ(countingfrontend::suspends, 1);
}

}  // namespace

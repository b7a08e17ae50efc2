#include <gtest/gtest.h>

#include <string>

#include "pc/clock.h"
#include "pc/host/options.h"
#include "pc/system.h"
#include "support/halting.h"

namespace {

std::string order;
pc::ExitProcT oldA = nullptr, oldB = nullptr;
void ExitA() {
  order += "A";
  pc::sys.ExitProc = oldA;
}
void ExitB() {
  order += "B";
  pc::sys.ExitProc = oldB;
}

TEST(ExitChain, RunsMostRecentlyInstalledFirstOnHalt) {
  pc::SystemReset();
  order.clear();
  oldA = pc::sys.ExitProc;
  pc::sys.ExitProc = ExitA;
  oldB = pc::sys.ExitProc;
  pc::sys.ExitProc = ExitB;
  EXPECT_EQ(qbxtest::ExitCodeOf([] { pc::Halt(232); }), 232);
  EXPECT_EQ(order, "BA");
  EXPECT_EQ(pc::sys.ExitProc, nullptr);
}

TEST(Clock, ManualTimeOfDayWrapsAtMidnight) {
  pc::ClockSetManual(23, 59, 59, 50);
  pc::ClockAdvance(600);
  pc::DosTime t = pc::ClockTimeOfDay();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.min, 0);
  EXPECT_EQ(t.sec, 0);
  EXPECT_EQ(t.hund, 10);
  pc::ClockSetReal();
}

TEST(HostOptions, DoubleDashOptionsAreRemovedFromTheDoorsParameters) {
  pc::host::hostopts o;
  std::vector<std::string> door;
  EXPECT_EQ(pc::host::ParseHostOptions({"--console=none", "/L", "--heap=70000", "3", "--telnet"}, o, door), "");
  EXPECT_EQ(door, (std::vector<std::string>{"/L", "3"}));
  EXPECT_EQ(o.console, "none");
  EXPECT_EQ(o.heap, 70000u);
  EXPECT_TRUE(o.telnet);
}

TEST(HostOptions, BadValuesAreRefusedWithAReason) {
  struct Case {
    const char* arg;
    const char* says;
  } cases[] = {
      {"--console=vga", "--console takes auto, tty, window or none"},
      {"--heap=lots", "--heap takes a number of bytes"},
      {"--line", "needs a value"},
      {"--frobnicate", "unknown host option --frobnicate"},
  };
  for (const Case& c : cases) {
    pc::host::hostopts o;
    std::vector<std::string> door;
    std::string e = pc::host::ParseHostOptions({c.arg}, o, door);
    EXPECT_NE(e.find(c.says), std::string::npos) << c.arg << ": " << e;
  }
}

}  // namespace

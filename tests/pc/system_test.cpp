/*
 * Exercises the runtime's exit chain, its settable clock, the host option parser and the seeded
 * random generator. Much of what is tested is state shared by the whole process (pc::sys, the
 * clock, pc::rnd, the console kind, two environment variables), so a test sets up what it needs
 * before it acts. Tests that set the clock by hand return it to real time at the end, and the view
 * test puts the display variables back. Option parsing is checked through three results: the
 * returned text, empty on success; the filled hostopts; and the parameters left for the program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/clock.h"
#include "pc/host/console.h"
#include "pc/host/displayhost.h"
#include "pc/host/options.h"
#include "pc/random.h"
#include "pc/system.h"
#include "support/halting.h"

namespace {

// The handlers take no arguments, so the trace and the saved links live at namespace scope. The
// test clears the trace before it installs anything.
std::string order;
pc::ExitProcT oldA = nullptr, oldB = nullptr;
void ExitA() {
  order += "A";
  // Putting the saved handler back is what moves the chain on: ExitB leaves ExitA installed, and
  // ExitA leaves the null that was there at the start. Without this step the earlier handler would
  // not be reached.
  pc::sys.ExitProc = oldA;
}
void ExitB() {
  order += "B";
  pc::sys.ExitProc = oldB;
}

TEST(ExitChain, RunsMostRecentlyInstalledFirstOnHalt) {
  pc::SystemReset();
  order.clear();
  // Each save must come just before its own install. Taken in this order, oldA is the empty chain
  // and oldB is ExitA, which gives "BA" on halt.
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
  // The advance is in milliseconds and the last field of the time in hundredths: 500 ms reach
  // midnight, and the remaining 100 ms read as 10 hundredths.
  pc::ClockAdvance(600);
  pc::DosTime t = pc::ClockTimeOfDay();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.min, 0);
  EXPECT_EQ(t.sec, 0);
  EXPECT_EQ(t.hund, 10);
  pc::ClockSetReal();
}

// The date moves on with the manual clock: at midnight, over a month's and a
// leap year's end.
TEST(Clock, ManualDateMovesOnAtEachMidnight) {
  // Start date and hour, milliseconds to advance, then the date wanted. From 23:00, 3600000 ms
  // land exactly on midnight, which must already count as the next day. In the last row 31 of the
  // 40 days use up January and the other 9 lead from 1 to 10 February; the LL is needed because
  // 3456000000 does not fit a 32-bit int.
  struct Case {
    int y, m, d, hour;
    int64_t advance;
    int wy, wm, wd;
  } cases[] = {
      {2026, 12, 26, 12, 0, 2026, 12, 26},
      {2026, 12, 26, 23, 3600000, 2026, 12, 27},
      {2026, 12, 31, 23, 3600000, 2027, 1, 1},
      {2028, 2, 28, 12, 86400000, 2028, 2, 29},
      {2027, 2, 28, 12, 86400000, 2027, 3, 1},
      {2026, 1, 1, 0, 40LL * 86400000, 2026, 2, 10},
  };
  for (const Case& c : cases) {
    pc::ClockSetManual(c.hour, 0, 0);
    pc::ClockSetManualDate(c.y, c.m, c.d);
    pc::ClockAdvance(c.advance);
    pc::DosDate d = pc::ClockDate();
    EXPECT_EQ(d.year, c.wy) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(d.month, c.wm) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(d.day, c.wd) << c.y << "-" << c.m << "-" << c.d;
  }
  pc::ClockSetReal();
  EXPECT_GE(pc::ClockDate().year, 2024);  // the host's own date
}

TEST(HostOptions, DoubleDashOptionsAreRemovedFromTheDoorsParameters) {
  pc::host::hostopts o;
  std::vector<std::string> door;
  EXPECT_EQ(pc::host::ParseHostOptions({"--console=none", "/L", "--heap=70000", "3", "--telnet"}, o, door), "");
  // What has no double dash goes to the door in its original order, even when host options stand
  // between.
  EXPECT_EQ(door, (std::vector<std::string>{"/L", "3"}));
  EXPECT_EQ(o.console, "none");
  EXPECT_EQ(o.heap, 70000u);
  EXPECT_TRUE(o.telnet);
}

TEST(HostOptions, BadValuesAreRefusedWithAReason) {
  // says is only a part of the message, looked for anywhere in it, so the wording around it may
  // change.
  struct Case {
    const char* arg;
    const char* says;
  } cases[] = {
      {"--console=vga", "--console takes auto, tty, window or none"},
      {"--view=ascii", "--view takes auto, text or graphics, not \"ascii\""},
      {"--view", "needs a value"},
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

// The view: as asked; auto is text only on a tty console without a display
// (a window can open where there is one, and a headless run keeps graphics).
TEST(HostOptions, TheViewIsTextOnlyWhereAskedOrOnATtyWithoutADisplay) {
  // A variable that is set but empty counts as no display, as the row with two empty strings
  // shows.
  struct Case {
    const char* view;
    const char* console;
    const char* display;  // DISPLAY, or nullptr for none
    const char* wayland;  // WAYLAND_DISPLAY
    bool text;
  } cases[] = {
      {"auto", "tty", nullptr, nullptr, true},    {"auto", "tty", ":0", nullptr, false},
      {"auto", "tty", nullptr, "wayland-0", false}, {"auto", "tty", "", "", true},
      {"auto", "none", nullptr, nullptr, false},  {"auto", "window", ":0", nullptr, false},
      {"text", "none", nullptr, nullptr, true},   {"text", "tty", ":0", nullptr, true},
      {"graphics", "tty", nullptr, nullptr, false},
  };
  const char* olddisplay = std::getenv("DISPLAY");
  const char* oldwayland = std::getenv("WAYLAND_DISPLAY");
  // The text is copied because setenv and unsetenv may invalidate what getenv returned. Afterwards
  // the old pointers serve only to tell a variable that was unset from one that was empty.
  const std::string savedd = olddisplay ? olddisplay : "", savedw = oldwayland ? oldwayland : "";
  for (const Case& c : cases) {
    pc::host::hostopts o;
    std::vector<std::string> params;
    ASSERT_EQ(pc::host::ParseHostOptions({std::string("--view=") + c.view}, o, params), "");
    EXPECT_EQ(o.view, c.view);
    c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
    c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
    pc::host::console.kind = c.console;
    EXPECT_EQ(pc::host::TextViewChosen(o), c.text)
        << c.view << " " << c.console << " DISPLAY=" << (c.display ? c.display : "(none)");
  }
  pc::host::console.kind = "none";
  olddisplay ? setenv("DISPLAY", savedd.c_str(), 1) : unsetenv("DISPLAY");
  oldwayland ? setenv("WAYLAND_DISPLAY", savedw.c_str(), 1) : unsetenv("WAYLAND_DISPLAY");
  pc::host::hostopts d;
  EXPECT_EQ(d.view, "auto") << "the default";
  EXPECT_NE(pc::host::HostUsage().find("--view=VIEW"), std::string::npos);
}

TEST(HostOptions, EachProgramAddsItsOwnOptionsAndName) {
  bool cached = false;
  std::string dir;
  pc::host::hostprogram term{"qbxterm", "", "", false, {}};
  // The second field names the option's value. Left empty, the option refuses one, as
  // --maze-cache=1 shows; filled in, the option requires one and the usage line prints it as
  // --dir=DIR. The handler captures locals by reference, so they must outlive term.
  term.options.push_back({"--maze-cache", "", "answer \"has maze\"", [&](const std::string&) {
                            cached = true;
                            return std::string();
                          }});
  term.options.push_back({"--dir", "DIR", "a directory", [&](const std::string& v) {
                            // A handler refuses a value by returning the message, which reaches
                            // ParseHostOptions' caller; an empty string accepts it.
                            if (v == "bad") return std::string("--dir: no such directory bad");
                            dir = v;
                            return std::string();
                          }});
  pc::host::hostopts o;
  std::vector<std::string> params;
  EXPECT_EQ(pc::host::ParseHostOptions({"--maze-cache", "--dir=x", "--telnet", "--seed=42"}, o, params, term), "");
  EXPECT_TRUE(cached);
  EXPECT_EQ(dir, "x");
  EXPECT_TRUE(o.telnet);
  EXPECT_TRUE(o.seeded);
  EXPECT_EQ(o.seed, 42u);
  EXPECT_TRUE(params.empty());
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"/L"}, "qbxterm takes no parameters"},
      {{"--maze-cache=1"}, "--maze-cache takes no value"},
      {{"--dir"}, "--dir needs a value"},
      {{"--dir=bad"}, "no such directory bad"},
      {{"--frob"}, "(see qbxterm --help)"},
  };
  for (const Case& c : cases) {
    pc::host::hostopts o2;
    EXPECT_NE(pc::host::ParseHostOptions(c.args, o2, params, term).find(c.says), std::string::npos) << c.args[0];
  }
  // The door's own program knows none of them, and its parameters pass through.
  pc::host::hostopts o3;
  EXPECT_NE(pc::host::ParseHostOptions({"--maze-cache"}, o3, params).find("see qbx93 --help"), std::string::npos);
  std::string usage = pc::host::HostUsage(term);
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(usage.rfind("Usage: qbxterm [host options] [--maze-cache] [--dir=DIR]\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("--dir=DIR"), std::string::npos);
  EXPECT_NE(usage.find("--seed=N"), std::string::npos);
  EXPECT_EQ(pc::host::HostUsage().rfind("Usage: qbx93 [host options] [--setup=DIR] [door parameters]\n", 0), 0u);
  EXPECT_EQ(pc::host::HostUsage().find("qbxterm"), std::string::npos);
}

TEST(HostOptions, SeedTakesOnlyAWholeNumber) {
  // 18446744073709551616 is 2 to the 64th, one more than a 64-bit seed holds; the largest that
  // fits is accepted below.
  for (const char* bad : {"--seed=", "--seed=-1", "--seed=1e3", "--seed=18446744073709551616", "--seed=x"}) {
    pc::host::hostopts o;
    std::vector<std::string> params;
    EXPECT_NE(pc::host::ParseHostOptions({bad}, o, params).find("--seed"), std::string::npos) << bad;
    EXPECT_FALSE(o.seeded) << bad;
  }
  pc::host::hostopts o;
  std::vector<std::string> params;
  EXPECT_EQ(pc::host::ParseHostOptions({"--seed=18446744073709551615"}, o, params), "");
  EXPECT_EQ(o.seed, 18446744073709551615ull);
}

TEST(Random, AFixedSeedMakesRandomizeReplayTheSameNumbers) {
  pc::ClockSetManual(10, 0, 0);
  pc::rnd.fixed = true;
  pc::rnd.fixedseed = 7;
  // Each draw calls randomize first, so it starts its sequence afresh instead of going on from the
  // previous one.
  auto draw = [] {
    pc::randomize();
    std::vector<uint32_t> v;
    for (int i = 0; i < 20; i++) v.push_back(pc::random(1000));
    return v;
  };
  std::vector<uint32_t> first = draw();
  pc::ClockAdvance(3723456);  // another time of day: the same numbers all the same
  EXPECT_EQ(draw(), first);
  pc::rnd.fixedseed = 8;
  EXPECT_NE(draw(), first);
  pc::rnd.fixed = false;  // the clock again: another time gives another sequence
  pc::randomize();
  // The seeds themselves are compared, straight after randomize; one second on the manual clock
  // must be enough to change them.
  uint64_t a = pc::rnd.seed;
  pc::ClockAdvance(1000);
  pc::randomize();
  EXPECT_NE(pc::rnd.seed, a);
  pc::ClockSetReal();
}

}  // namespace

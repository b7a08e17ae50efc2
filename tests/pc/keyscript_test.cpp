#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/keyscript.h"

namespace {

// The bytes a script types, in order (actions left out).
std::vector<uint8_t> Typed(const std::string& script) {
  std::vector<pc::keystep> steps;
  std::string e = pc::KeyScriptParse(script, steps);
  EXPECT_EQ(e, "") << script;
  std::vector<uint8_t> out;
  for (const pc::keystep& s : steps) {
    if (s.kind != pc::keystepkind::key) continue;
    out.push_back(s.ascii);
    // An extended key gives two bytes, 0 and then its scan code, in the order ReadKey hands them
    // out: Up becomes 0, 72.
    if (s.ascii == 0) out.push_back(s.scan);
  }
  return out;
}

// Key names match in capitals or small letters, a doubled opening bracket types one, and UTF-8
// characters arrive as their CP437 byte: C3 A9 comes out as 0x82.
TEST(KeyScriptGrammar, EachTokenTypesItsPcCodes) {
  struct Case {
    const char* token;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a", {'a'}},          {"Z", {'Z'}},          {" ", {' '}},          {">", {'>'}},
      {"<<", {'<'}},         {"<Enter>", {13}},     {"<Esc>", {27}},       {"<Tab>", {9}},
      {"<BS>", {8}},         {"<Up>", {0, 72}},     {"<Down>", {0, 80}},   {"<Left>", {0, 75}},
      {"<Right>", {0, 77}},  {"<Home>", {0, 71}},   {"<End>", {0, 79}},    {"<PgUp>", {0, 73}},
      {"<PgDn>", {0, 81}},   {"<Ins>", {0, 82}},    {"<Del>", {0, 83}},    {"<F1>", {0, 59}},
      {"<F5>", {0, 63}},     {"<F10>", {0, 68}},    {"<Alt-A>", {0, 30}},  {"<Alt-C>", {0, 46}},
      {"<Alt-I>", {0, 23}},  {"<Alt-M>", {0, 50}},  {"<Alt-N>", {0, 49}},  {"<Alt-Q>", {0, 16}},
      {"<Alt-X>", {0, 45}},  {"<Alt-Z>", {0, 44}},  {"<Ctrl-A>", {1}},     {"<Ctrl-C>", {3}},
      {"<Ctrl-Z>", {26}},    {"<enter>", {13}},     {"<alt-x>", {0, 45}},  {"\xC3\xA9", {0x82}},
      {"\xE2\x96\x88", {0xDB}},
  };
  for (const Case& c : cases) EXPECT_EQ(Typed(c.token), c.bytes) << c.token;
}

TEST(KeyScriptGrammar, WhitespaceOtherThanSpaceIsIgnored) {
  // The line break inside the Enter token is dropped too, so the name is still recognised, while
  // the space between a and b is typed.
  EXPECT_EQ(Typed("a b\n\tc\r\n<En\nter>"), (std::vector<uint8_t>{'a', ' ', 'b', 'c', 13}));
}

TEST(KeyScriptGrammar, ActionsCarryTheirArguments) {
  std::vector<pc::keystep> s;
  ASSERT_EQ(pc::KeyScriptParse("<wait 250><mouse -5 12><click><snap out/shot 1.png><Close>", s), "");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].kind, pc::keystepkind::wait);
  EXPECT_EQ(s[0].a, 250);
  EXPECT_EQ(s[1].kind, pc::keystepkind::mouse);
  EXPECT_EQ(s[1].a, -5);
  EXPECT_EQ(s[1].b, 12);
  EXPECT_EQ(s[2].kind, pc::keystepkind::click);
  EXPECT_EQ(s[3].kind, pc::keystepkind::snap);
  EXPECT_EQ(s[3].file, "out/shot 1.png");
  EXPECT_EQ(s[4].kind, pc::keystepkind::close);
}

TEST(KeyScriptGrammar, ErrorsSayTheLineAndWhatIsWrong) {
  struct Case {
    const char* script;
    const char* says;
  } cases[] = {
      {"abc\n<Foo>", "line 2: unknown key <Foo>"},
      {"<Enter", "line 1: \"<\" without \">\""},
      {"\n\n<wait>", "line 3: <wait MS> needs"},
      {"<wait -1>", "<wait MS> needs"},
      {"<wait 1x>", "<wait MS> needs"},
      {"<mouse 1>", "<mouse DX DY> needs"},
      {"<mouse 1 99999>", "<mouse DX DY> needs"},
      {"<snap>", "<snap FILE> needs"},
      {"<F11>", "unknown key"},
      {"<F0>", "unknown key"},
      {"<Alt-1>", "unknown key"},
      {"<Ctrl-AB>", "unknown key"},
      {"<Enter 3>", "takes no arguments"},
      {"<>", "empty <>"},
      {"a\x01", "control character 1"},
      {"\xFF", "not UTF-8"},
      {"\xE2\x82\xAC", "does not have"},  // the euro sign
  };
  for (const Case& c : cases) {
    std::vector<pc::keystep> s;
    std::string e = pc::KeyScriptParse(c.script, s);
    EXPECT_NE(e.find(c.says), std::string::npos) << c.script << " gave: " << e;
    // A failed parse hands back no steps at all, not even those before the error: the abc of the
    // first script is not kept.
    EXPECT_TRUE(s.empty());
  }
  // Searching with rfind from position 0 can match only at the start, so the result is 0 when the
  // message begins with the script's name and npos otherwise.
  EXPECT_EQ(pc::KeyScriptLoad("<Bogus>", "demo.keys").rfind("demo.keys: line 1: unknown key", 0), 0u);
  EXPECT_TRUE(pc::KeyScriptDone());
}

struct KeyScriptFeed : ::testing::Test {
  void SetUp() override {
    pc::CrtReset();
    pc::KeyScriptReset();
    // A key pushed in an earlier test leaves its wake pending, which would end
    // this test's first idle wait at once; drop it with the other sources.
    pc::IdleReset();
    pc::ClockSetManual(12, 0, 0);
    // A failure guard, no timing: a read that waits for a key the script never
    // types (or spins on the manual clock) gets 0xFF after 20 s, so the
    // test fails on its checks instead of waiting for ever.
    giveup = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    watchdog = pc::IdleAddPoller([this] {
      if (!pc::crt.keys.empty() || std::chrono::steady_clock::now() < giveup) return false;
      stuck = true;
      pc::CrtPushKey(0xFF, 0);
      return true;
    });
  }
  void TearDown() override {
    EXPECT_FALSE(stuck) << "a wait for a key did not end";
    pc::IdleRemovePoller(watchdog);
    pc::KeyScriptReset();
    pc::keyscript.onmouse = nullptr;
    pc::keyscript.onclick = nullptr;
    pc::keyscript.onsnap = nullptr;
    pc::keyscript.onclose = nullptr;
    pc::keyscript.onkey = nullptr;
    pc::CrtReset();
    pc::IdleReset();
    pc::ClockSetReal();
  }
  std::chrono::steady_clock::time_point giveup;
  int watchdog = 0;
  bool stuck = false;
};

TEST_F(KeyScriptFeed, EachKeyIsOfferedOnlyOnceThePreviousOneWasRead) {
  ASSERT_EQ(pc::KeyScriptLoad("ab<Up>", "t"), "");
  // KeyPressed itself moves the script on: the first key is in the queue after this call, without
  // a separate poll.
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::crt.keys.size(), 1u);
  pc::CrtPoll();
  EXPECT_EQ(pc::crt.keys.size(), 1u);  // 'b' waits until 'a' is read
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_EQ(pc::ReadKey(), 'b');
  // Both letters have been read, yet the script is not done, because Up is still to come.
  EXPECT_FALSE(pc::KeyScriptDone());
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::crt.keys.size(), 2u);  // an extended key comes as 0 and its scan code together
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), 72);
  EXPECT_TRUE(pc::KeyScriptDone());
  EXPECT_FALSE(pc::KeyPressed());  // exhausted: nothing more is typed
}

TEST_F(KeyScriptFeed, WaitPausesTheTypingByThePcClock) {
  ASSERT_EQ(pc::KeyScriptLoad("x<wait 1000>y", "t"), "");
  EXPECT_EQ(pc::ReadKey(), 'x');
  EXPECT_FALSE(pc::KeyPressed());
  // The manual clock allows a test to the millisecond: after 999 ms the wait still holds, and one
  // more lets y through.
  pc::ClockAdvance(999);
  EXPECT_FALSE(pc::KeyPressed());
  pc::ClockAdvance(1);
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'y');
}

TEST_F(KeyScriptFeed, ReadKeyWaitsOutAScriptWaitOnTheManualClock) {
  ASSERT_EQ(pc::KeyScriptLoad("<wait 600000>q", "t"), "");  // ten minutes, and no real sleep
  int64_t start = pc::ClockMs();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(pc::ReadKey(), 'q');
  EXPECT_GE(pc::ClockMs() - start, 600000);
  // ReadKey moves the manual clock on by itself while it waits. It may overshoot the 600000 ms of
  // the script, but by less than 100.
  EXPECT_LT(pc::ClockMs() - start, 600000 + 100);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// What the hooks record. Their lambdas capture nothing, so these have to live outside the test,
// and the test clears them first because they keep their values if it runs again.
int mdx, mdy, clicks;
std::string snapped;
std::string order;

TEST_F(KeyScriptFeed, ActionsCallTheirHooksInTurn) {
  mdx = mdy = clicks = 0;
  snapped.clear();
  order.clear();
  ASSERT_EQ(pc::KeyScriptLoad("a<mouse 3 -4><click><snap s.png><close>b", "t"), "");
  // Unset hooks: the actions do nothing, the keys still come.
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_EQ(pc::ReadKey(), 'b');
  ASSERT_EQ(pc::KeyScriptLoad("a<mouse 3 -4><click><snap s.png><close>b", "t"), "");
  pc::keyscript.onmouse = [](int dx, int dy) {
    mdx += dx;
    mdy += dy;
    order += "m";
  };
  pc::keyscript.onclick = [] {
    clicks++;
    order += "c";
  };
  pc::keyscript.onsnap = [](const std::string& f) {
    snapped = f;
    order += "s";
  };
  pc::keyscript.onclose = [] { order += "x"; };
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(order, "");  // actions wait until the key before them is read
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_EQ(pc::ReadKey(), 'b');
  EXPECT_EQ(order, "mcsx");
  EXPECT_EQ(mdx, 3);
  EXPECT_EQ(mdy, -4);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(snapped, "s.png");
}

// A console that types the keys through its own input (the window): each key
// is handed to it, and the next waits until the one on its way has reached
// the key queue and been read; one it cannot type goes into the queue.
std::vector<std::pair<uint8_t, uint8_t>> handed;
TEST_F(KeyScriptFeed, KeysTypedThroughTheConsolesInputWaitForTheOneOnItsWay) {
  handed.clear();
  pc::keyscript.onkey = [](uint8_t a, uint8_t s) {
    if (a == 'z') return false;
    handed.emplace_back(a, s);
    return true;
  };
  ASSERT_EQ(pc::KeyScriptLoad("a<Alt-X>zb", "t"), "");
  EXPECT_FALSE(pc::KeyScriptPump()) << "handed over, not yet in the queue";
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(pc::keyscript.underway, 1);
  pc::KeyScriptPump();
  EXPECT_EQ(handed.size(), 1u) << "the next waits while one is on its way";
  // The console puts it into the queue and says so.
  pc::CrtPushKey(handed.back().first, handed.back().second);
  pc::keyscript.underway--;
  pc::KeyScriptPump();
  EXPECT_EQ(handed.size(), 1u) << "the next waits until this one is read";
  EXPECT_EQ(pc::ReadKey(), 'a');
  pc::KeyScriptPump();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed.back(), (std::pair<uint8_t, uint8_t>{0, 0x2D}));
  pc::CrtPushKey(0, 0x2D);
  pc::keyscript.underway--;
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), 0x2D);
  EXPECT_TRUE(pc::KeyScriptPump()) << "a key the console cannot type goes into the queue";
  EXPECT_EQ(pc::ReadKey(), 'z');
  pc::KeyScriptPump();
  EXPECT_EQ(handed.size(), 3u);
  EXPECT_TRUE(pc::KeyScriptDone());
}

TEST_F(KeyScriptFeed, AnIdleWaitWakesWithTheNextKey) {
  ASSERT_EQ(pc::KeyScriptLoad("k", "t"), "");
  int64_t start = pc::ClockMs();
  pc::IdleWait(10000);  // the script's poller has a key: the wait ends at once
  EXPECT_EQ(pc::ClockMs(), start);
  ASSERT_EQ(pc::crt.keys.size(), 1u);
  EXPECT_EQ(pc::crt.keys.front(), 'k');
}

}  // namespace

namespace {

// The text begins after the spaces that follow the keyword and runs to the closing bracket. In the
// second row the three spaces before x go, and the one after y stays.
TEST(KeyScriptGrammar, UntilTakesTheRestOfTheTokenAsCp437Text) {
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {"<until Please activate QBX-TERM NOW>", "Please activate QBX-TERM NOW"},
      {"<UNTIL   x y >", "x y "},         // spaces inside and at the end count
      {"<until a<b>", "a<b"},              // "<" is allowed, only ">" ends it
      {"<until caf\xC3\xA9>", "caf\x82"},  // UTF-8 in the script, CP437 on the console
      {"<until Enter\n name>", "Enter name"},  // a line break is ignored as everywhere
  };
  for (const Case& c : cases) {
    std::vector<pc::keystep> s;
    ASSERT_EQ(pc::KeyScriptParse(c.script, s), "") << c.script;
    ASSERT_EQ(s.size(), 1u) << c.script;
    EXPECT_EQ(s[0].kind, pc::keystepkind::until);
    // An until step carries its text in file, the same field that holds the file name of a snap
    // step.
    EXPECT_EQ(s[0].file, c.text) << c.script;
  }
  // No text, spaces alone, a character CP437 lacks and a byte that is not UTF-8 each fail with a
  // message naming the token.
  for (const char* bad : {"<until>", "<until   >", "<until \xE2\x82\xAC>", "<until \xFF>"}) {
    std::vector<pc::keystep> s;
    std::string e = pc::KeyScriptParse(bad, s);
    EXPECT_NE(e.find("<until TEXT>"), std::string::npos) << bad << " gave: " << e;
  }
  std::vector<pc::keystep> s;  // outside <until> a "<" in a token is still an error
  EXPECT_NE(pc::KeyScriptParse("<wait <10>", s).find("inside <...>"), std::string::npos);
}

}  // namespace

// Same set-up and tear-down as the base, under a suite name of its own.
struct KeyScriptUntil : KeyScriptFeed {};

TEST_F(KeyScriptUntil, TypingWaitsForTheTextOnTheConsole) {
  ASSERT_EQ(pc::KeyScriptLoad("a<until Ready?>b", "t"), "");
  EXPECT_EQ(pc::ReadKey(), 'a');
  // The script now stands at the until step, where console output and not the clock decides when b
  // may come.
  EXPECT_FALSE(pc::KeyPressed());
  pc::CrtWrite("Rea");
  EXPECT_FALSE(pc::KeyPressed());
  pc::CrtWrite("dy!");  // not the text: "Ready!" is not "Ready?"
  EXPECT_FALSE(pc::KeyPressed());
  pc::ClockAdvance(3600000);  // time alone does not end it
  EXPECT_FALSE(pc::KeyPressed());
  pc::CrtWrite("xxRe");
  pc::CrtWrite("ady?\r\n");  // across two writes
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'b');
  EXPECT_TRUE(pc::KeyScriptDone());
}

TEST_F(KeyScriptUntil, TextWrittenBeforeTheStepIsReachedCountsOnceInOrder) {
  ASSERT_EQ(pc::KeyScriptLoad("1<until go>2<until go>3", "t"), "");
  // The first "go" comes while '1' is still unread; the second is needed for '3'.
  pc::CrtWrite("go");
  // Output counts from the load on, not from when the until step is reached, so 2 follows without
  // a wait. Matching uses the output up, which is why the second step needs a new go.
  EXPECT_EQ(pc::ReadKey(), '1');
  EXPECT_EQ(pc::ReadKey(), '2');
  EXPECT_FALSE(pc::KeyPressed());
  pc::CrtWrite("g");
  EXPECT_FALSE(pc::KeyPressed());
  pc::CrtWrite("o");
  EXPECT_EQ(pc::ReadKey(), '3');
}

TEST_F(KeyScriptUntil, TheNextTextCountsOnlyAfterThePreviousWasMet) {
  ASSERT_EQ(pc::KeyScriptLoad("<until abc><until cd>x", "t"), "");
  pc::CrtWrite("abcd");  // the "c" belongs to the first text: "cd" is not met yet
  EXPECT_FALSE(pc::KeyPressed());
  // After abc only the d is left over. With this write the output reads dccd, and the cd at its
  // end meets the second text.
  pc::CrtWrite("ccd");
  EXPECT_EQ(pc::ReadKey(), 'x');
}

TEST_F(KeyScriptUntil, ALongStreamBeforeTheTextIsMatchedAtItsEnd) {
  ASSERT_EQ(pc::KeyScriptLoad("<until NOW>k", "t"), "");
  std::string noise;
  for (int i = 0; i < 5000; i++) noise += static_cast<char>('A' + i % 26);  // has N and O, never "NOW"
  pc::CrtWrite(noise + "NO");
  EXPECT_FALSE(pc::KeyPressed());
  pc::CrtWrite("W");
  EXPECT_EQ(pc::ReadKey(), 'k');
  // For a text of three characters at most 3 * 3 + 64 = 73 bytes may be kept of the more than 5000
  // written. Trimming must spare the end of the output: without the NO already seen, the W would
  // complete nothing.
  EXPECT_LE(pc::keyscript.seen.size(), 3u * 3 + 64);
}

// A script held by an awaited text must not count as a key ready to read. Otherwise the idle wait
// would return at once, and a program waiting in a loop would spin.
TEST_F(KeyScriptUntil, AnIdleWaitSleepsWhileTheTextIsAwaited) {
  ASSERT_EQ(pc::KeyScriptLoad("<until here>k", "t"), "");
  int64_t start = pc::ClockMs();
  pc::IdleWait(200);  // no timer runs: the manual clock moves by the wait asked for
  EXPECT_EQ(pc::ClockMs(), start + 200);
  EXPECT_TRUE(pc::crt.keys.empty());
  pc::CrtWrite("here");
  pc::IdleWait(10000);  // the script's poller now has the key: the wait ends at once
  EXPECT_EQ(pc::ClockMs(), start + 200);
  ASSERT_EQ(pc::crt.keys.size(), 1u);
}

// The terminal against BBSes that end badly: everything sent before a
// hang-up is shown, idle waits wake about once a second, what the door's
// start sequence sends is limited before the game sees it.
#include <gtest/gtest.h>

#include <thread>

#include "termsession.h"
#include "pc/idle.h"

namespace {

using TermSafety = termtest::termsession;

// 1 MB of text, then the BBS closes: the last line is on the screen, and the
// console got every byte of it (the console log is the record).
TEST_F(TermSafety, EverythingSentBeforeAHangUpIsShown) {
  OpenPair();
  pc::crt.logfd = open("console.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string text;
  for (int i = 0; text.size() < 1000000; i++) text += "line " + std::to_string(i) + " of the goodbye screen\r\n";
  text += "THE LAST WORDS";
  std::thread bbsthread([&] {
    size_t at = 0;
    while (at < text.size()) {
      ssize_t w = write(bbs, text.data() + at, text.size() - at);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    close(bbs);
  });
  EXPECT_EQ(Run(""), 0);
  bbsthread.join();
  bbs = -1;
  close(pc::crt.logfd);
  pc::crt.logfd = -1;
  std::ifstream f("console.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(Screen().find("THE LAST WORDS"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find(HANGUP_TEXT), std::string::npos) << Screen();
  size_t lines = 0;
  for (size_t at = log.find("of the goodbye screen"); at != std::string::npos; at = log.find("of the goodbye screen", at + 1))
    lines++;
  EXPECT_EQ(lines, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
}

}  // namespace

namespace {

using TermIdle = termtest::termsession;

// A quiet BBS and no keys for a minute: terminal mode wakes about once a second.
TEST_F(TermIdle, AQuietSessionWakesAboutOnceASecond) {
  OpenPair();
  BbsSends("Main menu: ");
  const int64_t start = pc::ClockMs();
  uint64_t waits = 0;
  static uint64_t atkey;
  atkey = 0;
  int id = pc::IdleAddPoller([] {
    if (atkey == 0 && !pc::crt.keys.empty()) atkey = pc::IdleWaitCount();
    return false;
  });
  const uint64_t before = pc::IdleWaitCount();
  EXPECT_EQ(Run("<until Main menu: ><wait 60000><Alt-X>"), 0);
  pc::IdleRemovePoller(id);
  waits = (atkey ? atkey : pc::IdleWaitCount()) - before;
  EXPECT_GE(pc::ClockMs() - start, 60000);
  EXPECT_GE(waits, 55u);
  EXPECT_LE(waits, 64u) << "a minute of quiet session";
}

}  // namespace

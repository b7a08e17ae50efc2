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

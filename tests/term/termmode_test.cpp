// Terminal mode in-process: a BBS at the far end of a socket pair, the
// caller's keys from a key script, the console headless.
#include "term/termmode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/portswitch.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/host/line.h"
#include "pc/keyscript.h"
#include "pc/signals.h"
#include "support/halting.h"
#include "support/serialline.h"
#include "term/ansi.h"
#include "term/session.h"
#include "term/termcall.h"
#include "termmodefixture.h"

namespace {

using termmodetest::E;
using termmodetest::Slurp;
using termmodetest::StartSz;
using termmodetest::TermMode;

TEST(TermKeys, PcKeysBecomeWhatABbsExpects) {
  struct Case {
    uint8_t ascii, scan;
    std::string bytes;
  } cases[] = {
      {'a', 0, "a"},      {13, 0, "\r"},         {27, 0, "\x1b"},       {8, 0, "\b"},
      {9, 0, "\t"},       {3, 0, "\x03"},        {0x82, 0, "\x82"},     {0, 72, "\x1b[A"},
      {0, 80, "\x1b[B"},  {0, 77, "\x1b[C"},     {0, 75, "\x1b[D"},     {0, 71, "\x1b[H"},
      {0, 79, "\x1b[K"},  {0, 73, "\x1b[V"},     {0, 81, "\x1b[U"},     {0, 82, "\x1b[@"},
      {0, 83, "\x7f"},    {0, 59, ""},           {0, 30, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TermKeyBytes(c.ascii, c.scan), c.bytes) << int(c.ascii) << "/" << int(c.scan);
}

TEST_F(TermMode, TheBbsScreenIsShownAndTheKeysGoBack) {
  BbsSends(E + "2J" + E + "1;33mWelcome to the " + E + "1;36mCheese Cellar\r\n" + E + "0mLogin: " + E + "6n");
  EXPECT_EQ(Run("<until Login: >joe<Enter><Up><Left><Alt-X>"), 0);
  EXPECT_EQ(pc::CrtRowText(1), "Welcome to the Cheese Cellar");
  EXPECT_EQ(pc::CrtCell(1, 1).attr, 0x0E);
  EXPECT_EQ(pc::CrtCell(16, 1).attr, 0x0B);
  EXPECT_EQ(pc::CrtRowText(2), "Login:");
  // The position report first (it was asked before any key), then the keys.
  EXPECT_EQ(BbsReads(), "\x1b[2;8Rjoe\r\x1b[A\x1b[D");
  // The status line names the most used hot keys and the help, below the BBS's 24 rows.
  std::string status = pc::CrtRowText(25);
  for (const char* k : {"Alt-A Activate", "Alt-O Auto ON", "Alt-X Leave", "Alt-Z Help", "online"})
    EXPECT_NE(status.find(k), std::string::npos) << k << " in: " << status;
  EXPECT_EQ(pc::CrtCell(1, 25).attr, 0x70);
}

TEST_F(TermMode, TheBbsHangingUpEndsTheSessionWithAMessageAfterItsLastWords) {
  BbsSends("Thank you for calling!\r\n");
  BbsHangsUp();
  EXPECT_EQ(Run(""), 0);
  std::string screen = Screen();
  EXPECT_NE(screen.find("Thank you for calling!"), std::string::npos) << screen;
  EXPECT_NE(screen.find(HANGUP_TEXT), std::string::npos) << screen;
  EXPECT_NE(pc::CrtRowText(25).find("offline"), std::string::npos);
}

// SIGTERM (raised here as the host's handler raises it) ends the session at
// its next look at the console, not at the caller's next hot key.
TEST_F(TermMode, TheSystemAskingItToEndEndsTheSession) {
  pc::ClockSetManual(12, 0, 0);
  BbsSends("Main menu: ");
  pc::StopRaise(pc::STOP_TERMINATE);
  const int code = Run("<wait 600000><Alt-X>");  // ten minutes on the PC clock, no real sleep
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(pc::KeyScriptDone()) << "ended by the request, not by Alt-X ten minutes later";
  EXPECT_NE(Screen().find(TERMINATE_TEXT), std::string::npos) << Screen();
}

TEST_F(TermMode, TheDoorsPromptActivatesUnlessTheCallerTurnedThatOff) {
  BbsSends("\r\n               " + std::string(TERM_PROMPT) + ", or press [ESC]!\r\n");
  BbsHangsUp();  // the activation meets a hang-up at once: the session ends either way
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(termmode.activations, 1u);
}

TEST_F(TermMode, WithAutomaticActivationOffThePromptIsOnlyShown) {
  // The BBS shows the prompt once the caller typed "x", after turning activation off.
  std::string rest;
  std::thread door([&] {
    std::string got;
    char c;
    while (got.find('x') == std::string::npos && read(bbs, &c, 1) == 1) got += c;
    BbsSends(std::string(TERM_PROMPT) + ", or press [ESC]!\r\n");
    while (read(bbs, &c, 1) == 1) rest += c;
  });
  EXPECT_EQ(Run("<Alt-O>x<until or press [ESC]!><Esc><Alt-X>"), 0) << Screen();
  Flush();
  shutdown(termfd, SHUT_RDWR);
  door.join();
  EXPECT_EQ(termmode.activations, 0u);
  EXPECT_FALSE(termmode.autoactivate);
  EXPECT_NE(pc::CrtRowText(25).find("Alt-O Auto OFF"), std::string::npos);
  EXPECT_EQ(rest, "\x1b");  // the caller's ESC answered the prompt
}

// The prompt is found wherever the line's reads cut it, and the text that
// came after it in the same read is shown before the exchange starts.
TEST_F(TermMode, ThePromptCutAcrossTheLinesReadsActivatesOnce) {
  const std::string prompt = TERM_PROMPT;
  for (size_t cut : {size_t{1}, size_t{10}, prompt.size() - 1}) {
    SCOPED_TRACE(cut);
    TearDown();
    SetUp();
    pc::ClockSetManual(12, 0, 0);
    std::thread door([&] {
      BbsSends("\r\n  " + prompt.substr(0, cut));
      char c = 0;
      while (read(bbs, &c, 1) == 1 && c != 'z') {
      }
      BbsSends(prompt.substr(cut) + ", or press [ESC]!\r\n");
      while (read(bbs, &c, 1) == 1) {
      }
    });
    // "z" goes out once the first part is on the screen; ESC ends the exchange
    // the door does not answer.
    EXPECT_EQ(Run("<until " + prompt.substr(0, cut) + ">z<until or press [ESC]!><Esc><Alt-X>"), 0) << Screen();
    Flush();
    shutdown(termfd, SHUT_RDWR);
    door.join();
    EXPECT_EQ(termmode.activations, 1u);
    EXPECT_NE(Screen().find(prompt + ", or press [ESC]!"), std::string::npos) << Screen();
  }
}

TEST_F(TermMode, TwoPromptsInOneReadWithActivationOffActivateNothing) {
  pc::ClockSetManual(12, 0, 0);
  const std::string two = std::string(TERM_PROMPT) + "!" + TERM_PROMPT + ".";
  std::thread door([&] {
    char c = 0;
    while (read(bbs, &c, 1) == 1 && c != 'x') {
    }
    BbsSends(two);
    while (read(bbs, &c, 1) == 1) {
    }
  });
  EXPECT_EQ(Run("<Alt-O>x<until " + two + "><Alt-O><Alt-X>"), 0);
  Flush();
  shutdown(termfd, SHUT_RDWR);
  door.join();
  EXPECT_EQ(termmode.activations, 0u);
  EXPECT_EQ(pc::CrtRowText(1), two);
}

TEST_F(TermMode, TheActivationHotKeyActivatesAtOnce) {
  pc::ClockSetManual(12, 0, 0);
  EXPECT_EQ(Run("<Alt-A><Esc><Alt-X>"), 0);  // ESC ends an exchange the BBS does not answer
  EXPECT_EQ(termmode.activations, 1u);
}

TEST_F(TermMode, TextThatOnlyLooksLikeAZmodemStartIsShown) {
  pc::ClockSetManual(12, 0, 0);
  BbsSends("Rating: ***** (5)\r\nStars **");
  EXPECT_EQ(Run("<until Stars **><Alt-X>"), 0);
  EXPECT_EQ(pc::CrtRowText(1), "Rating: ***** (5)");
  EXPECT_EQ(pc::CrtRowText(2), "Stars **");
  EXPECT_EQ(termmode.downloads, 0u);
}

TEST_F(TermMode, AZmodemStartFromTheBbsIsReceivedByRzHere) {
  qbxtest::ScratchDir here;
  std::filesystem::create_directory("bbsfiles");
  std::string big;
  for (int i = 0; i < 200000; i++) big += static_cast<char>((i * 7919) & 0xFF);  // every byte value, ZDLE included
  std::ofstream("bbsfiles/QBXTERM.ZIP", std::ios::binary) << big;
  std::ofstream("bbsfiles/KEEP.TXT") << "the BBS's copy";
  std::ofstream("KEEP.TXT") << "the caller's own";
  BbsSends("Start your ZMODEM dload of QBXTERM.ZIP NOW!\r\n");
  pid_t sz = StartSz(bbs, "bbsfiles", {"QBXTERM.ZIP", "KEEP.TXT"});
  ASSERT_GT(sz, 0);
  EXPECT_EQ(Run("<until Download><Alt-X>"), 0);
  int status = 0;
  waitpid(sz, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(termmode.downloads, 1u);
  EXPECT_EQ(termmode.lastrz, 0);
  EXPECT_EQ(Slurp("QBXTERM.ZIP"), big);
  EXPECT_EQ(Slurp("KEEP.TXT"), "the caller's own");  // nothing is overwritten
  std::string screen = Screen();
  EXPECT_NE(screen.find("Download complete. Received: QBXTERM.ZIP (200000 bytes)"), std::string::npos) << screen;
  for (const char* report : {"Receiving", "Bytes received", "Transfer complete", "skipped"})
    EXPECT_EQ(screen.find(report), std::string::npos) << screen;  // rz's own reports never reach the screen
  EXPECT_EQ(screen.find("\x18"), std::string::npos) << screen;  // nor the header
}

// The door's sample batch file sends with sz -e, which announces its
// escaping first; rz, handed the sender's start header on top of its own
// first answer, would answer that twice and put sz a step behind, so that sz
// called the file skipped.  Several rounds, since that went wrong only now
// and then.
TEST_F(TermMode, AnEscapingSenderIsAnsweredOnceAndCallsNothingSkipped) {
  qbxtest::ScratchDir here;
  std::filesystem::create_directory("bbsfiles");
  std::string zip;
  for (int i = 0; i < 60000; i++) zip += static_cast<char>((i * 131) & 0xFF);
  std::ofstream("bbsfiles/QBXTERM.ZIP", std::ios::binary) << zip;
  const std::string errors = (std::filesystem::current_path() / "sz.err").string();
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    if (round > 0) Restart();
    std::filesystem::remove("QBXTERM.ZIP");
    pid_t sz = termmodetest::StartOnLine(bbs, "bbsfiles", {"sz", "-b", "-e", "./QBXTERM.ZIP"}, errors);
    ASSERT_GT(sz, 0);
    EXPECT_EQ(Run("<until Download complete><Alt-X>"), 0);
    int status = 0;
    waitpid(sz, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp("QBXTERM.ZIP"), zip);
    const std::string said = Slurp(errors);
    EXPECT_EQ(said.find("skipped"), std::string::npos) << said;
  }
}

// A BBS waiting for an upload sends ZRINIT (again and again): nothing of it
// is shown, and the status line says what to do.
TEST_F(TermMode, ABbsWaitingForAFileIsToldOnTheStatusLine) {
  pc::ClockSetManual(12, 0, 0);
  const std::string zrinit = std::string(TERM_ZMODEM_WAITS) + "00000023be50\r\x8a\x11";
  BbsSends("Send it now: " + zrinit + zrinit.substr(0, 9));
  BbsSends(zrinit.substr(9) + "Done");
  TermSessionOpen();
  for (int pass = 0; pass < 50 && pc::CrtRowText(1).find("Done") == std::string::npos; pass++) TermPass(100);
  EXPECT_EQ(pc::CrtRowText(1), "Send it now: Done");
  EXPECT_NE(pc::CrtRowText(25).find(TERM_WAITS_TEXT), std::string::npos) << pc::CrtRowText(25);
  EXPECT_EQ(termmode.downloads, 0u);
}

TEST(TermRzFirst, AWholeStartHeaderIsLeftToRzsOwnAnswer) {
  const std::string zrqinit = std::string(TERM_ZMODEM_START) + "000000000000";
  const struct {
    std::string start, first;
  } rows[] = {
      {zrqinit + "\r\x8a\x11", ""},
      {zrqinit + "\r\n", ""},
      {zrqinit + "\r\x8a\x11**\x18" "B01", "**\x18" "B01"},  // what follows it stays
      {zrqinit + "\r\x8a" "rest", "rest"},
      {zrqinit + "\r", zrqinit + "\r"},                          // cut short: all of it, as it came
      {std::string(TERM_ZMODEM_START) + "00000000000", std::string(TERM_ZMODEM_START) + "00000000000"},
      {std::string(TERM_ZMODEM_START) + "0000000000zz\r\n", std::string(TERM_ZMODEM_START) + "0000000000zz\r\n"},
      {"**\x18" "B0100000000000\r\n", "**\x18" "B0100000000000\r\n"},  // no sender's start
  };
  for (const auto& r : rows) EXPECT_EQ(TermRzFirst(r.start), r.first) << r.start;
}

TEST_F(TermMode, APathFromTheBbsNeverLeavesTheTerminalsDirectory) {
  qbxtest::ScratchDir here;
  std::filesystem::create_directories("bbs/deep");
  std::filesystem::create_directory("mine");
  std::ofstream("bbs/deep/evil.txt") << "x";
  std::filesystem::current_path("mine");
  pid_t sz = StartSz(bbs, "../bbs/deep", {"-f", "../deep/evil.txt", "/etc/hostname"});  // full paths sent
  EXPECT_EQ(Run("<until Download><Alt-X>"), 0);
  kill(sz, SIGTERM);
  waitpid(sz, nullptr, 0);
  std::filesystem::current_path("..");
  for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
    const std::string p = e.path().string();
    if (e.is_regular_file()) {
      EXPECT_TRUE(p.rfind("./mine/", 0) == 0 || p.rfind("./bbs/", 0) == 0) << p;
    }
  }
}

}  // namespace

namespace {

// A UTF-8 BBS (--utf8, or UTF8=true in the list): each character is shown as
// its PC glyph, or the placeholder; cut anywhere between reads, a character
// is one cell all the same.
struct TermModeUtf8 : TermMode {
  void SetUp() override {
    termcall.utf8 = true;
    TermMode::SetUp();
  }
  void TearDown() override {
    termcall.utf8 = false;
    TermMode::TearDown();
  }
};

TEST_F(TermModeUtf8, EachCharacterIsItsPcGlyphOrThePlaceholder) {
  struct row {
    const char* sent;
    std::string shown;  // CP437
  } rows[] = {
      {"caf\xc3\xa9", "caf\x82"},                   // é
      {"\xc2\xbd \xc2\xbc", "\xab \xac"},          // ½ ¼
      {"\xe2\x94\x80\xe2\x95\x90", "\xc4\xcd"},      // ─ ═
      {"\xe2\x98\xba\xe2\x99\xa5", "\x01\x03"},      // ☺ ♥ (the glyphs of the control codes)
      {"\xe2\x82\xac", "?"},                         // € has no PC glyph
      {"\xef\xbf\xad", "\xfe"},                      // Synchronet's half-width square for the PC's
      {"\xe2\x96\xa1", "?"},                         // a white square has none
      {"\xf0\x9f\x98\x80", "?"},                     // an emoji neither
      {"a\xe2\x86\x90" "b", "a?b"},                  // ← is the glyph of ESC, which the screen acts on
      {"\xc3" "A", "?A"},                            // not UTF-8: the placeholder, the rest read afresh
      {"\xff\xfe", "??"},
      {"\xc0\xaf", "??"},                            // an overlong "/" is no "/"
      {"x\xef\xbb\xbfy\xcc\x81z", "xyz"},            // characters of no width take no cell
  };
  std::string all;
  std::string want;
  for (const row& r : rows) {
    all += std::string(r.sent) + "|";
    want += r.shown + "|";
  }
  // Byte by byte with a look at the line between: every cut is met.
  std::thread bbsside([&] {
    for (char c : all) {
      BbsSends(std::string(1, c));
      usleep(200);
    }
    BbsSends("\r\nEND");
  });
  EXPECT_EQ(Run("<until END><Alt-X>"), 0);
  bbsside.join();
  EXPECT_EQ(pc::CrtRowText(1), want);
}

TEST_F(TermModeUtf8, KeysGoInUtf8AndTheCursorReportCountsCharacters) {
  // Synchronet's test: a zero-width character after CR, then where the cursor is.
  BbsSends("\r\xef\xbb\xbf" + E + "6n" + "\xc3\xa9t\xc3\xa9" + E + "6n");
  pc::CrtPushKey(0x82);  // é
  pc::CrtPushKey(0xab);  // ½
  pc::CrtPushKey('a');
  EXPECT_EQ(Run("<wait 100><Alt-X>"), 0);
  // The reports and the keys, each in its order (which of them went first
  // depends on when the BBS's bytes arrived).
  std::string got = BbsReads();
  const std::string reports = "\x1b[1;1R\x1b[1;4R";
  const size_t at = got.find(reports);
  ASSERT_NE(at, std::string::npos) << got << ": the zero-width character left the cursor in column 1";
  EXPECT_EQ(got.erase(at, reports.size()), "\xc3\xa9\xc2\xbd" "a");
  EXPECT_EQ(pc::host::lineoptions.telnet.ttype, "xterm") << "what ENiGMA reads as a UTF-8 terminal";
}

TEST_F(TermMode, WithoutUtf8EveryByteIsAPcGlyphAndKeysGoAsTheyAre) {
  BbsSends("caf\xc3\xa9\r\xef\xbb\xbf" + E + "6n");
  pc::CrtPushKey(0x82);
  EXPECT_EQ(Run("<wait 100><Alt-X>"), 0);
  EXPECT_EQ(pc::CrtRowText(1), "\xef\xbb\xbf\xc3\xa9");
  std::string got = BbsReads();
  const size_t at = got.find("\x1b[1;4R");
  ASSERT_NE(at, std::string::npos) << got << ": three glyphs moved the cursor";
  EXPECT_EQ(got.erase(at, 6), "\x82");
  EXPECT_EQ(pc::host::lineoptions.telnet.ttype, "ANSI");
}

TEST_F(TermModeUtf8, TheDoorsPromptStillActivates) {
  BbsSends("\xe2\x94\x80 " + std::string(TERM_PROMPT) + ", or press [ESC]!\r\n");
  BbsHangsUp();
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(termmode.activations, 1u);
}

}  // namespace

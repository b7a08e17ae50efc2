/*
 * Drives the sysop's side of the door: hot keys, the help box, chat and the drop to a shell. Keys
 * are queued before the call that reads them, so a queue must hold enough to end every wait, such
 * as an ESC for chat. Results are read from the console log, the screen rows or, for a remote
 * call, the peer at the other end of the line. SetUp fills the hot-key table afresh, and its slots
 * are indexed by letter from 'A'.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "comm/portswitch.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/iotest.h"
#include "door/sysop.h"
#include "support/halting.h"
#include "support/serialline.h"

using qbxtest::consolecapture;
using qbxtest::DoorTestReset;
using qbxtest::TypeConsole;
using qbxtest::TypeText;

namespace {

int qcalls = 0;
void CountQ() { qcalls++; }

class Sysop : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorTestReset();
    HotKeySetup();
    qcalls = 0;
  }
  void TearDown() override { DoorStateReset(); }
};

TEST_F(Sysop, HotKeyLettersFromScanCodes) {
  // Scan codes follow the keyboard's rows, not the alphabet: 16 gives Q and 17 gives W, while 30
  // in the next row gives A. The entries with letter 0 lie beside or beyond the letter rows, such
  // as 15 before Q and 26 after P, and catch a row that is one too long.
  const std::pair<int, char> cases[] = {
      {16, 'Q'}, {17, 'W'}, {23, 'I'}, {25, 'P'}, {30, 'A'}, {32, 'D'}, {35, 'H'}, {38, 'L'},
      {44, 'Z'}, {45, 'X'}, {46, 'C'}, {49, 'N'}, {50, 'M'}, {15, 0},   {3, 0},    {26, 0},
      {29, 0},   {39, 0},   {43, 0},   {51, 0},   {72, 0},   {80, 0},   {255, 0},  {0, 0},
  };
  for (auto [scan, letter] : cases) EXPECT_EQ(HotKeyLetter(static_cast<uint8_t>(scan)), letter) << scan;
}

TEST_F(Sysop, SetupFillsFourSlotsWithHeapTitles) {
  // Comparing the largest free block before and after shows that a repeated setup leaves no title
  // blocks behind.
  size_t before = pc::MaxAvail();
  HotKeySetup();  // again: the old blocks go back first
  EXPECT_EQ(pc::MaxAvail(), before);
  int filled = 0;
  for (size_t i = 0; i < 26; i++) filled += door.hotkeyproc[i] != nullptr;
  EXPECT_EQ(filled, 4);
  EXPECT_EQ(door.hotkeyname['C' - 'A'], "Forced Chat");
  EXPECT_EQ(door.hotkeyname['D' - 'A'], "Drop To Dos");
  EXPECT_EQ(door.hotkeyname['H' - 'A'], "Help");
  EXPECT_EQ(door.hotkeyname['I' - 'A'], "System Info");
  ASSERT_NE(door.hotkeyblock['H' - 'A'], nullptr);
  // The block starts with the length of its title, 4 for "Help", and the letters come after it.
  EXPECT_EQ(door.hotkeyblock['H' - 'A'][0], 4);
}

TEST_F(Sysop, SetupWithoutHeapIsAnOutOfMemoryStop) {
  pc::HeapInit(300);
  EXPECT_EQ(qbxtest::ExitCodeOf([] { HotKeySetup(); }), 203);
}

TEST_F(Sysop, HotKeyRunsTheActionAndSwallowsTheKey) {
  // Setup leaves Q empty, so the test can put its own action there without replacing a real one.
  door.hotkeyproc['Q' - 'A'] = CountQ;
  // An extended key arrives as two bytes, 0 and then the scan code. Both must vanish when the
  // action runs, so the first key delivered is 'k'.
  TypeConsole({0, 16, 'k'});
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 'k');
  EXPECT_EQ(qcalls, 1);
  EXPECT_EQ(door.hotkeysrun, 1u);  // counted, so a screen drawn by difference knows to repaint
}

TEST_F(Sysop, LetterWithoutActionIsDeliveredAsItsScanCode) {
  uint8_t scan = 45;
  HotKey(scan);
  EXPECT_EQ(scan, 45);
  EXPECT_EQ(door.hotkeysrun, 0u);
  TypeConsole({0, 45});
  char ch = 0;
  DoorGetKey(ch);
  // Scan code 45 passes through unchanged, and 45 read as a character is '-'.
  EXPECT_EQ(ch, '-');
}

TEST_F(Sysop, HelpBoxLines) {
  EXPECT_EQ(HelpBoxLine(0), "\xDA" + std::string(30, '\xC4') + "\xBF");
  EXPECT_EQ(HelpBoxLine(1), "\xB3 Door Layer Hot-Key Help Info \xB3");
  EXPECT_EQ(HelpBoxLine(2), "\xC0" + std::string(30, '\xC4') + "\xD9");
  // 30 characters between two border characters make 32, the same width as the lines above and
  // below.
  EXPECT_EQ(HelpBoxLine(1).size(), 32u);
}

TEST_F(Sysop, HelpShowsTheKeysAndRestoresTheScreen) {
  pc::GotoXY(1, 3);
  pc::CrtWrite("game text");
  LocalFore(13);
  // This key answers the "Any key to continue" prompt; the check for an empty key queue below
  // shows that the help takes it.
  TypeText("z");
  consolecapture log;
  SysopHelp();
  std::string t = log.text();
  const std::string expected[] = {
      "\r\nSysop using system, please stand-by....\r\n",
      HelpBoxLine(0) + "\r\n" + HelpBoxLine(1) + "\r\n" + HelpBoxLine(2) + "\r\n\r\n",
      "UP-ARR: Time limit + 2\r\nDN-ARR: Time limit - 2\r\n",
      "ALT-C:  Forced Chat\r\nALT-D:  Drop To Dos\r\nALT-H:  Help\r\nALT-I:  System Info\r\n",
      "- Any key to continue -",
  };
  // Each search starts where the last match ended, so the parts must appear in this order and may
  // not overlap.
  size_t pos = 0;
  for (const std::string& e : expected) {
    size_t at = t.find(e, pos);
    EXPECT_NE(at, std::string::npos) << e;
    if (at != std::string::npos) pos = at + e.size();
  }
  EXPECT_TRUE(pc::crt.keys.empty());
  EXPECT_EQ(pc::CrtRowText(3), "game text");
  EXPECT_EQ(door.localfore, 13);
  EXPECT_EQ(pc::crt.textattr & 15, 13);
}

TEST_F(Sysop, HelpClosedWithAnArrowLeavesItsSecondCode) {
  // The 0 alone counts as the key that closes the help. The 77 stays queued and reaches the next
  // DoorGetKey as an ordinary character.
  TypeConsole({0, 77});
  SysopHelp();
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 77);
}

TEST_F(Sysop, ChatWordWrapCarriesTheUnfinishedWord) {
  std::string typed = "ab hello\b";
  typed += std::string(68, 'x');  // "hell" ends at column 7; x's fill columns 8 to 75
  typed += "y\x1b";  // the echoed ESC lands in column 74: no second wrap
  TypeText(typed);
  pc::ClrScr();
  SysopChat();
  // Row 1 is the empty line, row 2 the announcement, row 3 the chat.
  EXPECT_EQ(pc::CrtRowText(2), "Chat mode enabled. ESC exits.");
  EXPECT_EQ(pc::CrtRowText(3), "ab");
  std::string next = pc::CrtRowText(4);
  // The carried word is 4 + 68 = 72 characters long, so it fills columns 1 to 72 of the new row
  // and the 'y' follows in column 73.
  EXPECT_EQ(next.substr(0, 4 + 68 + 1), "hell" + std::string(68, 'x') + "y");
}

TEST_F(Sysop, ChatWithoutASpaceOnlyStartsANewLine) {
  // With no blank there is no word to carry over: 75 of the 80 letters stay on the first row and 5
  // go to the next.
  std::string typed(80, 'w');
  typed += "\x1b";
  TypeText(typed);
  pc::ClrScr();
  SysopChat();
  EXPECT_EQ(pc::CrtRowText(3), std::string(75, 'w'));
  EXPECT_EQ(pc::CrtRowText(4).substr(0, 5), std::string(5, 'w'));
}

TEST_F(Sysop, ChatEnterStartsANewLineAndForgetsTheWord) {
  TypeText("one two\rthree\x1b");
  pc::ClrScr();
  SysopChat();
  EXPECT_EQ(pc::CrtRowText(3), "one two");
  // Only the first five characters are compared because the closing ESC is echoed after them.
  EXPECT_EQ(pc::CrtRowText(4).substr(0, 5), "three");
}

TEST_F(Sysop, ChatColoursShowWhoTyped) {
  qbxtest::linepeer peer;
  ASSERT_EQ(peer.error(), "");
  pc::ClockSetReal();
  door.localmode = false;
  door.ansi = true;
  UseInternal();
  PortOpen(1);
  PortSetBaud(38400);
  ASSERT_TRUE(portswitch.portopened);
  TypeText("s");
  char ch = 0;
  DoorGetKey(ch);  // "s" first, so the chat starts with the caller's key
  // Takes what the line has sent so far, so that `got` below holds the chat's output.
  peer.ReadAvailable(5);
  peer.Write({'c'});
  // The caller's byte must have arrived before the sysop's keys are queued, or the ESC could end
  // the chat before 'c' was read.
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }), 0);
  TypeText("a\x1b");
  SysopChat();
  std::string got = qbxtest::Str(peer.ReadAvailable(40));
  std::string caller = "\x1b[1;33mc", sysop = "\x1b[1;34ma";
  size_t c = got.find(caller), s = got.find(sysop);
  EXPECT_NE(c, std::string::npos) << got;
  EXPECT_NE(s, std::string::npos) << got;
  EXPECT_LT(c, s);
  // The colour sequence is 7 characters long, so this compares the very end of what was sent.
  EXPECT_EQ(got.substr(got.size() - 7), "\x1b[0;37m");  // back to the default colour
}

TEST_F(Sysop, ChatWithoutAnsiSendsNoColours) {
  qbxtest::linepeer peer;
  ASSERT_EQ(peer.error(), "");
  pc::ClockSetReal();
  door.localmode = false;
  door.ansi = false;
  UseInternal();
  PortOpen(1);
  PortSetBaud(38400);
  peer.Write({'c'});
  ASSERT_GE(qbxtest::PumpUntil([] { return PortReady(); }), 0);
  TypeText("a\x1b");
  SysopChat();
  std::string got = qbxtest::Str(peer.ReadAvailable(40));
  EXPECT_EQ(got.find("\x1b["), std::string::npos) << got;
  // The two letters stand side by side, which shows that nothing is sent between them when the
  // typist changes.
  EXPECT_NE(got.find("ca\x1b"), std::string::npos) << got;
}

TEST_F(Sysop, DropToShellRunsComspecWithThePortClosedAndReopened) {
  qbxtest::ScratchDir dir;
  qbxtest::linepeer peer;
  ASSERT_EQ(peer.error(), "");
  pc::ClockSetReal();
  door.localmode = false;
  door.comport = 1;
  UseInternal();
  PortOpen(1);
  PortSetBaud(38400);
  ASSERT_TRUE(portswitch.portopened);
  std::string script = (dir.path() / "shell.sh").string();
  {
    // The script is closed before it is run, so that its text has left the stdio buffer.
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\necho ran > '%s/ran.txt'\n", dir.path().c_str());
    fclose(f);
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // COMSPEC names the program to run as the shell; the script stands in for it and returns at
  // once, so nobody has to type an exit.
  setenv("COMSPEC", script.c_str(), 1);
  pc::GotoXY(1, 5);
  pc::CrtWrite("before");
  SysopDos();
  unsetenv("COMSPEC");
  // The script writes to a full path but is checked by bare name, so the test relies on the
  // scratch directory being the current one.
  EXPECT_EQ(pc::DosGetFAttr("ran.txt"), 0);
  EXPECT_TRUE(portswitch.portopened);
  EXPECT_EQ(pc::CrtRowText(5), "before");
  std::string got = qbxtest::Str(peer.ReadAvailable(20));
  EXPECT_NE(got.find("Sysop dropping to Dos, please stand-by....\r\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Sysop, AltIShowsTheSystemInformationAndDeliversNoKey) {
  // Scan code 23 is the letter I, whose action setup has already filled in; the 'k' then ends the
  // wait.
  TypeConsole({0, 23, 'k'});
  consolecapture log;
  char ch = 0;
  DoorGetKey(ch);
  EXPECT_EQ(ch, 'k');
  EXPECT_NE(log.text().find("Current System Information"), std::string::npos);
}

}  // namespace

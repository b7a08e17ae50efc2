// The terminal check, ReadNumber and the download offer.
#include "visit/termcheck.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "comm/uartdriver.h"
#include "door/doorrec.h"
#include "link/block.h"
#include "game/gamestate.h"
#include "linkfixture.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/fossil.h"
#include "pc/host/line.h"
#include "pc/host/lineexec.h"
#include "pc/idle.h"
#include "pc/uart.h"
#include "support/halting.h"
#include "support/serialline.h"
#include "visit/ansiplay.h"

namespace linktest {
namespace {

class termchecktest : public linkfixture {
 protected:
  void SetUp() override {
    linkfixture::SetUp();
    // A running timer keeps the manual clock's waits from sleeping, so a
    // 30-second wait takes no wall-clock time.
    idletimer = pc::IdleAddTimer([] { return pc::ClockMs() + 3600000; });
    door.localmode = false;
  }
  void TearDown() override {
    pc::IdleRemoveTimer(idletimer);
    linkfixture::TearDown();
  }
  int idletimer = -1;
  // Bytes the caller typed before the door looks.
  void Typed(const std::string& s) { peer->SendText(s); }
  // Everything the door sent, once it is done.
  std::string Sent() {
    CloseDoorEnd();
    bytes b = peer->Drain();
    return std::string(b.begin(), b.end());
  }
  void WriteBatch(const std::string& name, const std::string& body) {
    std::ofstream(name) << "#!/bin/sh\n" << body;
    chmod(name.c_str(), 0755);
  }
};

struct numbercase {
  std::string keys;
  int32_t value;
};

TEST_P(termchecktest, ReadNumberEndsOnTheFirstNonDigit) {
  const numbercase cases[] = {
      {"123\r", 123},
      {"\r", 0},
      {"D", -2},
      {"d", -2},
      {"12D", -2},
      {"12X", -1},
      {"\x1b", -1},
      {"93050201 ", -1},
      {"0000123\r", 123},
      {"2147483647\r", INT32_MAX},
      {"2147483648\r", INT32_MAX},
      {"99999999999999999999999999\r", INT32_MAX},
      {"99999999999999999999999999d", -2},
  };
  for (const numbercase& c : cases) {
    Typed(c.keys);
    EXPECT_EQ(ReadNumber(), c.value) << c.keys;
  }
}

TEST_P(termchecktest, GreetingIsAnsweredWithTheAnswerCodeAndABlank) {
  Typed("93050201\r");
  EXPECT_TRUE(TermCheck(TERM_GREETING, TERM_ANSWER));
  EXPECT_EQ(Sent(), "10205039 ");
}

struct framingcase {
  const char* greeting;
  bool accepted;  // TEXTFRAMING: on, off
  bool acceptedoff;
  bool text;      // the blocks then go in the text framing
};

TEST_P(termchecktest, TheTextFramingsGreetingIsAnsweredAlikeUnlessTurnedOff) {
  const framingcase cases[] = {
      {"93050201\r", true, true, false},
      {"93050202\r", true, false, true},
  };
  for (const framingcase& c : cases) {
    for (bool on : {true, false}) {
      Restart();
      door.localmode = false;
      door.textframing = on;
      blocklink.textframing = !c.text;  // a visit before this one left the other framing
      Typed(c.greeting);
      const bool want = on ? c.accepted : c.acceptedoff;
      EXPECT_EQ(TermCheck(TERM_GREETING, TERM_ANSWER), want) << c.greeting << " on " << on;
      if (want) {
        EXPECT_EQ(blocklink.textframing, c.text) << c.greeting << " on " << on;
      }
      EXPECT_EQ(Sent(), want ? "10205039 " : "") << c.greeting << " on " << on;
    }
  }
}

TEST_P(termchecktest, WrongNumbersAndOtherKeysFailSilently) {
  for (const char* keys : {"93050201 ", "93050203\r", "\x1b", "x"}) {
    Restart();
    Typed(keys);
    EXPECT_FALSE(TermCheck(TERM_GREETING, TERM_ANSWER)) << keys;
    EXPECT_EQ(Sent(), "") << keys;
  }
}

TEST_P(termchecktest, LocalPlayNeedsNoTerminal) {
  door.localmode = true;
  EXPECT_TRUE(TermCheck(TERM_GREETING, TERM_ANSWER));
  EXPECT_EQ(Sent(), "");
}

TEST_P(termchecktest, NoKeyEndsTheWaitThirtySecondsAfterItBeganAcrossMidnight) {
  pc::ClockSetManual(23, 59, 50);
  door.logonhour = 23;
  door.logonmin = 59;
  EXPECT_FALSE(TermCheck(TERM_GREETING, TERM_ANSWER));
  double now = DaySeconds();
  EXPECT_GE(now, 20);
  EXPECT_LE(now, 21);
}

TEST_P(termchecktest, ACallerWhoHungUpEndsTheWaitAtOnce) {
  peer->HangUp();
  EXPECT_FALSE(TermCheck(TERM_GREETING, TERM_ANSWER));
  EXPECT_LT(DaySeconds(), 12 * 3600.0 + 2);
}

// A key that the caller types at a chosen second of the wait.
struct latekey {
  double at;
  bool sent = false;
};

TEST_P(termchecktest, KeyAtSecondThirtyIsTakenOneLaterIsNot) {
  for (int second : {30, 31}) {
    Restart();
    latekey k{12 * 3600.0 + second};
    int fd = peerfd;
    int id = pc::IdleAddPoller([&k, fd] {
      if (!k.sent && DaySeconds() >= k.at) {
        k.sent = true;
        send(fd, "93050201\r", 9, MSG_NOSIGNAL);
      }
      return false;
    });
    EXPECT_EQ(TermCheck(TERM_GREETING, TERM_ANSWER), second == 30) << second;
    pc::IdleRemovePoller(id);
  }
}

// The bytes at the activation prompt, before and during the wait: what was
// left on the line before the prompt goes (up to the greeting's first
// digit), a line end or NUL in the wait is passed over; the greeting and an
// "A" typed after the prompt still count.
struct leftovercase {
  const char* name;
  std::string before;  // waiting when the prompt's line is written
  std::string during;  // typed after it, before the wait looks
  bool answered;
  bool ansi;           // ANSI play chosen
};

TEST_P(termchecktest, LeftoversBeforeThePromptAndLineEndsInTheWaitAreNoAnswer) {
  const leftovercase cases[] = {
      {"a telnet's LF left over", "\n", "", false, false},
      {"a lone CR", "\r", "", false, false},
      {"an A typed before the prompt", "\r\nA", "", false, false},
      {"type-ahead of the greeting kept", "\n93050201\r", "", true, false},
      {"the greeting behind noise", "x\x1b\n93050201\r", "", true, false},
      {"a line end then A in the wait", "\n", std::string("\r\n\0A", 4), true, true},
      {"a CR NUL then the greeting in the wait", "", std::string("\r\0" "93050201\r", 11), true, false},
  };
  for (const leftovercase& c : cases) {
    Restart();
    door.localmode = false;
    AnsiPlayReset();
    ansiplay.offered = true;
    Typed(c.before);
    DropLeftovers();
    Typed(c.during);
    EXPECT_EQ(TermCheck(TERM_GREETING, TERM_ANSWER), c.answered) << c.name;
    EXPECT_EQ(ansiplay.chosen, c.ansi) << c.name;
    EXPECT_EQ(Sent(), c.answered && !c.ansi ? "10205039 " : "") << c.name;
  }
  AnsiPlayReset();
}

// A CR typed at once does not end the wait: the greeting ten seconds later is taken.
TEST_P(termchecktest, ALoneCarriageReturnLeavesTheWaitGoing) {
  Typed("\r");
  latekey k{12 * 3600.0 + 10};
  int fd = peerfd;
  int id = pc::IdleAddPoller([&k, fd] {
    if (!k.sent && DaySeconds() >= k.at) {
      k.sent = true;
      send(fd, "93050201\r", 9, MSG_NOSIGNAL);
    }
    return false;
  });
  EXPECT_TRUE(TermCheck(TERM_GREETING, TERM_ANSWER));
  pc::IdleRemovePoller(id);
  EXPECT_GE(DaySeconds(), 12 * 3600.0 + 10);
  EXPECT_EQ(Sent(), "10205039 ");
}

// A caller who never activates: the 30-second wait wakes about once a second.
TEST_P(termchecktest, TheSilentWaitForTheTerminalWakesAboutOnceASecond) {
  const uint64_t before = pc::IdleWaitCount();
  EXPECT_FALSE(TermCheck(TERM_GREETING, TERM_ANSWER));
  const uint64_t waits = pc::IdleWaitCount() - before;
  EXPECT_GE(DaySeconds(), 12 * 3600.0 + 30);
  EXPECT_GE(waits, 28u);
  EXPECT_LE(waits, 34u);
}

TEST_P(termchecktest, DayOffersTheDownloadAndAnyKeyButZDeclinesIt) {
  WriteBatch("QBXZMODM.BAT", "touch ran\n");
  Typed("Dx");
  EXPECT_FALSE(TermCheck(TERM_GREETING, TERM_ANSWER));
  EXPECT_EQ(Sent(),
            "I can send you the file QBXTERM.ZIP using ZMODEM\r\n"
            "If you wish me to do this, press 'Z' now!\r\n");
  EXPECT_FALSE(std::filesystem::exists("ran"));
  EXPECT_FALSE(game.termsent);
}

TEST_P(termchecktest, ZRunsTheBatchFileWithTheLineAsItsInputAndOutput) {
  unsetenv("COMSPEC");
  WriteBatch("qbxzmodm.bat", "printf 'from the batch file'\nread line\necho \"$line\" > got.txt\n");
  std::string before;
  peer->Run([&](termpeer& p) {
    before = p.ReadUntil("from the batch file");
    p.SendText("hello there\n");
  });
  Typed("Z");
  OfferTerm();
  ASSERT_TRUE(peer->Join());
  EXPECT_EQ(before,
            "I can send you the file QBXTERM.ZIP using ZMODEM\r\n"
            "If you wish me to do this, press 'Z' now!\r\n"
            "Start your ZMODEM dload of QBXTERM.ZIP NOW!\r\n"
            "from the batch file");
  std::ifstream got("got.txt");
  std::string line;
  std::getline(got, line);
  EXPECT_EQ(line, "hello there");
  EXPECT_TRUE(game.termsent);
  EXPECT_EQ(Sent(),
            "\r\n\r\n  QBxTerm.ZIP has been sent.  You can now install QBXTERM to use in\r\n"
            "Quibrix 93\r\n");
}

// The batch file's exit status decides what the caller is told: only a run
// that ended with 0 is reported as sent (and counts as sent for the visit).
TEST_P(termchecktest, TheDownloadIsReportedByHowTheBatchFileEnded) {
  const std::string sent =
      "\r\n\r\n  QBxTerm.ZIP has been sent.  You can now install QBXTERM to use in\r\nQuibrix 93\r\n";
  struct outcome {
    const char* batch;
    std::string told;
    bool termsent;
  } cases[] = {
      {"exit 0\n", sent, true},
      {"exit 3\n", "\r\n\r\nThe download did not complete (the transfer program ended with 3).\r\n", false},
      {"exit 255\n", "\r\n\r\nThe download did not complete (the transfer program ended with 255).\r\n", false},
      // The sender's whole process group ended by a signal (the sysop's Ctrl-C, a kill).
      {"kill -TERM 0\nsleep 5\n", "\r\n\r\nThe download did not complete (it was stopped).\r\n", false},
  };
  for (const outcome& c : cases) {
    SCOPED_TRACE(c.batch);
    Restart();
    WriteBatch("QBXZMODM.BAT", c.batch);
    peer->Run([](termpeer& p) { p.ReadUntil("Start your ZMODEM dload of QBXTERM.ZIP NOW!\r\n"); });
    Typed("Z");
    OfferTerm();
    ASSERT_TRUE(peer->Join());
    EXPECT_EQ(Sent(), c.told);
    EXPECT_EQ(game.termsent, c.termsent);
  }
}

// The caller hangs up while the sender runs: told (on the console, the line
// being gone) that the download did not complete, and nothing counts as sent.
TEST_P(termchecktest, ADownloadCutShortByTheCallersHangUpIsNotReportedAsSent) {
  WriteBatch("QBXZMODM.BAT", "printf READY\nexec sleep 30\n");
  peer->Run([](termpeer& p) {
    p.ReadUntil("READY");
    p.HangUp();
  });
  Typed("Z");
  qbxtest::ExitCodeOf([] { OfferTerm(); });
  ASSERT_TRUE(peer->Join());
  EXPECT_NE(ConsoleLog().find("The download did not complete (the line went)."), std::string::npos) << ConsoleLog();
  EXPECT_EQ(ConsoleLog().find("has been sent"), std::string::npos);
  EXPECT_FALSE(game.termsent);
}

TEST(downloadoutcome, EachEndHasItsOwnText) {
  EXPECT_EQ(DownloadOutcome(-1), "The download did not complete (the transfer program could not be started).");
  EXPECT_EQ(DownloadOutcome(pc::host::RELAY_LINEGONE), "The download did not complete (the line went).");
  EXPECT_EQ(DownloadOutcome(pc::host::RELAY_SIGNALLED), "The download did not complete (it was stopped).");
  EXPECT_EQ(DownloadOutcome(127), "The download did not complete (the transfer program ended with 127).");
}

// The speed the port is set to, whichever driver runs it.
uint32_t PortSpeed() {
  if (portswitch.portdriver == PORT_FOSSIL) return pc::FossilSpeedOf(pc::fossil.lineparams);
  const pc::uartchiprec& c = pc::serialhw.com[0];
  uint32_t divisor = c.dll | (c.dlm << 8);
  return divisor == 0 ? 0 : 115200 / divisor;
}

TEST_P(termchecktest, PortIsReopenedAfterTheBatchFileRan) {
  // The sender may leave the port at another speed; the door sets it up again.
  WriteBatch("QBXZMODM.BAT", "exit 0\n");
  door.baudrate = 2400;
  PortSetBaud(1200);
  ASSERT_EQ(PortSpeed(), 1200u);
  Typed("Z");
  OfferTerm();
  EXPECT_TRUE(portswitch.portopened);
  EXPECT_EQ(PortSpeed(), 2400u);
}

TEST_P(termchecktest, BatchFileInADirectoryWithBlanksAndQuotesStillRuns) {
  std::filesystem::create_directory("it's a dir");
  std::filesystem::current_path("it's a dir");
  WriteBatch("QBXZMODM.BAT", "touch ran\n");
  setenv("COMSPEC", "/bin/sh", 1);
  Typed("z");
  OfferTerm();
  unsetenv("COMSPEC");
  EXPECT_TRUE(std::filesystem::exists("ran"));
  std::filesystem::current_path("..");
}

TEST_P(termchecktest, BytesTheDriverHadAlreadyTakenInReachTheBatchFileFirst) {
  WriteBatch("QBXZMODM.BAT", "printf READY\nIFS= read -r l\nprintf '%s' \"$l\" > got.txt\n");
  // The caller typed on after the Z before the batch file started: the
  // built-in driver has those bytes in its receive ring, the FOSSIL driver
  // leaves them on the line.
  Typed("ZQUEUED");
  auto held = [] {
    return portswitch.portdriver == PORT_INTERNAL ? portswitch.inbufsize - UartFree(1) : pc::host::LineAvail();
  };
  ASSERT_GE(qbxtest::PumpUntil([&] { return held() == 7; }), 0);
  peer->Run([](termpeer& p) {
    p.ReadUntil("READY");
    p.SendText("MARK\n");
  });
  OfferTerm();
  ASSERT_TRUE(peer->Join());
  std::ifstream got("got.txt");
  std::string line;
  std::getline(got, line);
  EXPECT_EQ(line, "QUEUEDMARK");
}

TEST_P(termchecktest, EverythingTheBatchFileWritesReachesTheCallerThoughItExitsAtOnce) {
  // Far more than one pass of the relay takes; each byte depends on its
  // place, so a lost stretch shows.
  std::string big;
  uint32_t v = 13;
  while (big.size() < 800000) {
    v = v * 1103515245u + 12345u;
    big += static_cast<char>(v >> 16);
  }
  std::ofstream("big.bin", std::ios::binary) << big;
  WriteBatch("QBXZMODM.BAT", "cat big.bin\n");
  const std::string before = "Start your ZMODEM dload of QBXTERM.ZIP NOW!\r\n";
  const std::string after = "\r\n\r\n  QBxTerm.ZIP has been sent.";
  std::string got, rest;
  peer->Run([&](termpeer& p) {
    p.ReadUntil(before);
    while (got.size() < big.size()) got += p.ReadN(std::min<size_t>(65536, big.size() - got.size()));
    rest = p.ReadN(after.size());
  });
  Typed("Z");
  OfferTerm();
  EXPECT_TRUE(peer->Join()) << "the caller got " << got.size() << " bytes of " << big.size();
  EXPECT_TRUE(got == big) << "the batch file's output arrived damaged";
  EXPECT_EQ(rest, after);
}

// A sender that ignores the request to end and reads nothing, while line
// noise fills everything on the way to it, and then the caller hangs up:
// the run ends, and the sender with it.
void HangUpBehindNoiseEndsTheProgram(termpeer& peer) {
  std::ofstream("sender") << "#!/bin/sh\ntrap '' TERM\necho $$ > pid\nprintf READY\nexec sleep 60\n";
  chmod("sender", 0755);
  size_t noise = 0;
  peer.Run([&](termpeer& p) {
    p.ReadUntil("READY");
    noise = p.Flood(16 << 20);
    p.HangUp();
  });
  int rc = pc::DosExecOnLine(pc::DosFullPath("sender"), "", [](uint8_t*, size_t) { return size_t{0}; });
  ASSERT_TRUE(peer.Join());
  EXPECT_GT(noise, 0u);
  EXPECT_EQ(rc, pc::host::RELAY_LINEGONE) << "the run went on until the program ended by itself";
  int pid = 0;
  std::ifstream("pid") >> pid;
  ASSERT_GT(pid, 0);
  errno = 0;
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the program outlived the call";
}

TEST_P(termchecktest, AHangUpBehindQueuedNoiseEndsTheProgramOnTheLine) { HangUpBehindNoiseEndsTheProgram(*peer); }

class termchecktelnettest : public termchecktest {
 protected:
  termchecktelnettest() { telnet = true; }
};

TEST_P(termchecktelnettest, AHangUpBehindQueuedNoiseEndsTheProgramOnTheLine) {
  HangUpBehindNoiseEndsTheProgram(*peer);
}

LINK_TEST_DRIVERS(termchecktelnettest);

// The door's line handed over as a BBS hands it (inherited, open across a
// program's start): the batch file talks to the caller through the relay
// only, and neither it nor anything it leaves running holds the caller's
// connection itself.
TEST_P(termchecktest, TheBatchFileDoesNotGetTheDoorsOwnLine) {
  ASSERT_EQ(fcntl(doorfd, F_SETFD, 0), 0);
  const std::string fd = std::to_string(doorfd);
  WriteBatch("QBXZMODM.BAT", "if [ -e /proc/self/fd/" + fd + " ]; then printf HELD; else printf CLEAN; fi\n");
  Typed("Z");
  OfferTerm();
  const std::string sent = Sent();
  EXPECT_NE(sent.find("CLEAN"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("HELD"), std::string::npos);
}

// The door's standard error made the caller's line, as a BBS that runs its
// doors on a pty does, for the life of the object.
class stderronline {
 public:
  explicit stderronline(int fd) : saved_(dup(2)) { dup2(fd, 2); }
  ~stderronline() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

TEST_P(termchecktest, WhatTheBatchFileWritesOnStandardErrorStaysOffTheLine) {
  // Headless: it goes to the console log, or nowhere without one.
  for (bool logged : {true, false}) {
    Restart();
    WriteBatch("QBXZMODM.BAT", "echo 'sender progress 42%' >&2\nprintf 'on the line'\n");
    int logfd = pc::crt.logfd;
    if (!logged) pc::crt.logfd = -1;
    Typed("Z");
    {
      stderronline err(doorfd);
      OfferTerm();
    }
    pc::crt.logfd = logfd;
    std::string sent = Sent();
    EXPECT_NE(sent.find("on the line"), std::string::npos);
    EXPECT_EQ(sent.find("progress"), std::string::npos) << "the batch file's standard error reached the caller";
    EXPECT_EQ(ConsoleLog().find("sender progress 42%") != std::string::npos, logged);
  }
}

TEST(batchtail, PlainPathsGoAsTheyAreOthersAreQuoted) {
  EXPECT_EQ(BatchTail("/srv/bbs/QBXZMODM.BAT"), " /C /srv/bbs/QBXZMODM.BAT");
  EXPECT_EQ(BatchTail("/srv/my bbs/QBXZMODM.BAT"), " /C '/srv/my bbs/QBXZMODM.BAT'");
  EXPECT_EQ(BatchTail("/a'b;rm x/Q.BAT"), " /C '/a'\\''b;rm x/Q.BAT'");
}

LINK_TEST_DRIVERS(termchecktest);

}  // namespace
}  // namespace linktest

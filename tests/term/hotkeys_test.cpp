// The caller can always leave: Alt-X and Alt-H act in every wait of the
// terminal (an activation's block waits, a send the BBS does not take, a
// transfer), and the caller who hung up stays in the terminal, offline.
// A BBS at the far end of a socket pair (or a TCP port), keys from a key
// script, the console headless; time is the manual PC clock.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "termsession.h"
#include "termfixture.h"
#include "comm/portswitch.h"
#include "pc/clock.h"
#include "pc/fossil.h"
#include "pc/crt.h"
#include "pc/host/line.h"
#include "pc/keyscript.h"
#include "pc/signals.h"
#include "support/halting.h"
#include "support/fulllistener.h"
#include "support/serialline.h"
#include "support/watchdog.h"
#include "term/termcall.h"
#include "term/hotkeys.h"
#include "term/session.h"
#include "term/termmode.h"
#include "term/transfer.h"

namespace {

using HotKeys = termtest::termsession;

struct leavecase {
  const char* name;
  std::string answer;  // what the door sends after the greeting (and then nothing)
  std::string keys;
};

// The door's side of an activation that stops short: the prompt, then after
// the greeting `answer`, then silence until the terminal goes.
std::thread SilentDoor(int fd, const std::string& answer) {
  const std::string prompt = std::string(TERM_PROMPT) + ", or press [ESC]!\r\n";
  if (write(fd, prompt.data(), prompt.size()) < 0) return std::thread();
  return std::thread([fd, answer] {
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\r') {
    }
    if (!answer.empty() && write(fd, answer.data(), answer.size()) < 0) return;
    while (read(fd, &c, 1) == 1) {
    }
  });
}

// A BBS that has gone quiet holds no one: within the activation (the
// greeting's wait, a block of the start sequence) Alt-X leaves at once, not
// after the quiet minute.
TEST_F(HotKeys, AltXLeavesAtOnceWhileTheBbsIsSilent) {
  const leavecase cases[] = {
      {"the greeting unanswered", "", "<until QBX-TERM activated><Alt-X>"},
      {"the start sequence's first block unsent", "10205039 ", "<until Receiving the game><Alt-X>"},
      {"half a block sent", "10205039 TestX", "<until Receiving the game><Alt-X>"},
  };
  for (const leavecase& c : cases) {
    TearDown();
    SetUp();
    OpenPair();
    std::thread door = SilentDoor(bbs, c.answer);
    const int64_t start = pc::ClockMs();
    EXPECT_EQ(Run(c.keys), 0) << c.name;
    shutdown(termfd, SHUT_RDWR);
    door.join();
    EXPECT_TRUE(termmode.leave) << c.name;
    EXPECT_EQ(termmode.activations, 1u) << c.name;
    EXPECT_LT(pc::ClockMs() - start, 2000) << c.name << ": left within a second or two";
    EXPECT_EQ(Screen().find(QUIET_TEXT), std::string::npos) << c.name << Screen();
  }
}

struct hangcase {
  const char* name;
  std::string bbs;
  std::string wait;  // the text after which Alt-H is typed
};

// Alt-H: the line goes, the terminal stays offline with its message (not "The
// BBS hung up."), the BBS sees the call end, and Alt-X then leaves.
TEST_F(HotKeys, TheCallerWhoHungUpStaysOfflineUntilAltX) {
  const std::string prompt = std::string(TERM_PROMPT) + ", or press [ESC]!\r\n";
  const hangcase cases[] = {
      {"in terminal mode", "Main menu: ", "Main menu: "},
      {"in an activation", prompt, "QBX-TERM activated"},
  };
  for (const hangcase& c : cases) {
    TearDown();
    SetUp();
    OpenPair();
    BbsSends(c.bbs);
    EXPECT_EQ(Run("<until " + c.wait + "><Alt-H><until Alt-R calls again><Alt-X>"), 0) << c.name;
    const std::string screen = Screen();
    EXPECT_NE(screen.find(OFFLINE_TEXT), std::string::npos) << c.name << screen;
    EXPECT_EQ(screen.find(HANGUP_TEXT), std::string::npos) << c.name << screen;
    EXPECT_TRUE(termmode.hungup) << c.name;
    EXPECT_TRUE(pc::KeyScriptDone()) << c.name << ": ended by the Alt-X after the hang-up";
    EXPECT_NE(pc::CrtRowText(25).find("offline"), std::string::npos) << c.name;
    EXPECT_TRUE(BbsSeesEof()) << c.name;
  }
}

// The terminal's own SIGHUP (its window closed), SIGTERM and SIGINT end it
// in every state, also offline after Alt-H, where a hang-up of the BBS
// would leave it waiting; a second signal of another kind is not lost.  The
// line is opened before the handlers (a line handed over at start) or after
// them, as every call the terminal makes itself is (tcp:, ssh:, Alt-R): its
// SIGHUP is still the terminal's, never the BBS hanging up.
struct signalcase {
  const char* name;
  int first, then;  // then: 0 for none
};

TEST_F(HotKeys, SignalsEndTheTerminalAlsoOfflineAfterAltH) {
  const signalcase cases[] = {
      {"SIGHUP", SIGHUP, 0},
      {"SIGTERM", SIGTERM, 0},
      {"SIGINT", SIGINT, 0},
      {"SIGHUP, then SIGTERM", SIGHUP, SIGTERM},
  };
  for (const bool callfirst : {false, true})
    for (const bool hungup : {true, false})
      for (const signalcase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (callfirst ? ", line opened after the handlers" : ", line handed over") +
                     (hungup ? ", offline after Alt-H" : ", online"));
        TearDown();
        SetUp();
        if (callfirst) pc::StopSignalsInstall();
        OpenPair();
        if (!callfirst) pc::StopSignalsInstall();
        static const signalcase* now;
        static bool afteraltH;
        static int raised;
        now = &c;
        afteraltH = hungup;
        raised = 0;
        // Once offline (or once the menu is on the screen), and a minute
        // later should the first not end it, the signals come.
        pc::IdleAddPoller([] {
          if (raised >= 2) return false;
          if (afteraltH ? !termmode.offline : !pc::KeyScriptDone()) return false;
          static int64_t at;
          if (raised == 0) {
            at = pc::ClockMs();
            raise(now->first);
            raised = 1;
            return true;
          }
          if (pc::ClockMs() - at < 60000) return false;  // the wait sleeps and the clock moves on
          raised = 2;
          if (now->then) raise(now->then);
          pc::CrtPushKey(0, TERM_KEY_LEAVE);  // not ended: the test ends with Alt-X
          return true;
        });
        termtest::ClockRunsOnIdle(1000);
        BbsSends("Main menu: ");
        EXPECT_EQ(Run(hungup ? "<until Main menu: ><Alt-H>" : "<until Main menu: >"), 0);
        pc::StopSignalsRemove();
        EXPECT_EQ(raised, 1) << "ended by the first signal";
        EXPECT_EQ(termmode.hungup, hungup);
        EXPECT_FALSE(termmode.leave);
        EXPECT_NE(Screen().find(TERMINATE_TEXT), std::string::npos) << Screen();
        EXPECT_EQ(Screen().find(HANGUP_TEXT), std::string::npos) << "taken for the BBS hanging up: " << Screen();
      }
}

// The system asks the terminal to end during a download (here the receiver
// itself sends the SIGTERM): the transfer ends and so does the terminal.
TEST_F(HotKeys, ASignalEndsADownloadAndTheTerminal) {
  OpenPair();
  pc::StopSignalsInstall();
  FakeProgram("rz", "kill -TERM " + std::to_string(getpid()) + "; while :; do sleep 1; done");
  BbsSends(std::string("**\x18" "B00000000000000\r\n"));
  qbxtest::watchdog dog(20);
  EXPECT_EQ(Run(""), 0);
  pc::StopSignalsRemove();
  ASSERT_FALSE(dog.fired) << "the signal did not end the download within 20 s: " << Screen();
  EXPECT_EQ(termmode.downloads, 1u);
  EXPECT_NE(Screen().find(TERMINATE_TEXT), std::string::npos) << Screen();
}

TEST_F(HotKeys, AnInheritedLineCannotBeCalledAgainAndSaysSo) {
  OpenPair();
  BbsSends("Main menu: ");
  EXPECT_EQ(Run("<until Main menu: ><Alt-H><until Alt-R calls again><Alt-R><until cannot be called again><Alt-X>"),
            0);
  EXPECT_NE(Screen().find("start the terminal anew"), std::string::npos) << Screen();
  EXPECT_FALSE(PortCarrier());
}

// Alt-R on a tcp: line calls the same BBS again.
TEST_F(HotKeys, AltRCallsATcpBbsAgain) {
  int lsn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(lsn, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(listen(lsn, 2), 0);
  std::atomic<int> calls{0};
  std::thread bbsthread([&] {
    for (int call = 1; call <= 2; call++) {
      int c = accept(lsn, nullptr, nullptr);
      if (c < 0) return;
      calls++;
      const std::string hello = "Welcome, call " + std::to_string(call) + "\r\n";
      if (write(c, hello.data(), hello.size()) < 0) break;
      char buf[256];
      while (read(c, buf, sizeof buf) > 0) {
      }
      close(c);
    }
  });
  ASSERT_EQ(pc::SerialLineStart("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), false), "");
  EXPECT_EQ(Run("<until call 1><Alt-H><until Alt-R calls again><Alt-R><until call 2><Alt-X>"), 0) << Screen();
  qbxtest::SerialReset();
  bbsthread.join();
  close(lsn);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_NE(Screen().find("Welcome, call 2"), std::string::npos) << Screen();
}

// A tcp: BBS that does not answer (its queue full) holds no one: the call
// is made by the terminal's call code, Alt-X gives it up at once, on the
// first call and on Alt-R's call again alike.
TEST_F(HotKeys, AltXGivesUpATcpCallThatGetsNoAnswer) {
  qbxtest::fulllistener bbs;
  ASSERT_TRUE(bbs.full) << "the listener's queue could not be filled";
  const std::string line = "tcp:127.0.0.1:" + std::to_string(bbs.port);
  EXPECT_TRUE(TermCallDeferred(line));
  pc::CrtPushKey(0, TERM_KEY_LEAVE);
  const int64_t start = pc::ClockMs();
  const std::string err = TermCallOpen(line, true);
  EXPECT_NE(err.find("was given up"), std::string::npos) << err;
  EXPECT_TRUE(termmode.leave);
  EXPECT_LT(pc::ClockMs() - start, 3000) << "given up at once";
}

TEST_F(HotKeys, AltXActsWhileAltRCallsAgain) {
  int port = 0;
  const int lsn = qbxtest::LoopbackListen(0, port);
  ASSERT_GE(lsn, 0);
  std::atomic<bool> full{false};
  std::vector<int> fillers;
  std::thread bbsthread([&] {
    // The first call is taken; then the queue fills up and nothing more is.
    int c = accept(lsn, nullptr, nullptr);
    if (c < 0) return;
    full = qbxtest::FillQueue(port, fillers);
    const std::string hello = "Welcome, call 1\r\n";
    if (write(c, hello.data(), hello.size()) < 0) return;
    char buf[256];
    while (read(c, buf, sizeof buf) > 0) {
    }
    close(c);
  });
  ASSERT_EQ(pc::SerialLineStart("tcp:127.0.0.1:" + std::to_string(port), false), "");
  const int64_t start = pc::ClockMs();
  EXPECT_EQ(Run("<until call 1><Alt-H><until Alt-R calls again><Alt-R><until Calling again><Alt-X>"), 0) << Screen();
  EXPECT_LT(pc::ClockMs() - start, 10000) << "Alt-X ended the call at once, not after its 30 seconds";
  bbsthread.join();
  EXPECT_TRUE(full) << "the listener's queue could not be filled";
  EXPECT_TRUE(termmode.leave);
  EXPECT_TRUE(pc::KeyScriptDone());
  for (int f : fillers) close(f);
  close(lsn);
}

// A BBS that has stopped reading: what the terminal sent fills the line, and
// the answer to its "where is the cursor" waits for room.  Alt-X ends that
// wait (the send alone would wait 30 s).
TEST_F(HotKeys, AltXEndsASendTheBbsDoesNotTake) {
  OpenPair();
  int small = 4096;
  setsockopt(termfd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(bbs, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  while (pc::host::LineCanSend()) pc::host::LineSend('x');  // what the BBS never read
  BbsSends("Main menu: \x1b[6n");
  const int64_t start = pc::ClockMs();
  EXPECT_EQ(Run("<wait 20000><Alt-X>"), 0);
  const size_t unsent = pc::host::hostline.tx.size() - pc::host::hostline.txpos;
  EXPECT_GE(unsent, pc::host::LINE_TXCAP) << "the line stayed full";
  EXPECT_FALSE(pc::fossil.stalled) << "Alt-X ended the send's wait before its 30 s were up";
  EXPECT_GE(pc::ClockMs() - start, 20000);
  EXPECT_LT(pc::ClockMs() - start, 22000) << "Alt-X at 20 s acted at once";
  EXPECT_TRUE(termmode.leave);
  EXPECT_NE(Screen().find("Main menu:"), std::string::npos) << Screen();
}

// A transfer program that would run for ever ends with Alt-X or Alt-H (the
// session would otherwise wait for it for good): Alt-X leaves, Alt-H stays
// offline.
TEST_F(HotKeys, AltXAndAltHEndADownloadThatRunsOn) {
  struct Case {
    const char* key;
    bool leaves;
  } cases[] = {{"<Alt-X>", true}, {"<Alt-H>", false}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenPair();
    FakeProgram("rz", "while :; do sleep 1; done");
    BbsSends(std::string("**\x18" "B00000000000000\r\n"));
    const std::string keys = std::string("<until ZMODEM download>") + c.key + (c.leaves ? "" : "<until Alt-R calls again><Alt-X>");
    qbxtest::watchdog dog(20);
    EXPECT_EQ(Run(keys), 0) << c.key;
    ASSERT_FALSE(dog.fired) << c.key << " did not end the download within 20 s: " << Screen();
    pc::StopClear();
    EXPECT_EQ(termmode.downloads, 1u) << c.key;
    EXPECT_EQ(termmode.hungup, !c.leaves) << c.key;
    if (!c.leaves) {
      EXPECT_NE(Screen().find("You hung up during the download."), std::string::npos) << Screen();
    }
  }
}

struct limitcase {
  const char* name;
  int64_t maxbytes, minfree;
  const char* says;
};

// The relay watches what the program writes: a file past --max-download, or
// a directory short of free space, ends the download with a message, and the
// file cut short is removed.
TEST_F(HotKeys, ADownloadStopsPastTheLimitOrWhenSpaceRunsShort) {
  const limitcase cases[] = {
      {"past the limit", 100000, 0, "Download stopped: BIG.BIN passed the limit of 100000 bytes (--max-download)"},
      {"space short", TRANSFER_MAX_DEFAULT, INT64_MAX, "Download stopped: less than"},
  };
  for (const limitcase& c : cases) {
    TearDown();
    SetUp();
    OpenPair();
    transfer.maxbytes = c.maxbytes;
    transfer.minfree = c.minfree;
    // The receiver writes 64 KiB every 10 ms (past the limit it also notes
    // how far the file has grown: a second file, so not where space runs short).
    // (Written aside and renamed, so a stop between the two never leaves it empty.)
    const std::string note = c.minfree == 0 ? "n=$((n + 65536)); echo $n > GROWN.NEW; mv GROWN.NEW GROWN.TXT; " : "";
    FakeProgram("rz", "n=0; while :; do head -c 65536 /dev/zero; " + note + "sleep 0.01; done > BIG.BIN");
    BbsSends(std::string("**\x18" "B00000000000000\r\n"));
    qbxtest::watchdog dog(60);
    EXPECT_EQ(Run("<until Download stopped><Alt-X>"), 0) << c.name;
    ASSERT_FALSE(dog.fired) << c.name << ": the download was not stopped within 60 s";
    EXPECT_NE(Screen().find(c.says), std::string::npos) << c.name << Screen();
    EXPECT_FALSE(std::filesystem::exists("BIG.BIN")) << c.name;
    if (c.minfree == 0) {
      // Stopped at one of the relay's looks (every few passes, while the
      // receiver went on writing): far below twice the limit plus a few
      // looks' worth, never at a limit many times the one given.
      std::ifstream grown("GROWN.TXT");
      int64_t size = -1;
      grown >> size;
      EXPECT_GE(size, 65536) << c.name << ": the receiver's note was read";
      EXPECT_LT(size, c.maxbytes + (int64_t{4} << 20)) << c.name << ": the file grew far past the limit";
    }
    // The BBS's sender is told to stop: ZMODEM's cancel.
    qbxtest::PumpUntil([] { return pc::host::hostline.txpos == pc::host::hostline.tx.size(); });
    std::string got;
    char buf[4096];
    pollfd p{bbs, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t r = read(bbs, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    EXPECT_NE(got.find("\x18\x18\x18\x18\x18\x18\x18\x18"), std::string::npos) << c.name;
  }
}

TEST(TransferOption, MaxDownloadTakesAWholeNumberOfBytes) {
  struct Case {
    const char* value;
    bool ok;
    int64_t bytes;
  } cases[] = {{"1000", true, 1000}, {"268435456", true, 268435456}, {"0", false, 0}, {"", false, 0},
               {"-5", false, 0},     {"12k", false, 0},              {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    transfer = transferrec{};
    EXPECT_EQ(TransferSetMax(c.value).empty(), c.ok) << c.value;
    EXPECT_EQ(transfer.maxbytes, c.ok ? c.bytes : TRANSFER_MAX_DEFAULT) << c.value;
  }
  transfer = transferrec{};
}

}  // namespace

namespace {

using StatusLine = termtest::termsession;

// The status line offers what acts where it is shown: in terminal mode the
// activation keys, during an activation (its standings included) only the
// keys that act there, offline after the caller hung up the call again.
TEST_F(StatusLine, OffersOnlyTheKeysThatActThere) {
  OpenPair();
  static std::string during;
  during.clear();
  int id = pc::IdleAddPoller([] {
    if (session.active && during.empty()) during = pc::CrtRowText(TERM_STATUSROW);
    return false;
  });
  std::thread door = SilentDoor(bbs, "");
  EXPECT_EQ(Run("<until QBX-TERM activated><wait 2000><Alt-H><until Alt-R calls again><Alt-X>"), 0);
  pc::IdleRemovePoller(id);
  shutdown(termfd, SHUT_RDWR);
  door.join();
  for (const char* k : {"Alt-H Hang up", "Alt-X Leave"}) EXPECT_NE(during.find(k), std::string::npos) << k << ": " << during;
  for (const char* k : {"Alt-A", "Alt-O", "Alt-R"}) EXPECT_EQ(during.find(k), std::string::npos) << k << ": " << during;
  const std::string offline = pc::CrtRowText(TERM_STATUSROW);
  for (const char* k : {"Alt-R Call again", "Alt-X Leave", "offline"})
    EXPECT_NE(offline.find(k), std::string::npos) << k << ": " << offline;
  for (const char* k : {"Alt-A", "Alt-H"}) EXPECT_EQ(offline.find(k), std::string::npos) << k << ": " << offline;
}

}  // namespace

namespace {

using ActivationEnd = termtest::termsession;

// The door gives up on the maze after its retries and goes back to its menu:
// what failed stays on the status line below the BBS's next screen until the
// caller presses a key.
TEST_F(ActivationEnd, WhatFailedStaysInSightAfterTheBbsScreenReturns) {
  OpenPair();
  session.textframing = false;  // the scripted door speaks the binary framing
  linktest::termpeer door(bbs);
  door.Run([](linktest::termpeer& p) {
    p.SendText(std::string(TERM_PROMPT) + ", or press [ESC]!\r\n");
    termtest::DoorAnswer(p);
    termtest::DoorStart(p, termtest::PlainGame(), {{termtest::BLK_MAZE1 + 16, linktest::FailAll()}});
    p.SendBlock({0});  // the closing block: not won
    p.SendText("\x1b[2J\x1b[HMain menu: ");
  });
  static std::string seen;
  seen.clear();
  int id = pc::IdleAddPoller([] {
    if (!termmode.notice.empty() && pc::CrtRowText(1).find("Main menu:") != std::string::npos)
      seen = pc::CrtRowText(TERM_STATUSROW);
    return false;
  });
  EXPECT_EQ(Run("<until Main menu: ><wait 100><Alt-X>"), 0);
  pc::IdleRemovePoller(id);
  EXPECT_TRUE(door.Join()) << door.error;
  EXPECT_NE(seen.find("Error receiving column 17 of the maze from the BBS!"), std::string::npos) << seen;
  EXPECT_TRUE(termmode.notice.empty()) << "a key cleared it";
}

}  // namespace

namespace {

using DownloadReport = termtest::termsession;

// What the receiver reports decides the words: a file it kept because one of
// that name is here is named as kept, whatever its exit status; "not
// installed" only when there is no receiver to run.
TEST_F(DownloadReport, SaysWhatTheReceiverDid) {
  struct Case {
    const char* name;
    const char* script;  // the fake rz ("" for none on PATH)
    const char* says;
    const char* never;
  } cases[] = {
      {"a file kept, exit 127", "echo 'file exists, skipped: KEEP.TXT' >&2; exit 127",
       "Kept the file already here (not received): KEEP.TXT", "not installed"},
      {"a file kept, exit 0", "echo 'file exists, skipped: KEEP.TXT' >&2; printf new > NEW.TXT; exit 0",
       "Download complete. Received: NEW.TXT (3 bytes) Kept the file already here (not received): KEEP.TXT",
       "not installed"},
      {"a name that would drive the screen", "echo 'file exists, skipped: A\033[2JB' >&2; exit 0",
       "Kept the file already here (not received): A?[2JB", "\x1b"},
      {"no receiver", nullptr, "rz (lrzsz) is not installed", "Kept"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenPair();
    if (c.script) {
      FakeProgram("rz", c.script);
    } else {
      oldpath = getenv("PATH") ? getenv("PATH") : "";
      setenv("PATH", "/nonexistent", 1);
    }
    BbsSends(std::string("**\x18" "B00000000000000\r\n"));
    EXPECT_EQ(Run("<until Download><Alt-X>"), 0) << c.name;
    // The report may wrap at the screen's edge: compared without the line
    // breaks and the blanks (a row's text ends at its last character).
    auto plain = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    std::string screen;
    for (int y = 1; y <= 24; y++) screen += pc::CrtRowText(y);
    EXPECT_NE(plain(screen).find(plain(c.says)), std::string::npos) << c.name << "\n" << Screen();
    EXPECT_EQ(screen.find(c.never), std::string::npos) << c.name << "\n" << Screen();
  }
}

}  // namespace

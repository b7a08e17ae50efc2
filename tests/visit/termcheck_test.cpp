// The terminal check, ReadNumber and the download offer.
#include "visit/termcheck.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "door/doorrec.h"
#include "game/gamestate.h"
#include "linkfixture.h"
#include "pc/clock.h"
#include "pc/fossil.h"
#include "pc/idle.h"
#include "pc/uart.h"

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

TEST_P(termchecktest, WrongNumbersAndOtherKeysFailSilently) {
  for (const char* keys : {"93050201 ", "93050202\r", "\x1b", "x"}) {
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

TEST(batchtail, PlainPathsGoAsTheyAreOthersAreQuoted) {
  EXPECT_EQ(BatchTail("/srv/bbs/QBXZMODM.BAT"), " /C /srv/bbs/QBXZMODM.BAT");
  EXPECT_EQ(BatchTail("/srv/my bbs/QBXZMODM.BAT"), " /C '/srv/my bbs/QBXZMODM.BAT'");
  EXPECT_EQ(BatchTail("/a'b;rm x/Q.BAT"), " /C '/a'\\''b;rm x/Q.BAT'");
}

LINK_TEST_DRIVERS(termchecktest);

}  // namespace
}  // namespace linktest

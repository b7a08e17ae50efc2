/*
 * Runs DoorInit from configuration to logon on a simulated PC and checks what it leaves in the
 * door record, on the screen, at the port and in the exit chain. The fixture builds the machine
 * afresh for each test, and Config, Params and TypeKeys supply the input before Start makes the
 * call. Remote calls also need a DOOR.SYS file and a line from AttachLine. Several tests then run
 * the exit chain or cause a stop, because DoorExit must undo what DoorInit set up: port, screen
 * mode and cursor.
 */
#include <gtest/gtest.h>

#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "door/doorinit.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/doortest.h"
#include "door/screen.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/intr.h"
#include "pc/signals.h"
#include "pc/host/line.h"
#include "pc/uart.h"

#include <sys/socket.h>

namespace {

struct DoorStart : doortest::DoorTest {
  // The machine comes first, then the port drivers and the screen that work on it. The log starts
  // last, so it holds only what the test itself puts out.
  void SetUp() override {
    doortest::DoorTest::SetUp();
    pc::HeapInit(600000);
    pc::BiosReset();
    pc::BiosInstall();
    pc::StopClear();
    pc::SerialHardwareReset();
    pc::IntrInstall(0x14, nullptr);  // no FOSSIL driver resident
    UartInit();
    PortSwitchInit();
    ScreenInit();
    StartLog();
  }
  void TearDown() override {
    // The exit chain runs first, while the line is still there for a port that DoorExit has to
    // close. The line and the socket ends go after it, and the text mode is set back for the next
    // test.
    pc::RunExitChain(0);
    pc::host::LineClose();
    for (int& fd : sv)
      if (fd >= 0) close(fd), fd = -1;
    pc::TextMode(pc::CO80);
    doortest::DoorTest::TearDown();
  }
  // The caller's line, one end of a socket pair (sv[1] is the caller's), with
  // no FOSSIL driver made resident.
  void AttachLine() {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // LineOpen reports an error as text, so an empty string means success.
    ASSERT_EQ(pc::host::LineOpen("fd:" + std::to_string(sv[0]), false), "");
  }
  int sv[2] = {-1, -1};
  // The extra text may hold several lines joined by CR LF, as the remote tests do with BBSTYPE and
  // INTERNAL.
  void Config(const std::string& extra) {
    doortest::WriteFile("QBX93.CTL", doortest::CrLf({"SYSOPFIRST Doram", "SYSOPLAST Kelve", extra}));
  }
  int Start() {
    return qbxtest::ExitCodeOf([] { DoorInit("QBX93.CTL"); });
  }
};

TEST_F(DoorStart, LocalLogonBringsTheDoorToLife) {
  Config("BBSTYPE LOCAL");
  Params({"/L"});
  // An empty answer to the name prompt takes the sysop's name from the configuration, in capitals:
  // Doram becomes DORAM.
  TypeKeys("\r");
  // A recognisable earlier handler, so the test can see that DoorInit saves it in oldexit before
  // putting DoorExit in its place.
  pc::ExitProcT before = [] {};
  pc::sys.ExitProc = before;
  ASSERT_EQ(Start(), -1);
  EXPECT_TRUE(door.localmode);
  EXPECT_EQ(door.firstname, "DORAM");
  EXPECT_EQ(door.lastname, "KELVE");
  EXPECT_EQ(door.node, 1);
  EXPECT_EQ(door.screenlines, 25);
  EXPECT_EQ(pc::crt.windmax_y, 24);
  EXPECT_TRUE(door.moreprompt);
  EXPECT_EQ(door.morelines, 5);  // 1, then the banner's four lines
  EXPECT_TRUE(door.timecheck);
  EXPECT_EQ(door.minleft, 1);
  EXPECT_EQ(door.timeadjust, 0);
  EXPECT_EQ(door.logonhour, 12);
  EXPECT_EQ(door.deffore, 7);
  EXPECT_EQ(pc::sys.ExitProc, DoorExit);
  EXPECT_EQ(door.oldexit, before);
  EXPECT_EQ(door.hotkeyname['C' - 'A'], "Forced Chat");
  std::string log = Log();
  size_t info = log.find("Current System Information");
  size_t banner = log.find(std::string("\r\n") + DOOR_CREDIT1 + "\r\n" + DOOR_CREDIT2 + "\r\n\r\n");
  EXPECT_NE(info, std::string::npos);
  EXPECT_NE(banner, std::string::npos);
  EXPECT_LT(info, banner);
  EXPECT_EQ(log.find("Fossil was not initialized"), std::string::npos);
  EXPECT_FALSE(portswitch.portopened);  // a local call opens no port
}

// The five letters beyond thirty are dropped and don't run over into the last name, which still
// starts after the blank.
TEST_F(DoorStart, LongFirstNameIsCutToThirtyCapitals) {
  Config("BBSTYPE LOCAL");
  TypeKeys(std::string(35, 'q') + " smith\r");
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(door.firstname, std::string(30, 'Q'));
  EXPECT_EQ(door.lastname, "SMITH");
}

TEST_F(DoorStart, HelpRequestShowsTheKeysAndEnds) {
  Config("BBSTYPE DOORSYS");  // the drop file is never looked for
  for (const char* arg : {"?", "/?"}) {
    Params({arg});
    // Queued beforehand so that a wait for a key on the help page can end.
    TypeKeys("k");
    EXPECT_EQ(Start(), 0) << arg;
    std::string log = Log();
    EXPECT_NE(log.find("Sysop using system, please stand-by...."), std::string::npos) << arg;
    EXPECT_NE(log.find("ALT-D:  Drop To Dos"), std::string::npos) << arg;
    EXPECT_EQ(log.find("Current System Information"), std::string::npos) << arg;
    EXPECT_EQ(pc::sys.ExitProc, nullptr);  // the exit chain ran
  }
}

// The argument must match as a whole. "/?x" is no request for help, and the logon goes on as
// usual.
TEST_F(DoorStart, OnlyTheExactHelpArgumentsAskForHelp) {
  Config("BBSTYPE LOCAL");
  Params({"/?x"});
  TypeKeys("\r");
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(Log().find("Sysop using system"), std::string::npos);
}

// Without a BBSTYPE line the call is local by default. 43LINE gives 50 rows on this display, so
// code that places text must use screenlines and not assume 43.
TEST_F(DoorStart, FortyThreeLineModeOnVgaAndBackOnExit) {
  Config("43LINE");
  TypeKeys("\r");
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(door.screenlines, 50);
  EXPECT_EQ(pc::ScreenRows(), 50);
  EXPECT_EQ(pc::crt.windmax_y, 49);
  door.statuson = true;
  door.firstname = "A";
  door.lastname = "B";
  TypeKeys("x");
  char ch = 0;
  // Reading a key also draws the status line, which must land on row 50, the last row of the tall
  // screen, and not on row 25.
  DoorGetKey(ch);
  EXPECT_EQ(pc::CrtRowText(50).substr(0, 3), "A B");
  pc::RunExitChain(0);
  EXPECT_EQ(pc::LastMode(), pc::CO80);
  EXPECT_EQ(pc::ScreenRows(), 25);
  EXPECT_TRUE(pc::crt.cursorvisible);
  EXPECT_EQ(pc::crt.cursorstart, 14);
}

// FOSSIL is the default driver, and none is resident at interrupt 14h. DoorInit prints advice to
// use INTERNAL but still returns, so the failure is a warning and not a stop.
TEST_F(DoorStart, RemoteCallWithoutFossilWarnsAndGoesOn) {
  Config("BBSTYPE DOORSYS");
  doortest::WriteFile("DOOR.SYS", doortest::Fixture("DOOR.SYS"));
  AttachLine();
  ASSERT_EQ(Start(), -1);
  EXPECT_FALSE(door.localmode);
  EXPECT_EQ(portswitch.portdriver, PORT_FOSSIL);
  EXPECT_NE(Log().find("\r\nFossil was not initialized properly! You should change to INTERNAL\r\n"
                       "communications routines.\r\n"),
            std::string::npos);
}

TEST_F(DoorStart, InternalDriverNeverWarnsAndIsClosedOnExit) {
  Config("BBSTYPE DOORSYS\r\nINTERNAL");
  doortest::WriteFile("DOOR.SYS", doortest::Fixture("DOOR.SYS"));
  AttachLine();
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(portswitch.portdriver, PORT_INTERNAL);
  EXPECT_TRUE(portswitch.portopened);
  EXPECT_EQ(Log().find("Fossil"), std::string::npos);
  // The chain must close the port itself; no code in this test does it.
  pc::RunExitChain(0);
  EXPECT_FALSE(uartdrv.port[door.comport].open);
}

TEST_F(DoorStart, CarrierLossRunsTheExitChain) {
  Config("BBSTYPE DOORSYS\r\nINTERNAL");
  doortest::WriteFile("DOOR.SYS", doortest::Fixture("DOOR.SYS"));
  AttachLine();
  ASSERT_EQ(Start(), -1);
  char ch = 0;
  // The caller hangs up: the port sees no carrier at the first key wait.
  close(sv[1]);
  // Marked as closed so that TearDown doesn't close the same number again, which might by then
  // belong to another file.
  sv[1] = -1;
  // The loss is noticed inside the key wait, which ends the program with code 0. The closed port
  // and the empty ExitProc show that it left through the exit chain.
  EXPECT_EQ(qbxtest::ExitCodeOf([&] { DoorGetKey(ch); }), 0);
  EXPECT_TRUE(door.carrierlost);
  EXPECT_FALSE(uartdrv.port[door.comport].open);
  EXPECT_EQ(pc::sys.ExitProc, nullptr);
}

TEST_F(DoorStart, MissingConfigurationEndsWith104) {
  EXPECT_EQ(Start(), 104);
  EXPECT_EQ(pc::sys.ExitProc, nullptr);
}

// Reads the speed divisor back from the UART. Setting bit 7 of the line control register at base +
// 3 makes the first two registers show the divisor, low byte first. The old value must be written
// back, or those addresses would go on showing the divisor instead of data and interrupt enable.
uint16_t Divisor(uint16_t base) {
  uint8_t lcr = pc::PortIn(base + 3);
  pc::PortOut(base + 3, lcr | 0x80);
  uint16_t d = static_cast<uint16_t>(pc::PortIn(base) | (pc::PortIn(base + 1) << 8));
  pc::PortOut(base + 3, lcr);
  return d;
}

// Sets the record by hand, with no DoorInit. A lockbaud other than 0 beats the caller's baudrate,
// and 0 means the caller's speed counts: 115200 / 2400 = 48. ctsrts chooses between XON/XOFF and
// CTS/RTS, and the second ReopenPort must clear the old choice while the port is still open.
TEST_F(DoorStart, ReopenPortUsesLockedSpeedAndFlowControl) {
  door.comport = 2;
  door.baudrate = 2400;
  door.lockbaud = 9600;
  door.ctsrts = false;
  UseInternal();
  ReopenPort();
  EXPECT_TRUE(portswitch.portopened);
  EXPECT_EQ(portswitch.portnumber, 2);
  EXPECT_TRUE(uartdrv.port[2].open);
  EXPECT_EQ(Divisor(0x2F8), 12);  // 115200 / 9600: the locked speed, not the caller's
  EXPECT_EQ(uartdrv.port[2].portoptions & (PO_XONFLOW | PO_CTSFLOW | PO_RTSFLOW), PO_XONFLOW);
  door.lockbaud = 0;
  door.ctsrts = true;
  ReopenPort();
  EXPECT_EQ(Divisor(0x2F8), 48);  // 2400
  EXPECT_EQ(uartdrv.port[2].portoptions & (PO_XONFLOW | PO_CTSFLOW | PO_RTSFLOW), PO_CTSFLOW | PO_RTSFLOW);
  PortClose();
}

// Port 5 can't be opened here, but DoorInit still returns normally. The warning is about the
// FOSSIL driver alone, so the state of the port must be read from portopened.
TEST_F(DoorStart, InternalWithAMissingPortStillNeverWarns) {
  Config("BBSTYPE DOORSYS\r\nINTERNAL\r\nFORCECOM 5");
  doortest::WriteFile("DOOR.SYS", doortest::Fixture("DOOR.SYS"));
  AttachLine();
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(door.comport, 5);
  EXPECT_FALSE(portswitch.portopened);
  EXPECT_EQ(Log().find("Fossil"), std::string::npos);
}

// Leaves once through a run-time error with code 5 and once through the time limit with code 0.
// Both must end in DoorExit, which brings back 25 rows and the cursor.
TEST_F(DoorStart, RunTimeErrorAndTimeLimitPassThroughDoorExit) {
  for (int way = 0; way < 2; way++) {
    Config("43LINE");
    TypeKeys("\r");
    ASSERT_EQ(Start(), -1);
    ASSERT_EQ(pc::ScreenRows(), 50);
    // Hidden on purpose, so that a visible cursor afterwards proves that the exit code turned it
    // on.
    HideCursor();
    int code = -1;
    if (way == 0) {
      code = qbxtest::ExitCodeOf([] { pc::RunError(5, "QBXMAZE.DAT"); });
      EXPECT_EQ(code, 5);
    } else {
      door.statuson = true;
      door.timelimit = 0;
      char ch = 0;
      code = qbxtest::ExitCodeOf([&] { DoorGetKey(ch); });
      EXPECT_EQ(code, 0);
      EXPECT_NE(Log().find("(*** Time limit exceeded ***)"), std::string::npos);
    }
    EXPECT_EQ(pc::ScreenRows(), 25) << way;
    EXPECT_TRUE(pc::crt.cursorvisible) << way;
    EXPECT_EQ(pc::sys.ExitProc, nullptr) << way;
    // The second pass logs on again in the same test, so the record and the screen must be as new.
    DoorStateReset();
    ScreenInit();
  }
}

}  // namespace

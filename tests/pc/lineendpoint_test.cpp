// Line endpoints on terminals: raw mode for the visit, speed and hardware
// flow from the port setup; and the line wired in by the host start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include "pc/host/hoststart.h"
#include "pc/host/line.h"
#include "support/serialline.h"

namespace {

// A pseudo-terminal pair, closed when it goes out of scope. The slave end serves as the line and
// the master end plays the caller. If openpty fails, the name stays empty and the descriptors stay
// -1, which the destructor skips.
struct ptyrec {
  int master = -1, slave = -1;
  std::string name;
  ptyrec() {
    char n[128] = {};
    if (openpty(&master, &slave, n, nullptr, nullptr) == 0) name = n;
  }
  ~ptyrec() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

TEST(LineEndpoint, AStdioLineOnACookedTerminalIsRawForTheVisitAndRestoredAfter) {
  ptyrec p;
  ASSERT_FALSE(p.name.empty());
  termios cooked{};
  ASSERT_EQ(tcgetattr(p.slave, &cooked), 0);
  ASSERT_TRUE(cooked.c_lflag & ICANON);
  qbxtest::SerialReset();
  // Standard input and output are saved here, and no assertion that stops the test comes before
  // they are back in place: it would return early and leave the rest of the run on this terminal.
  int in = dup(0), out = dup(1);
  dup2(p.slave, 0);
  dup2(p.slave, 1);
  std::string err = pc::SerialLineStart("stdio", false);
  // The settings belong to the terminal and not to one descriptor, so the test's own slave
  // descriptor shows what the line changed through 0 and 1.
  termios during{};
  tcgetattr(p.slave, &during);
  ssize_t w = write(p.master, "\x03z", 2);  // ^C is data in raw mode
  (void)w;
  UseFossil();
  PortOpen(1);
  std::vector<uint8_t> got = qbxtest::PortReceiveN(2);
  pc::SerialLineStop();
  termios after{};
  tcgetattr(p.slave, &after);
  // Read before dup2 puts the old descriptors back, while 0 and 1 still refer to the terminal.
  int flags0 = fcntl(0, F_GETFL), flags1 = fcntl(1, F_GETFL);
  dup2(in, 0);
  dup2(out, 1);
  close(in);
  close(out);
  ASSERT_EQ(err, "");
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_FALSE(during.c_lflag & ISIG);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x03, 'z'}));
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_FALSE(flags0 & O_NONBLOCK);  // the BBS gets its descriptors back as they were
  EXPECT_FALSE(flags1 & O_NONBLOCK);
}

TEST(LineEndpoint, ATtyLineTakesItsSpeedFromTheUartSetup) {
  ptyrec p;
  qbxtest::SerialReset();
  ASSERT_EQ(pc::SerialLineStart("tty:" + p.name, false), "");
  UseInternal();
  PortOpen(1);
  PortSetBaud(2400);
  termios t{};
  tcgetattr(p.slave, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  // A second speed shows that a later change reaches the terminal as well, not just the first
  // setup.
  PortSetBaud(19200);
  tcgetattr(p.slave, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  qbxtest::SerialReset();
}

// Closing the port keeps DTR raised: the call goes back to the BBS.
TEST(LineEndpoint, ATtyLineNeverHangsUpTheCallWhenTheDoorLetsGo) {
  ptyrec p;
  termios t{};
  tcgetattr(p.slave, &t);
  // With HUPCL set, the last close of a terminal drops DTR. Setting it first proves that the line
  // clears it.
  t.c_cflag |= HUPCL;  // as a serial port comes up
  tcsetattr(p.slave, TCSANOW, &t);
  qbxtest::SerialReset();
  ASSERT_EQ(pc::SerialLineStart("tty:" + p.name, false), "");
  UseInternal();
  PortOpen(1);
  PortSetBaud(2400);
  tcgetattr(p.slave, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  EXPECT_FALSE(t.c_cflag & CLOCAL);  // the carrier is DCD
  PortClose();
  pc::SerialLineStop();
  tcgetattr(p.slave, &t);
  // Still clear after the stop: putting back the settings found at the start would bring HUPCL
  // back, and the next last close would end the call.
  EXPECT_FALSE(t.c_cflag & HUPCL);
  qbxtest::SerialReset();
}

TEST(LineEndpoint, ATtyLineTakesSpeedAndHardwareFlowFromTheFossilDriver) {
  ptyrec p;
  qbxtest::SerialReset();
  ASSERT_EQ(pc::SerialLineStart("tty:" + p.name, false), "");
  UseFossil();
  PortOpen(1);
  PortSetBaud(9600);
  // The second argument decides CRTSCTS: the flag is off here with the other two set, and on below
  // with that one alone.
  PortFlow(true, false, true);
  termios t{};
  tcgetattr(p.slave, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  PortFlow(false, true, false);
  tcgetattr(p.slave, &t);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  qbxtest::SerialReset();
}

TEST(LineEndpoint, TheHostStartWiresTheLineAndTheFossilDriver) {
  qbxtest::SerialReset();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pc::host::hostopts opts;
  opts.console = "none";
  opts.line = "fd:" + std::to_string(sv[0]);
  opts.telnet = true;
  EXPECT_EQ(pc::host::StartHost(opts), "");
  EXPECT_TRUE(pc::host::LinePresent());
  EXPECT_TRUE(pc::fossil.resident);
  pc::host::StopHost();
  EXPECT_FALSE(pc::host::LinePresent());
  EXPECT_FALSE(pc::fossil.resident);
  opts.line = "nonsense";
  // A line that cannot be understood has to come back as an error text. StopHost is called after
  // the failed start too.
  EXPECT_NE(pc::host::StartHost(opts), "");
  pc::host::StopHost();
  close(sv[0]);
  close(sv[1]);
}

// Eight sends are followed by one idle wait of 1 ms, with no flush asked for. A prompt left in the
// batch would give the caller nothing to answer while the door waits for a key.
TEST(LineEndpoint, SendsAreBatchedYetLeaveWithinTheIdleWait) {
  qbxtest::linepeer peer;
  UseInternal();
  PortOpen(1);
  PortSetBaud(2400);
  PortFlow(false, true, false);
  for (char c : std::string("prompt: ")) PortSend(static_cast<uint8_t>(c));
  pc::IdleWait(1);  // the door waits for a key: what it wrote is on its way
  std::vector<uint8_t> got = peer.Read(8, 5);
  EXPECT_EQ(std::string(got.begin(), got.end()), "prompt: ");
}

}  // namespace

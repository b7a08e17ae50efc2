/*
 * Puts the door on one end of a socket pair and a scripted terminal on the other, around each
 * test. SetUp clears the process-wide state that tests share, starts the serial line, then selects
 * the driver and opens the port. TearDown takes the door's end down before the terminal's.
 */
#include "linkfixture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "comm/portswitch.h"
#include "door/doorrec.h"
#include "game/gamestate.h"
#include "link/block.h"
#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/signals.h"
#include "pc/system.h"
#include "pc/uart.h"
#include "support/serialline.h"

namespace linktest {

std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == PORT_FOSSIL ? "Fossil" : "Uart";
}

void linkfixture::SetUp() {
  dir = std::make_unique<qbxtest::ScratchDir>();
  qbxtest::SerialReset();
  pc::SystemReset();
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  pc::CrtReset();
  pc::BgiReset();
  DoorStateReset();
  GameStateReset();
  blocklink = blocklinkrec{};
  pc::ClockSetManual(12, 0, 0);
  // A remote caller who logged on just now with an hour to play.
  door.localmode = false;
  door.timelimit = 60;
  // Must match the manual clock's 12:00:00, or the 60 minutes would already be partly used.
  door.logonhour = 12;
  door.logonmin = 0;
  door.logonsec = 0;
  pc::crt.logfd = open("console.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  doorfd = sv[0];
  peerfd = sv[1];
  ASSERT_EQ(pc::SerialLineStart("fd:" + std::to_string(doorfd), telnet), "");
  // The door's start-up: driver, port, speed, flow control.
  if (GetParam() == PORT_FOSSIL)
    UseFossil();
  else
    UseInternal();
  door.comport = 1;
  door.baudrate = 38400;
  PortOpen(1);
  ASSERT_TRUE(portswitch.portopened);
  PortSetBaud(38400);
  PortFlow(false, true, false);
  peer = std::make_unique<termpeer>(peerfd);
}

void linkfixture::CloseDoorEnd() {
  // A test may have closed this end already; doorfd at -1 turns TearDown's second call into a
  // no-op.
  if (doorfd >= 0) {
    PortClose();
    pc::SerialLineStop();
    close(doorfd);
    doorfd = -1;
  }
}

void linkfixture::TearDown() {
  CloseDoorEnd();
  // The peer was built on peerfd, so it goes before the descriptor is closed.
  peer.reset();
  close(peerfd);
  qbxtest::SerialReset();
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  if (pc::crt.logfd >= 0) close(pc::crt.logfd);
  pc::crt.logfd = -1;
  pc::ClockSetReal();
  blocklink = blocklinkrec{};
  dir.reset();
}

std::string linkfixture::ConsoleLog() {
  // A separate open leaves the door's own write position in the log untouched.
  std::ifstream f("console.log", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace linktest

/*
 * Gives a test its caller line: console output goes to a file, and of a socket pair one end serves
 * the port while the other drives the scripted terminal. SetUp comes first; TearDown also works
 * after a test has called CloseDoorEnd.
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
#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/host/lineexec.h"
#include "pc/idle.h"
#include "pc/system.h"

namespace linktest {

void linkfixture::SetUp() {
  dir = std::make_unique<qbxtest::ScratchDir>();
  pc::SystemReset();
  pc::CrtReset();
  pc::IdleReset();
  DoorStateReset();
  GameStateReset();
  pc::ClockSetManual(12, 0, 0);
  // The name is relative, so the scratch directory must be made before this.
  pc::crt.logfd = open("console.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  doorfd = sv[0];
  peerfd = sv[1];
  stubport::fd = doorfd;
  pc::host::hostlinebridge = stubport::bridge;
  pc::IdleAddFd(doorfd);
  peer = std::make_unique<termpeer>(peerfd);
}

void linkfixture::CloseDoorEnd() {
  // A doorfd of -1 marks a closed end, so TearDown's second call does nothing.
  if (doorfd >= 0) {
    pc::IdleRemoveFd(doorfd);
    stubport::fd = -1;
    close(doorfd);
    doorfd = -1;
  }
}

void linkfixture::TearDown() {
  CloseDoorEnd();
  peer.reset();
  close(peerfd);
  if (pc::crt.logfd >= 0) close(pc::crt.logfd);
  pc::crt.logfd = -1;
  pc::IdleReset();
  pc::ClockSetReal();
  dir.reset();
}

std::string linkfixture::ConsoleLog() {
  std::ifstream f("console.log", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace linktest

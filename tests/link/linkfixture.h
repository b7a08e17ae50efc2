// The link tests' set-up: a socket pair as the caller's line, the door's end
// on the serial port, the scripted terminal at the other end, the console
// log in a file of a scratch directory and the PC clock on manual.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/halting.h"
#include "termpeer.h"

namespace linktest {

class linkfixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the door wrote to the console so far.
  std::string ConsoleLog();
  // A fresh set-up for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
  // Closes the door's end of the line (the peer's Drain then ends).
  void CloseDoorEnd();

  std::unique_ptr<qbxtest::ScratchDir> dir;
  std::unique_ptr<termpeer> peer;
  int doorfd = -1, peerfd = -1;
};

}  // namespace linktest

// The link tests' set-up: a socket pair as the caller's line (--line=fd:N),
// the door's end on COM1 through the port switch with the chosen driver (the
// test's parameter: the FOSSIL driver or the built-in UART driver), the
// scripted terminal at the other end, the console log in a file of a scratch
// directory and the PC clock on manual.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/portswitch.h"
#include "support/halting.h"
#include "termpeer.h"

namespace linktest {

class linkfixture : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh set-up for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
  // What the door wrote to the console so far.
  std::string ConsoleLog();
  // Closes the door's end of the line (the peer's Drain then ends).
  void CloseDoorEnd();

  bool telnet = false;  // the line speaks telnet (set before SetUp)
  std::unique_ptr<qbxtest::ScratchDir> dir;
  std::unique_ptr<termpeer> peer;
  int doorfd = -1, peerfd = -1;
};

// The drivers every link test runs with.
std::string DriverName(const ::testing::TestParamInfo<uint8_t>& info);
#define LINK_TEST_DRIVERS(suite) \
  INSTANTIATE_TEST_SUITE_P(Drivers, suite, ::testing::Values(PORT_FOSSIL, PORT_INTERNAL), DriverName)

}  // namespace linktest

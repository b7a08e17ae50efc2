// The built door started by a BBS: the drop file is found through a /P path
// written the DOS way, and the system-information screen of the run stands in
// the console log line for line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "door/doortest.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace {

TEST(SysInfoExe, TheSystemInformationOfADoorSysCallIsInTheConsoleLog) {
  qbxtest::ScratchDir dir;
  doortest::WriteFile("QBX93.CTL", "; a DOOR.SYS board\r\nBBSTYPE doorsys\r\nMAXTIME 60\r\n");
  doortest::WriteFile(dir.path() / "bbs" / "node3" / "door.sys", doortest::Fixture("DOOR.SYS"));
  // The line is stdin, which is empty: the caller is gone as soon as the door
  // waits, so the run ends soon after start-up (how it ends is the game's
  // business; this test looks at the start-up only).
  qbxtest::exeresult r = qbxtest::RunExe(
      {"--line=stdio", "--console=none", "--console-log=log", "/PBBS\\NODE3", "/N3", "/B38400", "/FX"},
      dir.path().string(), 30000);
  ASSERT_FALSE(r.timedout);
  std::ifstream in("log", std::ios::binary);
  std::string log(std::istreambuf_iterator<char>(in), {});
  const std::string box = "\xDA" + std::string(28, '\xC4') + "\xBF\r\n\xB3 Current System Information \xB3\r\n\xC0" +
                          std::string(28, '\xC4') + "\xD9\r\n";
  const std::string want = "Opening \"DOOR.SYS\".\r\n\r\n" + box +
                           "\r\n"
                           "   Baud rate: 38400\r\n"
                           "       Local: FALSE\r\n"
                           "    Graphics: 3\r\n"
                           "   Time left: 60\r\n"
                           "    Com Port: 1\r\n"
                           "        User: PETER VANDYKE\r\n"
                           "Access level: 110\r\n"
                           " Node number: 3\r\n"
                           " Locked Baud: 38400\r\n"
                           " Flow control: XON/XOFF Software\r\n"
                           "Software....: DOORSYS\r\n"
                           "Drop file...: DOOR.SYS\r\n"
                           "Drop Path...: BBS\\NODE3\\\r\n"
                           "\r\n";
  EXPECT_NE(log.find(want), std::string::npos) << log;
}

TEST(SysInfoExe, AMissingConfigurationFileEndsWith104) {
  qbxtest::ScratchDir dir;
  qbxtest::exeresult r = qbxtest::RunExe({"--console=none", "--console-log=log"}, dir.path().string(), 30000);
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.code, 104);
  std::ifstream in("log", std::ios::binary);
  std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(log.find("\a\aERROR: Configuration file, QBX93.CTL, is missing!\r\n\a\a"), std::string::npos) << log;
}

}  // namespace

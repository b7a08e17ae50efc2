/*
 * Runs the program as a child process through RunExe and judges it from outside, by its exit code,
 * stdout, stderr and the files it leaves. Tests that need files create a ScratchDir, write scripts
 * into it with Spit and pass its path to RunExe, so the bare file names on the command line are
 * found there. Slurp reads the console log back afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/halting.h"
#include "support/runexe.h"

namespace {

// Binary mode keeps CR LF pairs and CP437 bytes as they are on disk. A file that cannot be opened
// gives an empty string.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Replaces a file that already exists. The stream is flushed and closed on return, so a child
// started next reads the full text.
void Spit(const std::filesystem::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}

TEST(Binary, HelpAndVersionExitZero) {
  qbxtest::exeresult h = qbxtest::RunExe({"--help"});
  EXPECT_EQ(h.code, 0);
  EXPECT_NE(h.out.find("--keys=FILE"), std::string::npos);
  EXPECT_NE(h.out.find("--console=MODE"), std::string::npos);
  qbxtest::exeresult v = qbxtest::RunExe({"--version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_NE(v.out.find(QBX_VERSION), std::string::npos);
}

TEST(Binary, UnknownHostOptionExitsTwoWithAReason) {
  qbxtest::exeresult r = qbxtest::RunExe({"--bogus"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("unknown host option --bogus"), std::string::npos);
}

TEST(Binary, BadKeyScriptExitsTwoBeforeTheProgramStarts) {
  qbxtest::ScratchDir dir;
  Spit(dir.path() / "bad.keys", "hello<Enter>\n<Alt-?>\n");
  qbxtest::exeresult r = qbxtest::RunExe(
      {"--console=none", "--keys=bad.keys", "--console-log=con.log"}, dir.path().string());
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("bad.keys: line 2: unknown key <Alt-?>"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "con.log"));  // nothing ran
  qbxtest::exeresult m = qbxtest::RunExe({"--console=none", "--keys=missing.keys"}, dir.path().string());
  EXPECT_EQ(m.code, 2);
  EXPECT_NE(m.err.find("missing.keys"), std::string::npos);
  Spit(dir.path() / "huge.keys", std::string((1 << 20) + 1, 'a'));  // cut, it would type a different script
  qbxtest::exeresult h = qbxtest::RunExe({"--console=none", "--keys=huge.keys"}, dir.path().string());
  EXPECT_EQ(h.code, 2);
  EXPECT_NE(h.err.find("huge.keys is longer than 1 MiB"), std::string::npos) << h.err;
}

}  // namespace

namespace {

TEST(Binary, ConsoleLogIsAppendedToNotReplaced) {
  qbxtest::ScratchDir dir;
  Spit(dir.path() / "con.log", "earlier run\n");
  Spit(dir.path() / "end.keys", "<Esc>");
  qbxtest::exeresult r = qbxtest::RunExe({"--console=none", "--keys=end.keys", "--console-log=con.log"},
                                         dir.path().string());
  EXPECT_FALSE(r.timedout);
  // With a start position of 0, rfind can match only at offset 0, so this asks whether the log
  // still begins with the old text.
  EXPECT_EQ(Slurp(dir.path() / "con.log").rfind("earlier run\n", 0), 0u);
}

}  // namespace

namespace {

// The door's sysop help ("?") waits for a key: the script types it, the run
// ends by itself, and the console log holds the screen's bytes as written.
TEST(Binary, HeadlessRunTypesTheScriptAndLogsTheConsole) {
  qbxtest::ScratchDir dir;
  // The scratch directory starts without the data file, so it is copied in from the source tree.
  std::filesystem::copy_file(std::filesystem::path(QBX_SOURCE_DIR) / "data" / "QBX93.CTL", dir.path() / "QBX93.CTL");
  Spit(dir.path() / "help.keys", "<wait 10>\n<Enter>\n");
  qbxtest::exeresult r = qbxtest::RunExe(
      {"--console=none", "--keys=help.keys", "--console-log=con.log", "?"}, dir.path().string());
  // After a timeout the exit code and the log would say nothing useful, so the test stops here.
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.code, 0);
  std::string log = Slurp(dir.path() / "con.log");
  EXPECT_NE(log.find("Hot-Key Help"), std::string::npos) << log;
  EXPECT_NE(log.find("\xDA\xC4\xC4"), std::string::npos);  // CP437 box corners, byte for byte
  EXPECT_NE(log.find("\r\n"), std::string::npos);
  EXPECT_EQ(r.out, "");  // headless: nothing on stdout
}

}  // namespace

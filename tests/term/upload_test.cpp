// Upload: the name typed on the status line, what is taken as a file of the
// terminal's directory, and a file sent by sz that the BBS's rz receives.
#include "term/upload.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/halting.h"
#include "support/watchdog.h"
#include "term/statusask.h"
#include "termmodefixture.h"

namespace {

using termmodetest::Slurp;
using termmodetest::StartRz;
using termmodetest::TermMode;


TEST(StatusAsk, TheLineIsTypedEndedOrCancelled) {
  struct Case {
    std::vector<uint8_t> keys;  // ascii codes (0 then a scan code for an extended key)
    statusaskrec::state at;
    const char* text;
  } cases[] = {
      {{'a', 'b', 'c', 13}, statusaskrec::state::done, "abc"},
      {{'a', 'b', 8, 'x', 13}, statusaskrec::state::done, "ax"},
      {{8, 8, 'z', 13}, statusaskrec::state::done, "z"},
      {{'a', 27}, statusaskrec::state::cancelled, ""},
      {{'a', 7, 0x82, 0x1b + 1, 'b', 13}, statusaskrec::state::done, "ab"},  // controls and CP437 letters not taken
      {{'1', '2', '3', '4', '5', '6', 13}, statusaskrec::state::done, "1234"},  // at most max
      {{'q'}, statusaskrec::state::typing, "q"},
  };
  for (const Case& c : cases) {
    // The limit of 4 applies to every case here, which is why the six digits typed in one of them
    // come out as "1234".
    StatusAskStart("File? ", 4);
    for (size_t i = 0; i < c.keys.size(); i++) {
      if (c.keys[i] == 0) {
        EXPECT_FALSE(StatusAskKey(0, c.keys[++i]));
        continue;
      }
      // An open question consumes every plain key, including those it refuses: 7, 82h and 1Ch
      // return true although only "ab" is kept.
      EXPECT_TRUE(StatusAskKey(c.keys[i], 0));
    }
    EXPECT_EQ(statusask.at, c.at) << c.text;
    EXPECT_EQ(statusask.text, c.text);
  }
  // The third argument masks the answer, so the six letters of "secret" show as six stars between
  // the prompt and the underscore that marks the cursor.
  StatusAskStart("Password: ", 20, true);
  for (char ch : std::string("secret")) StatusAskKey(static_cast<uint8_t>(ch), 0);
  EXPECT_EQ(StatusAskLine(80), " Password: ******_");
  StatusAskStart("Name: ", 200);
  // The limit of 200 lets all 100 letters in, more than the 80 columns hold. The last one has i =
  // 99, and 99 % 26 = 21 gives 'v', so a line that drops its beginning ends in "uv_".
  for (int i = 0; i < 100; i++) StatusAskKey(static_cast<uint8_t>('a' + i % 26), 0);
  const std::string line = StatusAskLine(80);
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(line.size() - 3), "uv_") << "the end of a long line stays in sight";
  StatusAskReset();
  EXPECT_FALSE(StatusAsking());
}

TEST(UploadName, OnlyAPlainFileOfThisDirectoryIsTaken) {
  qbxtest::ScratchDir here;
  std::ofstream("notes.txt") << "mine";
  std::ofstream("-rf") << "a name like an option";
  std::filesystem::create_directory("sub");
  std::ofstream("sub/inner.txt") << "x";
  // The check has to judge the link itself. If it followed the link, the name would be taken as a
  // plain file or, on a machine without the target, reported as missing, and neither is the answer
  // expected below.
  std::filesystem::create_symlink("/etc/hostname", "link.txt");
  // Opening a FIFO for reading blocks until a writer comes, so the check must decide by file type
  // without opening it.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  struct Case {
    const char* name;
    const char* says;  // "" when taken
  } cases[] = {
      {"notes.txt", ""},
      {"NOTES.TXT", ""},  // any case, as the terminal's other files
      {"-rf", ""},
      {"", "Upload cancelled."},
      {"sub/inner.txt", "without \"/\""},
      {"sub\\inner.txt", "without \"/\""},
      {"/etc/hostname", "without \"/\""},
      {"..", "without \"/\""},
      {".", "without \"/\""},
      {"missing.txt", "there is no file \"missing.txt\" here"},
      {"sub", "is not a plain file"},
      {"link.txt", "is not a plain file"},
      {"pipe", "is not a plain file"},
  };
  for (const Case& c : cases) {
    const std::string got = UploadCheck(c.name);
    // A taken name needs its own exact comparison, since find("") succeeds at position 0 of any
    // string and would accept every message.
    if (*c.says == 0) {
      EXPECT_EQ(got, "") << c.name;
    } else {
      EXPECT_NE(got.find(c.says), std::string::npos) << c.name << ": " << got;
    }
  }
}

TEST_F(TermMode, AFileNamedOnTheStatusLineIsUploadedToTheBbsRz) {
  qbxtest::ScratchDir here;
  std::filesystem::create_directory("bbs");
  std::string data;
  // 7919 is odd, so the low byte runs through all 256 values in every 256 steps. The largest
  // product, about 1.19 billion, still fits an int.
  for (int i = 0; i < 150000; i++) data += static_cast<char>((i * 7919) & 0xFF);  // ZDLE and IAC included
  // The leading dash, the space and the capitals are all part of the test: the name must not be
  // read as an option of sz, and it is typed in lower case below. The temporary stream closes at
  // the end of the statement, so the data is on disk before the upload starts.
  std::ofstream("-Cheese Map.bin", std::ios::binary) << data;
  BbsSends("Upload area: start your ZMODEM upload now\r\n");
  pid_t rz = StartRz(bbs, "bbs");
  ASSERT_GT(rz, 0);
  qbxtest::watchdog dog(60);
  // The X and the backspace cancel out, so the name entered is "-cheese map.bin". The script
  // leaves only after the completion message, because an earlier Alt-X would end the upload.
  EXPECT_EQ(Run("<until upload now><Alt-U>-cheese map.binX<BS><Enter><until Upload complete><Alt-X>"),
            0)
      << Screen();
  // The kill comes before the assertion because ASSERT_FALSE returns from the test at once. The
  // waitpid below has no time limit and is reached only when the watchdog did not fire.
  if (dog.fired) kill(rz, SIGKILL);
  ASSERT_FALSE(dog.fired) << "the upload did not complete within 60 s: " << Screen();
  int status = 0;
  waitpid(rz, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(upload.uploads, 1u);
  EXPECT_EQ(upload.lastsz, 0);
  // The file arrives under the name it has on disk, while the message checked below repeats the
  // name as it was typed.
  EXPECT_EQ(Slurp("bbs/-Cheese Map.bin"), data);
  EXPECT_NE(Screen().find("Upload complete: -cheese map.bin."), std::string::npos) << Screen();
}

// A BBS that never takes the file (its rz not started): Alt-X ends the
// upload and leaves, Alt-H ends it and stays offline.
TEST_F(TermMode, AltXAndAltHEndAnUploadTheBbsDoesNotTake) {
  struct Case {
    const char* key;
    bool leaves;
  } cases[] = {{"<Alt-X>", true}, {"<Alt-H>", false}};
  for (const Case& c : cases) {
    // The fixture is rebuilt for each case, so the second one does not inherit the upload count or
    // the hung-up state of the first. The calls stay balanced with the SetUp and TearDown that the
    // framework makes around the whole test.
    TearDown();
    SetUp();
    qbxtest::ScratchDir here;
    pc::ClockSetManual(12, 0, 0);
    std::ofstream("big.bin") << std::string(100000, 'x');
    // The key under test is held back until the upload is on the screen. After Alt-H the terminal
    // is still running, so that case needs a further Alt-X for Run to return.
    const std::string keys = std::string("<Alt-U>big.bin<Enter><until ZMODEM upload of big.bin>") + c.key +
                             (c.leaves ? "" : "<until Alt-R calls again><Alt-X>");
    EXPECT_EQ(Run(keys), 0) << c.key;
    EXPECT_TRUE(pc::KeyScriptDone()) << c.key;
    EXPECT_EQ(upload.uploads, 1u) << c.key;
    EXPECT_EQ(termmode.hungup, !c.leaves) << c.key;
    if (!c.leaves) {
      EXPECT_NE(Screen().find("You hung up during the upload of big.bin."), std::string::npos) << Screen();
    }
  }
}

TEST_F(TermMode, AnUploadThatCannotBeSentSaysWhy) {
  qbxtest::ScratchDir here;
  std::filesystem::create_directory("dir");
  struct Case {
    const char* keys;
    const char* says;
  } cases[] = {
      {"<Alt-U>dir<Enter>", "\"dir\" is not a plain file"},
      {"<Alt-U>../x<Enter>", "without \"/\""},
      {"<Alt-U>nothing.zip<Enter>", "there is no file \"nothing.zip\" here"},
      {"<Alt-U>abc<Esc>", "Upload cancelled."},
  };
  for (const Case& c : cases) {
    // The screen is reset so that a message left by the case before cannot satisfy the search
    // below.
    pc::CrtReset();
    EXPECT_EQ(Run(std::string(c.keys) + "<Alt-X>"), 0);
    EXPECT_NE(Screen().find(c.says), std::string::npos) << c.keys << ":\n" << Screen();
    EXPECT_EQ(upload.uploads, 0u);
  }
  EXPECT_EQ(BbsReads(), "") << "the name typed never reaches the BBS";
}

}  // namespace

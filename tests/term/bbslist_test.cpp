// The BBS list (syncterm.lst): a list as SyncTERM writes it, read entry by
// entry into the line each is called on; hostile lists; names looked up and
// the closest names to one that is not there.
#include "term/bbslist.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/halting.h"

namespace {

// Opened in binary so that line ends reach the parser as they are stored. If the file can't be
// opened the text is empty, and the size checks in the tests report it.
std::string Fixture() {
  std::ifstream f(QBX_SOURCE_DIR "/tests/term/fixtures/syncterm.lst", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(BbsList, EachEntryOfSynctermsListIsCalledOnItsLineOrSaysWhyNot) {
  const std::vector<bbsentryrec> list = BbsListParse(Fixture());
  struct row {
    const char* name;
    const char* type;
    const char* line;  // "" when it cannot be called
    bool telnet, utf8, sendpassword;
    const char* why;   // part of why not
  } want[] = {
      {"Cheese Cellar", "Telnet", "tcp:cellar.example.org:2323", true, false, true, ""},
      {"Mouse Hole SSH", "SSH", "ssh:JOHN SMITH@hole.example.org:22", false, true, true, ""},
      {"Door Server", "RLogin", "rlogin:john@10.1.2.3:513", false, false, true, ""},
      {"Raw Board", "Raw", "tcp:raw.example.org:5000", false, false, true, ""},
      {"Old Dumb Board", "Raw", "tcp:dumb.example.org:23", false, false, true, ""},
      {"Modem Board", "Modem", "", false, false, true, "connection type Modem is not supported"},
      {"Secure Telnet", "TelnetS", "", false, false, true, "connection type TelnetS is not supported"},
      {"Serial Line", "Serial", "tty:/dev/ttyUSB0", false, false, true, ""},
      {"IPv6 Board", "SSHNA", "ssh:guest@[2001:db8::7]:22", false, false, false, ""},
      {"Numbered Type", "Telnet", "tcp:num.example.org:23", true, false, true, ""},
  };
  // It has to be an ASSERT, because the loop below uses the list's index in want.
  ASSERT_EQ(list.size(), std::size(want)) << "the defaults are no entry, a second \"cheese cellar\" is left out";
  for (size_t i = 0; i < list.size(); i++) {
    const bbsentryrec& e = list[i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(e.name, want[i].name);
    EXPECT_EQ(e.type, want[i].type);
    EXPECT_EQ(e.line, want[i].line);
    EXPECT_EQ(e.telnet, want[i].telnet);
    EXPECT_EQ(e.utf8, want[i].utf8);
    EXPECT_EQ(e.sendpassword, want[i].sendpassword);
    // An empty want finds itself in any text, so for the callable entries this line proves
    // nothing; the next one does.
    EXPECT_NE(e.why.find(want[i].why), std::string::npos) << e.why;
    // The rule callers rely on: an entry has either a line to call or a reason why not, and not
    // both.
    EXPECT_EQ(e.line.empty(), !e.why.empty()) << e.why;
  }
  EXPECT_EQ(list[0].address, "cellar.example.org") << "the first entry of a name counts";
  EXPECT_EQ(list[1].password, "s3cret-pw");
}

TEST(BbsList, ThePasswordIsNeverInWhatTheMenuOrAMessageShows) {
  // s3cret is the start of the password the fixture gives Mouse Hole SSH, so a leak of the
  // password into either text would be found.
  for (const bbsentryrec& e : BbsListParse(Fixture())) {
    EXPECT_EQ(BbsListDescribe(e).find("s3cret"), std::string::npos) << e.name;
    EXPECT_EQ(e.line.find("s3cret"), std::string::npos) << e.name;
  }
  const std::vector<bbsentryrec> list = BbsListParse(Fixture());
  // The description names type, user, address and port. For an entry that can't be called the
  // reason takes the place of the address.
  EXPECT_EQ(BbsListDescribe(list[1]), "SSH JOHN SMITH@hole.example.org:22 (UTF-8)");
  EXPECT_EQ(BbsListDescribe(list[5]), "Modem: cannot be called: connection type Modem is not supported by QBX-TERM");
}

// Lists a hand could write, or an attacker: each entry is refused alone, with
// the reason, and nothing it holds reaches the line unchecked.
TEST(BbsList, OddEntriesAreRefusedOneByOneWithTheReason) {
  // The address must be a bare host: a port, a path, a user or a device prefix inside it would
  // change what the finished line means, so such entries get a reason and an empty line. Keys and
  // types are matched in any case, blanks around them are dropped, and the first of two Address
  // keys counts.
  struct row {
    const char* text;
    const char* why;  // "" when the entry can be called
    const char* line;
  } rows[] = {
      {"[A]\nAddress=bbs.example.org\nConnectionType=Telnet\n", "", "tcp:bbs.example.org:23"},
      {"[A]\nConnectionType=Telnet\n", "it has no Address", ""},
      {"[A]\nAddress=bbs.example.org\nConnectionType=Telnet\nPort=99999\n", "not a port number", ""},
      {"[A]\nAddress=bbs.example.org\nConnectionType=Telnet\nPort=-1\n", "not a port number", ""},
      {"[A]\nAddress=bbs.example.org\nConnectionType=Gopher\n", "\"Gopher\" is not one QBX-TERM knows", ""},
      {"[A]\nAddress=bbs.example.org\nConnectionType=Raw\n", "it names no port", ""},
      {"[A]\nAddress=bbs.example.org\n", "an SSH call needs a UserName", ""},  // SSH is SyncTERM's default
      {"[A]\nAddress=bbs.example.org\nUserName=a b\n", "", "ssh:a b@bbs.example.org:22"},
      {"[A]\nAddress=tty:/dev/ttyS0\nConnectionType=Telnet\n", "is not one", ""},
      {"[A]\nAddress=evil.org:22\nConnectionType=Telnet\n", "is not one", ""},
      {"[A]\nAddress=evil.org/x\nConnectionType=Telnet\n", "is not one", ""},
      {"[A]\nAddress=me@evil.org\nConnectionType=Telnet\n", "is not one", ""},  // found by the fuzz target
      {"[A]\nAddress=me@evil.org\nConnectionType=SSH\nUserName=x\n", "is not one", ""},
      {"[A]\nAddress=bbs.example.org\nUserName=\x1b[2J\n", "is not one", ""},
      {"[A]\nAddress=bbs.example.org\nConnectionType=RLogin\nUserName=x\x01y\n", "is not one", ""},
      {"[A]\nAddress=/etc/passwd\nConnectionType=Serial\n", "must be a device in /dev", ""},
      {"[A]\nAddress=/dev/../etc/passwd\nConnectionType=Serial\n", "must be a device in /dev", ""},
      {"[A]\nAddress=/dev/tty S0\nConnectionType=Serial\n", "blanks or control characters", ""},
      {"[A]\nADDRESS = bbs.example.org \nconnectiontype=TELNET\n", "", "tcp:bbs.example.org:23"},
      {"[A]\nAddress=a.example.org\nAddress=b.example.org\nConnectionType=Telnet\n", "", "tcp:a.example.org:23"},
      {"[A]\n\tAddress=bbs.example.org\r\n\tConnectionType=Telnet\r\n\tUTF8=yes\r\n", "", "tcp:bbs.example.org:23"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<bbsentryrec> list = BbsListParse(r.text);
    // A refused entry still stays in the list, so that its reason can be shown.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].why.find(r.why), std::string::npos) << list[0].why;
    // find() of an empty reason succeeds on any text, so this line is what catches a callable
    // entry that was refused after all.
    EXPECT_EQ(list[0].why.empty(), std::string(r.why).empty()) << list[0].why;
    EXPECT_EQ(list[0].line, r.line);
  }
}

TEST(BbsList, NamesAreShownWithoutControlsAndTheListsSizeIsCapped) {
  std::vector<bbsentryrec> list = BbsListParse("[Evil\x1b[2J\x07Name]\nAddress=x.org\n[]\nAddress=y.org\n[" +
                                               std::string(300, 'N') + "]\nAddress=z.org\n");
  ASSERT_EQ(list.size(), 2u) << "an empty name is no entry";
  // Each control byte, here ESC and BEL, becomes one question mark. The printable rest of the
  // sequence stays, harmless without its ESC.
  EXPECT_EQ(list[0].name, "Evil?[2J?Name");
  EXPECT_EQ(list[1].name, std::string(BBSLIST_NAMEMAX, 'N'));

  std::string many;
  // The numbered names are all different, so the rule about repeated names drops none of them and
  // only the cap can shorten the list.
  for (size_t i = 0; i < BBSLIST_MAXENTRIES + 50; i++) many += "[B" + std::to_string(i) + "]\nAddress=x.org\n";
  EXPECT_EQ(BbsListParse(many).size(), BBSLIST_MAXENTRIES);
  std::string longvalue = "[A]\nAddress=" + std::string(5000, 'a') + "\n";
  list = BbsListParse(longvalue);
  ASSERT_EQ(list.size(), 1u);
  // A value that is too long is cut to the limit, and its entry is kept.
  EXPECT_EQ(list[0].address.size(), BBSLIST_VALUEMAX);
  {
    const char odd[] = "\0\0[\n=\n]]]=[\n";
    // The length is passed explicitly because the text starts with two NULs; built from the bare
    // pointer the string would be empty and the parser would see none of this.
    EXPECT_TRUE(BbsListParse(std::string(odd, sizeof odd - 1)).empty());
  }
}

TEST(BbsList, ANameIsFoundWhateverItsCaseAndAMissingOneGetsTheClosest) {
  const std::vector<bbsentryrec> list = BbsListParse(Fixture());
  // An ASSERT, since the next line follows the pointer. BbsListFind gives null for a name that
  // isn't there.
  ASSERT_NE(BbsListFind(list, "mouse hole ssh"), nullptr);
  EXPECT_EQ(BbsListFind(list, "mouse hole ssh")->name, "Mouse Hole SSH");
  // The whole name has to match; a part of one is a matter for BbsListClosest.
  EXPECT_EQ(BbsListFind(list, "Mouse Hole"), nullptr);
  struct row {
    const char* asked;
    std::vector<std::string> closest;
  } rows[] = {
      {"Mouse Hole", {"Mouse Hole SSH", "Modem Board", "Raw Board"}},   // contained first
      {"Chese Celar", {"Cheese Cellar", "Serial Line", "Secure Telnet"}},
      {"door", {"Door Server", "Raw Board", "Modem Board"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.asked);
    std::vector<std::string> got = BbsListClosest(list, r.asked);
    ASSERT_EQ(got.size(), 3u);
    // Three suggestions come back, and the one compared is the first, the best match: Mouse Hole
    // is contained in Mouse Hole SSH, and Chese Celar is a misspelt Cheese Cellar.
    EXPECT_EQ(got[0], r.closest[0]);
  }
  EXPECT_TRUE(BbsListClosest({}, "Any").empty());
}

TEST(BbsList, TheFileIsReadWholeAndAMissingOrHugeOneSaysSo) {
  qbxtest::ScratchDir dir;
  std::vector<bbsentryrec> list;
  // The scratch directory is still empty here, so this first read meets a missing file.
  EXPECT_NE(BbsListRead(BBSLIST_FILE, list).find("cannot read the BBS list syncterm.lst"), std::string::npos);
  // The unnamed stream is closed at the end of the statement, so the text is on disk before
  // BbsListRead opens the file.
  std::ofstream(BBSLIST_FILE, std::ios::binary) << Fixture();
  EXPECT_EQ(BbsListRead(BBSLIST_FILE, list), "");
  EXPECT_EQ(list.size(), 10u);
  // One byte over the limit, made of semicolons, so the size alone is the reason for the refusal.
  std::ofstream(BBSLIST_FILE, std::ios::binary) << std::string(BBSLIST_MAXBYTES + 1, ';');
  EXPECT_NE(BbsListRead(BBSLIST_FILE, list).find("longer than 1 MiB"), std::string::npos);
  // The ten entries of the read before are gone: a failed read empties the caller's list instead
  // of leaving the old one in it.
  EXPECT_TRUE(list.empty());
}

}  // namespace

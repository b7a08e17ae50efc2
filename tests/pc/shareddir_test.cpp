// A game directory that nodes running as different users share: what one
// user may put there (a link, a FIFO, a file with execute bits) never makes
// another user's node read, replace, create or remove a file elsewhere, nor
// hold it in an open.  The tests run the other users' side in processes of
// users of their own making (root is needed to make them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/host/hostfs.h"
#include "pc/host/hostlock.h"
#include "pc/system.h"
#include "support/halting.h"

namespace fs = std::filesystem;
using qbxtest::ExitCodeOf;
using qbxtest::ScratchDir;

namespace {

constexpr uid_t USER_A = 4243;     // the node whose files must stay safe
constexpr uid_t USER_B = 4242;     // another user who may write the game directory
constexpr uid_t SYSOP = 4244;      // the owner of the game directory
constexpr int NOT_HALTED = 200;    // the call returned without a run-time error

std::string Read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Runs fn as user `uid` in a process of its own (with a console log of its
// own in console.log) and returns the exit code of its run-time error, or
// NOT_HALTED.
int AsUser(uid_t uid, const std::function<void()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);  // a node held in an open fails the test instead of hanging it
    pc::SystemReset();
    pc::CrtReset();
    pc::dos.lockfd = -1;
    pc::dos.lockdepth = 0;
    pc::dos.lockpath.clear();
    int log = open("console.log", O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0666);
    pc::crt.logfd = log;
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(99);
    const int code = ExitCodeOf(fn);
    _exit(code < 0 ? NOT_HALTED : code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

// A link made by `owner` (root can give a link any owner).
void LinkOf(uid_t owner, const std::string& target, const std::string& link) {
  fs::create_symlink(target, link);
  ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
}

// The game directory, owned by the sysop and writable by everyone, and A's
// home directory beside it with a file of A's in it.
class SharedDir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making other users' files needs root";
    fs::create_directory("game");
    ASSERT_EQ(chown("game", SYSOP, SYSOP), 0);
    ASSERT_EQ(chmod("game", 0777), 0);
    fs::create_directory("homeA");
    ASSERT_EQ(chown("homeA", USER_A, USER_A), 0);
    Write("homeA/secret", "A's own words");
    ASSERT_EQ(chown("homeA/secret", USER_A, USER_A), 0);
    ASSERT_EQ(chmod("homeA/secret", 0600), 0);
    ASSERT_EQ(chmod(".", 0755), 0);
    Write("console.log", "");
    ASSERT_EQ(chmod("console.log", 0666), 0);
    secret_ = (fs::current_path() / "homeA" / "secret").string();
  }
  bool SecretIntact() const { return Read(secret_) == "A's own words"; }
  ScratchDir d_;
  std::string secret_;
};

TEST(LinkRule, ALinkIsFollowedOnlyWhenItsOwnerIsTheUserRootOrTheDirectorysOwner) {
  struct row {
    unsigned link, dir, self;
    bool followed;
  } rows[] = {
      {1000, 2000, 1000, true},   // the program's own link
      {0, 2000, 1000, true},      // root's
      {2000, 2000, 1000, true},   // the directory's owner's (the sysop's node links)
      {3000, 2000, 1000, false},  // another user who may write the directory
      {3000, 0, 1000, false},
      {3000, 3000, 0, true},      // root following a link in that user's own directory
      {3000, 2000, 0, false},     // root is not fooled either
  };
  for (const row& r : rows)
    EXPECT_EQ(pc::host::LinkTrusted(r.link, r.dir, r.self), r.followed) << r.link << " " << r.dir << " " << r.self;
}

// Another user's link to A's file, as a game file: A's node neither reads it,
// nor replaces it with game bytes, nor creates what a dangling one names.
TEST_F(SharedDir, AnotherUsersLinkIsNeitherReadNorWrittenThrough) {
  LinkOf(USER_B, secret_, "game/QBXUSERS.DAT");
  LinkOf(USER_B, (fs::current_path() / "homeA" / "new.dat").string(), "game/QBXMAZE.DAT");
  struct row {
    const char* what;
    std::function<void()> call;
  } rows[] = {
      {"read", [] { uint8_t b[4]; pc::DosReadRecord("game/QBXUSERS.DAT", b, 4); }},
      {"replace", [] { pc::DosWriteRecord("game/QBXUSERS.DAT", Bytes("game"), 4); }},
      {"dangling", [] { pc::DosWriteRecord("game/QBXMAZE.DAT", Bytes("game"), 4); }},
      {"set", [] {
         pc::DosWriteRecords({{"game/QBXMAZE.DAT", Bytes("maze"), 4}, {"game/QBXUSERS.DAT", Bytes("user"), 4}},
                             "QBX93.JNL");
       }},
  };
  for (const row& r : rows) {
    EXPECT_EQ(AsUser(USER_A, r.call), 5) << r.what;
    EXPECT_TRUE(SecretIntact()) << r.what;
    EXPECT_FALSE(fs::exists("homeA/new.dat")) << r.what;
  }
  const std::string log = Read("console.log");
  EXPECT_NE(log.find("is a symbolic link of user 4242 in a directory of user 4244; a link is followed only when it "
                     "belongs to this program's user (4243), root or the directory's owner"),
            std::string::npos)
      << log;
  EXPECT_EQ(fs::read_symlink("game/QBXUSERS.DAT"), secret_) << "the link itself is left as it was";
}

// The node directory of docs/nodes.md: links made by the sysop (the game directory's
// owner) lead every node to the shared files.
TEST_F(SharedDir, TheSysopsLinksInANodeDirectoryAreFollowed) {
  fs::create_directory("shared");
  ASSERT_EQ(chmod("shared", 0777), 0);
  Write("shared/QBXUSERS.DAT", "old!");
  ASSERT_EQ(chmod("shared/QBXUSERS.DAT", 0666), 0);
  LinkOf(SYSOP, "../shared/QBXUSERS.DAT", "game/QBXUSERS.DAT");
  EXPECT_EQ(AsUser(USER_A, [] {
              uint8_t b[4];
              pc::DosReadRecord("game/QBXUSERS.DAT", b, 4);
              if (std::string(b, b + 4) != "old!") pc::Halt(1);
              pc::DosWriteRecord("game/QBXUSERS.DAT", Bytes("new!"), 4);
            }),
            NOT_HALTED);
  EXPECT_EQ(Read("shared/QBXUSERS.DAT"), "new!");
  EXPECT_TRUE(fs::is_symlink("game/QBXUSERS.DAT"));
}

// The journal is never used through a link, not even one of A's own: the
// save of a set neither writes it through the link nor, when it finds one,
// reads the target and removes it.
TEST_F(SharedDir, AJournalThatIsALinkIsRefusedAndItsTargetKept) {
  for (uid_t owner : {USER_B, USER_A}) {
    LinkOf(owner, secret_, "game/QBX93.JNL");
    EXPECT_EQ(AsUser(USER_A, [] { pc::DosFinishRecords({{"game/QBXMAZE.DAT"}, {"game/QBXUSERS.DAT"}}, "QBX93.JNL"); }),
              5)
        << owner;
    EXPECT_TRUE(SecretIntact()) << owner;
    EXPECT_EQ(AsUser(USER_A, [] {
                pc::DosWriteRecords({{"game/QBXMAZE.DAT", Bytes("maze"), 4}, {"game/QBXUSERS.DAT", Bytes("user"), 4}},
                                    "QBX93.JNL");
              }),
              5)
        << owner;
    EXPECT_TRUE(SecretIntact()) << owner;
    EXPECT_FALSE(fs::exists("game/QBXMAZE.DAT")) << "nothing of the set is put in place";
    fs::remove("game/QBX93.JNL");
  }
  const std::string log = Read("console.log");
  EXPECT_NE(log.find("QBX93.JNL is a symbolic link, and this file is never used through one: remove the link"),
            std::string::npos)
      << log;
}

// Map files and the lock file are the node's own: never through a link,
// whoever made it.
TEST_F(SharedDir, MapsAndTheLockFileAreNeverTakenThroughALink) {
  LinkOf(USER_A, secret_, "game/ANNXLEE.MAP");
  EXPECT_EQ(AsUser(USER_A, [] { pc::DosWriteRecord("game/ANNXLEE.MAP", Bytes("map!"), 4, pc::doslink::never); }), 5);
  EXPECT_EQ(AsUser(USER_A, [] { uint8_t b[4]; pc::DosReadRecord("game/ANNXLEE.MAP", b, 4, pc::doslink::never); }),
            5);
  EXPECT_TRUE(SecretIntact());
  LinkOf(USER_B, secret_, "game/QBX93.LCK");
  EXPECT_EQ(AsUser(USER_A, [] { pc::DosLock("game/QBXMAZE.DAT", "QBX93.LCK", {"game/QBXMAZE.DAT"}); }), 5);
  EXPECT_TRUE(SecretIntact());
}

// Anything but a regular file is refused at once with a message that says
// what it is, instead of opened: a FIFO would hold the node in its open
// (inside the lock, so every other node would wait for it too).
TEST_F(SharedDir, AFifoOrADirectoryIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo("game/QBXUSERS.DAT", 0666), 0);
  ASSERT_EQ(mkfifo("game/QBX93.LCK", 0666), 0);
  fs::create_directory("game/QBXMAZE.DAT");
  struct row {
    const char* what;
    std::function<void()> call;
    const char* says;
  } rows[] = {
      {"read", [] { uint8_t b[4]; pc::DosReadRecord("game/QBXUSERS.DAT", b, 4); }, "QBXUSERS.DAT is a FIFO"},
      {"text", [] { std::string t; if (pc::DosReadFile("game/QBXUSERS.DAT", t) != 0) pc::Halt(5); }, ""},
      {"replace", [] { pc::DosWriteRecord("game/QBXUSERS.DAT", Bytes("user"), 4); }, ""},
      {"lock", [] { pc::DosLock("game/QBXUSERS.DAT", "QBX93.LCK", {"game/QBXUSERS.DAT"}); }, "QBX93.LCK is a FIFO"},
      {"directory", [] { uint8_t b[4]; pc::DosReadRecord("game/QBXMAZE.DAT", b, 4); },
       "QBXMAZE.DAT is a directory, not a regular file: remove it"},
  };
  for (const row& r : rows) EXPECT_EQ(AsUser(USER_A, r.call), 5) << r.what;
  const std::string log = Read("console.log");
  for (const row& r : rows) EXPECT_NE(log.find(r.says), std::string::npos) << r.what << "\n" << log;
  struct stat st{};
  ASSERT_EQ(lstat("game/QBXUSERS.DAT", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "refused, not replaced";
}

// A mode taken over from the old file keeps its read and write bits only:
// another user's set-uid, executable file becomes a plain data file of A's.
TEST_F(SharedDir, ACopiedModeKeepsOnlyReadAndWriteBits) {
  Write("game/QBXUSERS.DAT", "old!");
  ASSERT_EQ(chown("game/QBXUSERS.DAT", USER_B, USER_B), 0);
  ASSERT_EQ(chmod("game/QBXUSERS.DAT", 04777), 0);
  EXPECT_EQ(AsUser(USER_A, [] { pc::DosWriteRecord("game/QBXUSERS.DAT", Bytes("new!"), 4); }), NOT_HALTED);
  struct stat st{};
  ASSERT_EQ(stat("game/QBXUSERS.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_uid, USER_A);
  EXPECT_EQ(Read("game/QBXUSERS.DAT"), "new!");
}

}  // namespace

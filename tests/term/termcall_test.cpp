// Calling a BBS from the terminal, in-process: the questions of an SSH login
// on the status line, and the hot keys (the terminal's one dispatch) in every
// wait of a call, against the tests' own SSH server.
#include "term/termcall.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "pc/callwait.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/host/line.h"
#include "pc/host/remote/remote.h"
#include "pc/idle.h"
#include "pc/keyscript.h"
#include "support/halting.h"
#include "support/serialline.h"
#include "pc/signals.h"
#include "term/session.h"
#include "term/sshserver.h"
#include "term/termmode.h"

namespace {

struct TermCall : ::testing::Test {
  void SetUp() override {
    qbxtest::SerialReset();
    pc::CrtReset();
    pc::KeyScriptReset();
    pc::host::remoteline = pc::host::remotelinerec{};
    pc::callwait = pc::callwaitrec{};
    termcall = termcallrec{};
    TermLineSetup();
    TermModeReset();  // the hot keys
    pc::crt.logfd = open("console.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    cfg.hostkey = sshtest::NewHostKey();
  }
  void TearDown() override {
    pc::KeyScriptReset();
    qbxtest::SerialReset();
    if (pc::crt.logfd >= 0) close(pc::crt.logfd);
    pc::crt.logfd = -1;
    pc::CrtReset();
    pc::ClockSetReal();
    if (bbs >= 0) close(bbs);
    server.reset();
    termcall = termcallrec{};
    pc::host::remoteline = pc::host::remotelinerec{};
    pc::callwait = pc::callwaitrec{};
  }
  void Start() {
    server = std::make_unique<sshtest::sshserver>(cfg);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    server->Serve(sv[1]);
    bbs = sv[0];
  }
  std::string Line() const { return "ssh:JOHN SMITH@127.0.0.1:" + std::to_string(server->port()); }
  std::string Log() const {
    std::ifstream f("console.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  qbxtest::ScratchDir dir;
  sshtest::serverconfig cfg;
  std::unique_ptr<sshtest::sshserver> server;
  int bbs = -1;
};

// The lines that call out are made once the console is up (TermCallOpen):
// tcp: and every kind of line the terminal adds, whatever its name.
TEST_F(TermCall, TcpAndTheTerminalsOwnKindsOfLineAreCalledOnceTheConsoleIsUp) {
  pc::host::LineAddKind({"ws://", "ws://HOST:PORT/", nullptr});
  const struct {
    const char* line;
    bool deferred;
  } cases[] = {
      {"tcp:bbs.example.org:23", true}, {"ssh:JOHN@bbs.example.org", true}, {"rlogin:JOHN@10.0.0.5", true},
      {"ws://127.0.0.1:1123/", true},   {"fd:3", false},                    {"stdio", false},
      {"listen:2323", false},           {"tty:/dev/ttyS0", false},          {"wss://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TermCallDeferred(c.line), c.deferred) << c.line;
  pc::host::lineoptions.kinds.pop_back();
}

TEST_F(TermCall, TheQuestionsAreAskedOnTheStatusLineAndThePasswordShowsAsStars) {
  Start();
  ASSERT_EQ(pc::KeyScriptLoad("xychedx<BS>dar<Enter>", "keys"), "");  // one key answers; others are passed over
  EXPECT_EQ(TermCallOpen(Line(), false), "");
  EXPECT_TRUE(pc::host::LineCarrier());
  const std::string log = Log();
  EXPECT_NE(log.find("is not known yet: ssh-ed25519 SHA256:"), std::string::npos) << log;
  EXPECT_NE(log.find("Trust this host key and remember it? (y/n)"), std::string::npos) << log;
  EXPECT_NE(log.find("Password for JOHN SMITH@127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(log.find("ched"), std::string::npos) << "the password is never logged";
  std::lock_guard<std::mutex> g(server->lock);
  EXPECT_EQ(server->badpasswords, 0) << "the backspace took the x out";
}

TEST_F(TermCall, TheTypedPasswordIsShownAsStarsWhileItIsTyped) {
  // The status line as each wait of the prompt sees it.
  std::string row;
  const int watch = pc::IdleAddPoller([&row] {
    row = pc::CrtRowText(TERM_STATUSROW);
    return false;
  });
  ASSERT_EQ(pc::KeyScriptLoad("abc<wait 10><Enter>", "keys"), "");
  std::string answer;
  EXPECT_TRUE(TermAsk("Password: ", true, answer));
  pc::IdleRemovePoller(watch);
  EXPECT_EQ(answer, "abc");
  EXPECT_EQ(row, " Password: ***_");
  EXPECT_EQ(pc::CrtRowText(TERM_STATUSROW).find("Password"), std::string::npos) << "the status line is given back";
  // A cancelled prompt gives nothing back.
  ASSERT_EQ(pc::KeyScriptLoad("xy<Esc>", "keys"), "");
  EXPECT_FALSE(TermAsk("Password: ", true, answer));
  EXPECT_EQ(answer, "");
}

// The terminal's window closed while the host key's question waits for an
// answer: SIGHUP ends the terminal at once, the call given up.
TEST_F(TermCall, SighupAtTheHostKeyQuestionEndsTheTerminal) {
  Start();
  pc::StopClear();
  pc::StopSignalsInstall();
  pc::StopSetHandler(TermStop);
  static bool raised, escaped;
  raised = escaped = false;
  // A failure guard, no timing: should the signal not end the question, Esc
  // answers it half a minute after it, so the test fails on its checks below.
  static std::chrono::steady_clock::time_point giveup;
  giveup = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const int watch = pc::IdleAddPoller([] {
    if (!raised && pc::CrtRowText(TERM_STATUSROW).find("Trust this host key") != std::string::npos) {
      raised = true;
      giveup = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      raise(SIGHUP);
    }
    if (!escaped && pc::crt.keys.empty() && std::chrono::steady_clock::now() > giveup) {
      escaped = true;
      pc::CrtPushKey(27, 0);
      return true;
    }
    return false;
  });
  pc::callwait.stepms = 5000;  // should the signal not end it, the call still ends soon
  std::string err = "(not returned)";
  const int code = qbxtest::ExitCodeOf([&err, this] { err = TermCallOpen(Line(), false); });
  pc::IdleRemovePoller(watch);
  pc::StopSignalsRemove();
  pc::StopSetHandler(nullptr);
  pc::StopClear();
  EXPECT_TRUE(raised);
  EXPECT_FALSE(escaped) << "the question went on waiting after the signal";
  EXPECT_EQ(code, 0) << "ended by the signal, not returned: " << err;
  EXPECT_NE(Log().find(TERMINATE_TEXT), std::string::npos) << Log();
  EXPECT_FALSE(pc::host::LinePresent());
  EXPECT_FALSE(std::filesystem::exists("known_hosts"));
}

// Every wait of a call runs the hot keys: Alt-H gives the call up, Alt-X
// leaves, also in the middle of a question.
TEST_F(TermCall, AltHOrAltXEndTheCallInAnyOfItsWaits) {
  struct row {
    bool silent;       // the server never answers: the key exchange waits
    const char* keys;  // typed while the call waits
    const char* err;
    bool leave;
  } rows[] = {
      {true, "<Alt-H>", "the call was given up", false},
      {true, "<Alt-X>", "the call was given up", true},
      {false, "<until is not known yet><Alt-X>", "was not trusted", true},  // at the host key's question
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    cfg.silent = r.silent;
    termmode.leave = false;
    Start();
    ASSERT_EQ(pc::KeyScriptLoad(r.keys, "keys"), "");
    const std::string err = TermCallOpen(Line(), false);
    EXPECT_NE(err.find(r.err), std::string::npos) << err;
    EXPECT_EQ(termmode.leave, r.leave);
    EXPECT_FALSE(pc::host::LinePresent());
    EXPECT_NE(Log().find("The call failed: "), std::string::npos);
    close(bbs);
    bbs = -1;
    server.reset();
  }
}

}  // namespace

// The name a caller of qbx93 --try types: what is kept, what is echoed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "pc/host/tryhost.h"

namespace {

TEST(TryName, KeepsPrintableTextAndEchoesWhatItKeeps) {
  const struct {
    std::string typed;
    std::string name, echo;
    bool done;
  } cases[] = {
      {"Ann Lee\r", "Ann Lee", "Ann Lee\r\n", true},
      {"Ann\n", "Ann", "Ann\r\n", true},  // a client that ends the line with LF alone
      {"  Ann Lee  \r", "Ann Lee", "  Ann Lee  \r\n", true},
      {"J\x01o\x07hn\r", "John", "John\r\n", true},               // control bytes
      {"Jo\x1b[Ahn\x1b[1;5C\r", "John", "John\r\n", true},        // arrows, also with a modifier
      {"Jo\x1bOAhn\r", "John", "John\r\n", true},                 // a keypad arrow
      {"Jo\x1bxhn\r", "John", "John\r\n", true},                  // ESC and one byte: the byte goes too
      {"Jox\x08hn\r", "John", "Jox\b \bhn\r\n", true},            // BS
      {"Jox\x7fhn\r", "John", "Jox\b \bhn\r\n", true},            // DEL
      {"\x7f\x08" "Ann\r", "Ann", "Ann\r\n", true},               // nothing to take back
      {"J\xe9r\xf4me\r", "Jrme", "Jrme\r\n", true},               // bytes above 7Eh
      {"Ann", "Ann", "Ann", false},                               // no line end yet
      {"Ann\rLee", "Ann", "Ann\r\n", true},                       // nothing after the line end
      {std::string(40, 'x') + "\r", std::string(30, 'x'), std::string(30, 'x') + "\r\n", true},
      {"\r", "", "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    pc::host::nameentry e;
    std::string echo;
    for (char ch : c.typed) echo += pc::host::NameByte(e, static_cast<uint8_t>(ch), 30);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(e.done, c.done);
  }
}

// A caller who types and never reads what is echoed cannot hold the node:
// the question gives up when its time is over, also while it waits to send.
TEST(TryName, ACallerWhoNeverReadsIsLetGoWhenTheQuestionsTimeIsOver) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[1]);
    pc::host::tryhostrec t;
    t.nameseconds = 1;
    _exit(pc::host::AskTryName(t, sv[0]).empty() ? 0 : 1);
  }
  close(sv[0]);
  // A key and its Backspace, again and again: each is echoed, none is read.
  std::string keys;
  for (int i = 0; i < 20000; i++) keys += "a\x7f";
  const ssize_t sent = send(sv[1], keys.data(), keys.size(), MSG_DONTWAIT);
  EXPECT_GT(sent, 0);
  int status = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the question still waits to send its echo 15 s after its 1 s were over";
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no name from a caller who gave none";
  }
  close(sv[1]);
}

}  // namespace

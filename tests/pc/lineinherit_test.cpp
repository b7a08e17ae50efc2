// A caller's line handed over as a drop file's descriptor number: taken only
// when the descriptor was open at start and of the kind the file claims.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <string>
#include <vector>

#include "pc/host/console.h"
#include "pc/host/line.h"
#include "pc/uart.h"

namespace {

using pc::host::inheritedkind;

struct LineInherit : ::testing::Test {
  int early[2] = {-1, -1}, late[2] = {-1, -1}, pipefd[2] = {-1, -1};
  int ptym = -1, ptys = -1, gone = -1;
  int listening = -1, datagram = -1, unconnected = -1;
  void SetUp() override {
    // Open "when the program started": before the descriptors are noted.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, early), 0);
    ASSERT_EQ(pipe(pipefd), 0);
    ASSERT_EQ(openpty(&ptym, &ptys, nullptr, nullptr, nullptr), 0);
    gone = dup(pipefd[0]);
    // Sockets that are open at start but are no caller's connection.
    listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;  // an abstract name: nothing left behind in the file system
    std::string name = "qbx-inherit-test-" + std::to_string(getpid());
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&addr),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    datagram = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(datagram, 0);
    unconnected = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(unconnected, 0);
    pc::host::NoteInheritedFds();
    // Opened by the program itself afterwards (as its console log would be).
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, late), 0);
    close(gone);  // open at start, closed since
  }
  void TearDown() override {
    pc::SerialLineStop();
    pc::host::console.ttyfd = -1;
    for (int fd : {early[0], early[1], late[0], late[1], pipefd[0], pipefd[1], ptym, ptys, listening, datagram,
                   unconnected})
      if (fd >= 0) close(fd);
  }
  // Bytes the line received, waiting (bounded) for n of them.
  std::vector<uint8_t> Received(size_t n) {
    std::vector<uint8_t> got;
    for (int i = 0; i < 200 && got.size() < n; i++) {
      pollfd p{early[0], POLLIN, 0};
      poll(&p, 1, 10);
      pc::host::LinePoll();
      while (pc::host::LineAvail() > 0) got.push_back(pc::host::LineTake());
    }
    return got;
  }
  std::vector<uint8_t> PeerGets() {
    std::vector<uint8_t> got;
    uint8_t buf[256];
    for (int i = 0; i < 50; i++) {
      pc::host::LinePoll();
      pollfd p{early[1], POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) {
        if (!got.empty()) break;
        continue;
      }
      ssize_t r = recv(early[1], buf, sizeof buf, 0);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
};

TEST_F(LineInherit, OnlyADescriptorOpenAtStartAndOfTheRightKind) {
  struct {
    long fd;
    inheritedkind kind;
    const char* why;  // empty: accepted
  } cases[] = {
      {early[0], inheritedkind::socket, ""},
      {ptys, inheritedkind::terminal, ""},
      {late[0], inheritedkind::socket, "no such descriptor was open when the door started"},
      {-1, inheritedkind::socket, "that is no descriptor number"},
      {1L << 40, inheritedkind::socket, "that is no descriptor number"},
      {pipefd[0], inheritedkind::socket, "that descriptor is not a socket"},
      {early[0], inheritedkind::terminal, "that descriptor is not a terminal"},
      {ptys, inheritedkind::socket, "that descriptor is not a socket"},
      {gone, inheritedkind::socket, "that descriptor is no longer open"},
      {listening, inheritedkind::socket, "that descriptor is a socket listening for callers, not a caller's connection"},
      {datagram, inheritedkind::socket, "that descriptor is not a stream socket"},
      {unconnected, inheritedkind::socket, "that socket is not connected to a caller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fd);
    EXPECT_EQ(pc::host::InheritedLineCheck(c.fd, c.kind), c.why);
  }
  // The closed number used again by the program for a socket of its own.
  int reused[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, reused), 0);
  ASSERT_EQ(reused[0], gone);
  EXPECT_EQ(pc::host::InheritedLineCheck(reused[0], inheritedkind::socket),
            "no such descriptor was open when the door started");
  close(reused[0]);
  close(reused[1]);
  EXPECT_NE(pc::SerialLineInherit(late[0], true), "");
  EXPECT_FALSE(pc::SerialLinePresent());
}

// A BBS with many nodes may hand the socket over on a high number: what was
// open at start counts whatever its number, up to the limit the process has.
TEST(LineInheritHigh, ASocketOnAHighNumberOpenAtStartIsTaken) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  const rlimit old = lim;
  if (lim.rlim_cur < 6000) {
    lim.rlim_cur = 6000;
    if (lim.rlim_max < lim.rlim_cur) lim.rlim_max = lim.rlim_cur;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) GTEST_SKIP() << "the process may not open descriptor 5000";
  }
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(dup2(sv[0], 5000), 5000);
  pc::host::NoteInheritedFds();
  EXPECT_EQ(pc::host::InheritedLineCheck(5000, inheritedkind::socket), "");
  EXPECT_EQ(pc::host::InheritedLineCheck(sv[0], inheritedkind::socket), "");
  EXPECT_EQ(pc::host::InheritedLineCheck(5001, inheritedkind::socket),
            "no such descriptor was open when the door started");
  for (int fd : {5000, sv[0], sv[1]}) close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(LineInherit, NotTheTerminalTheConsoleUses) {
  // The tty console on the same terminal (its own descriptor, as /dev/tty gives it).
  int own = open(ttyname(ptys), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  pc::host::console.ttyfd = own;
  EXPECT_EQ(pc::host::InheritedLineCheck(ptys, inheritedkind::terminal),
            "that terminal is the console's own (start the door with --console=none)");
  EXPECT_NE(pc::SerialLineInherit(ptys, false), "");
  EXPECT_FALSE(pc::SerialLinePresent());
  // Another terminal for the console: the caller's is taken.
  int om = -1, os = -1;
  ASSERT_EQ(openpty(&om, &os, nullptr, nullptr, nullptr), 0);
  pc::host::console.ttyfd = os;
  EXPECT_EQ(pc::host::InheritedLineCheck(ptys, inheritedkind::terminal), "");
  pc::host::console.ttyfd = -1;
  for (int fd : {own, om, os}) close(fd);
}

TEST_F(LineInherit, TelnetOnAnInheritedSocketTakesBinaryAsAgreed) {
  ASSERT_EQ(pc::SerialLineInherit(early[0], true), "");
  ASSERT_TRUE(pc::SerialLinePresent());
  // The door still offers binary; the client, in binary already, does not answer.
  std::vector<uint8_t> offers = PeerGets();
  const std::vector<uint8_t> willbin = {255, 251, 0}, dobin = {255, 253, 0};
  EXPECT_NE(std::search(offers.begin(), offers.end(), willbin.begin(), willbin.end()), offers.end());
  EXPECT_NE(std::search(offers.begin(), offers.end(), dobin.begin(), dobin.end()), offers.end());
  // A cheese entry with y = 13 and nothing present is CR NUL: both are data.
  const std::vector<uint8_t> block = {5, 13, 0, 13, 0, 255, 255, 7};
  ASSERT_EQ(send(early[1], block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
  EXPECT_EQ(Received(7), (std::vector<uint8_t>{5, 13, 0, 13, 0, 255, 7}));
}

TEST_F(LineInherit, TelnetOnAGivenLineStillWaitsForTheClientsBinary) {
  // --line=fd:N --telnet: the client has agreed to nothing, so its CR NUL is a line end.
  ASSERT_EQ(pc::SerialLineStart("fd:" + std::to_string(early[0]), true), "");
  PeerGets();
  const std::vector<uint8_t> block = {5, 13, 0, 7};
  ASSERT_EQ(send(early[1], block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
  EXPECT_EQ(Received(3), (std::vector<uint8_t>{5, 13, 7}));
}

}  // namespace

namespace {

TEST_F(LineInherit, SerialCallOnAnInheritedTerminal) {
  ASSERT_EQ(pc::SerialLineInherit(ptys, false), "");
  ASSERT_TRUE(pc::SerialLinePresent());
  // No telnet on a serial line: the caller's bytes arrive as they are, CR NUL included.
  const std::string typed("x\r\0y", 4);
  ASSERT_EQ(write(ptym, typed.data(), 4), 4);
  std::vector<uint8_t> got;
  for (int i = 0; i < 200 && got.size() < 4; i++) {
    pollfd p{ptys, POLLIN, 0};
    poll(&p, 1, 10);
    pc::host::LinePoll();
    while (pc::host::LineAvail() > 0) got.push_back(pc::host::LineTake());
  }
  EXPECT_EQ(got, (std::vector<uint8_t>{'x', '\r', 0, 'y'}));
  pc::SerialLineStop();
  EXPECT_GE(fcntl(ptys, F_GETFD), 0) << "giving the line back leaves the BBS's descriptor open";
}

}  // namespace

// Carrier and traffic on every kind of line endpoint, through both drivers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>

#include <thread>

#include "pc/host/hostclock.h"
#include "pc/host/line.h"
#include "support/serialline.h"

using qbxtest::PortReceiveN;
using qbxtest::PumpUntil;

namespace {

// Binding to port 0 lets the system choose the number. Closing the socket gives the port up again,
// so the number is free only until another program takes it and should be used at once.
int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// One line of a given kind: the door's side opened with SerialLineStart, the
// far end in peer (for stdio the far ends of two pipes).
struct kindline {
  // On sockets and the pseudo-terminal both members hold the same descriptor; the stdio kind alone
  // has two.
  int peerin = -1, peerout = -1;  // peer reads the door's output / writes the door's input
  int savedstdin = -1, savedstdout = -1;
  int doorfd = -1;  // fd:N lines: the descriptor the door was given
  std::string err;

  // A descriptor shared by both members is closed once. Setting both to -1 lets the destructor
  // call this again after a test has already hung up.
  void CloseFarEnd() {
    if (peerin >= 0) close(peerin);
    if (peerout >= 0 && peerout != peerin) close(peerout);
    peerin = peerout = -1;
  }
  // Gives fd 0 and 1 back (stdio lines).
  void RestoreStdio() {
    if (savedstdin >= 0) {
      dup2(savedstdin, 0);
      close(savedstdin);
      savedstdin = -1;
    }
    if (savedstdout >= 0) {
      dup2(savedstdout, 1);
      close(savedstdout);
      savedstdout = -1;
    }
  }
  // The line is reset before the descriptors under it are closed, and fd 0 and 1 are given back
  // even when a test leaves early.
  ~kindline() {
    qbxtest::SerialReset();
    RestoreStdio();
    CloseFarEnd();
    if (doorfd >= 0) close(doorfd);
  }
};

void OpenKind(const std::string& kind, kindline& k) {
  qbxtest::SerialReset();
  if (kind == "fd") {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    k.err = pc::SerialLineStart("fd:" + std::to_string(sv[0]), false);
    k.peerin = k.peerout = sv[1];
    k.doorfd = sv[0];
  } else if (kind == "listen") {
    int port = FreeLoopbackPort();
    int client = -1;
    // The client dials from its own thread because SerialLineStart occupies this one. Until the
    // door listens its connects are refused, so it tries again every 2 ms, at most 500 times, each
    // time with a new socket, since one whose connect failed can't be relied on for another try.
    // The join makes client safe to read here.
    std::thread t([&] {
      for (int i = 0; i < 500 && client < 0; i++) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          client = s;
        } else {
          close(s);
          usleep(2000);
        }
      }
    });
    k.err = pc::SerialLineStart("listen:" + std::to_string(port), false);
    t.join();
    k.peerin = k.peerout = client;
  } else if (kind == "tcp") {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(ls, 1);
    socklen_t len = sizeof a;
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    k.err = pc::SerialLineStart("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), false);
    // No second thread is needed here: the system completes the connection from the listen queue,
    // and accept collects it afterwards.
    k.peerin = k.peerout = accept(ls, nullptr, nullptr);
    close(ls);
  } else if (kind == "stdio") {
    int toDoor[2], fromDoor[2];
    if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) {
      k.err = "pipe failed";
      return;
    }
    // From here until RestoreStdio the process's own standard output is the line, so anything a
    // test prints would go to the peer as door output.
    k.savedstdin = dup(0);
    k.savedstdout = dup(1);
    dup2(toDoor[0], 0);
    dup2(fromDoor[1], 1);
    close(toDoor[0]);
    close(fromDoor[1]);
    k.peerout = toDoor[1];
    k.peerin = fromDoor[0];
    k.err = pc::SerialLineStart("stdio", false);
  } else if (kind == "tty") {
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
      k.err = "openpty failed";
      return;
    }
    k.err = pc::SerialLineStart(std::string("tty:") + name, false);
    // This slave end stays open until the line has opened the terminal by name, so the pair has a
    // slave throughout.
    close(slave);
    k.peerin = k.peerout = master;
  }
}

// The findings are gathered here and checked only after fd 1 is given back; a failure reported
// earlier on a stdio line would go into the pipe.
struct kindresult {
  std::string err;
  std::vector<uint8_t> received, sent;
  bool carrierbefore = false;
  // Starts negative, so the check for 0 or more fails if the wait for the hang-up was never
  // reached.
  int waits = -2;
};

// The door's side runs on this same thread, so a blocking read could keep its output from ever
// leaving. Each empty poll is followed by a short idle wait in which the line can move bytes. It
// takes at most n bytes and gives up after 2000 passes.
bool ReadExactly(int fd, std::vector<uint8_t>& got, size_t n) {
  for (int i = 0; i < 2000 && got.size() < n; i++) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      uint8_t buf[512];
      ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.insert(got.end(), buf, buf + r);
    } else {
      pc::IdleWait(1);
    }
  }
  return got.size() == n;
}

class LineKinds : public ::testing::TestWithParam<std::tuple<std::string, uint8_t>> {};

TEST_P(LineKinds, BytesCrossAndClosingThePeerDropsCarrierWithinAFewWaits) {
  kindresult res;
  {
    kindline k;
    OpenKind(std::get<0>(GetParam()), k);
    res.err = k.err;
    if (res.err.empty()) {
      portswitch.portdriver = std::get<1>(GetParam());
      PortOpen(1);
      PortSetBaud(9600);
      PortFlow(false, true, false);
      // NUL, FFh, CR and LF are the values that terminal settings or telnet framing would change,
      // so they show that the line passes bytes as they are.
      std::vector<uint8_t> msg = {'h', 'i', 0x00, 0xFF, '\r', '\n'};
      for (uint8_t b : msg) PortSend(b);
      ReadExactly(k.peerin, res.sent, msg.size());
      ssize_t w = write(k.peerout, "ok\r", 3);
      (void)w;
      res.received = PortReceiveN(3);
      res.carrierbefore = PortCarrier();
      k.CloseFarEnd();
      res.waits = PumpUntil([] { return !PortCarrier(); }, 1000);
    }
    k.RestoreStdio();  // before anything is reported
  }
  ASSERT_EQ(res.err, "");
  EXPECT_EQ(res.sent, (std::vector<uint8_t>{'h', 'i', 0x00, 0xFF, '\r', '\n'}));
  EXPECT_EQ(res.received, (std::vector<uint8_t>{'o', 'k', '\r'}));
  EXPECT_TRUE(res.carrierbefore);
  EXPECT_GE(res.waits, 0);
  EXPECT_LE(res.waits, 5);
}

// Five kinds and two drivers give ten cases, with names such as ttyFossil and fdBuiltIn.
INSTANTIATE_TEST_SUITE_P(Endpoint, LineKinds,
                         ::testing::Combine(::testing::Values("fd", "listen", "tcp", "stdio", "tty"),
                                            ::testing::Values(PORT_FOSSIL, PORT_INTERNAL)),
                         [](const auto& info) {
                           return std::get<0>(info.param) +
                                  (std::get<1>(info.param) == PORT_FOSSIL ? "Fossil" : "BuiltIn");
                         });

TEST(LineKinds, SighupFromTheBbsIsCarrierLoss) {
  qbxtest::linepeer peer;
  UseInternal();
  PortOpen(1);
  PortSetBaud(2400);
  EXPECT_TRUE(PortCarrier());
  // The peer stays connected, so the signal alone has to drop the carrier. Without a handler its
  // default action would end the test process.
  raise(SIGHUP);
  EXPECT_GE(PumpUntil([] { return !PortCarrier(); }, 5), 0);
}

TEST(LineKinds, AnIdleOpenPortWithAHungUpPeerDoesNotSpin) {
  qbxtest::linepeer peer;
  UseInternal();
  PortOpen(1);
  PortSetBaud(2400);
  peer.ClosePeer();
  EXPECT_GE(PumpUntil([] { return !PortCarrier(); }), 0);
  // With the peer gone the descriptor no longer wakes the idle wait.
  EXPECT_FALSE(pc::host::hostline.watched);
  pc::ClockSetManual(1, 0, 0);
  int64_t t0 = pc::host::MonotonicMs();
  // A descriptor at end of file always polls as readable and would end every wait at once. Twenty
  // waits of 2 ms should take about 40 ms of real time, and the limit of 30 leaves some slack.
  for (int i = 0; i < 20; i++) pc::IdleWait(2);
  EXPECT_GE(pc::host::MonotonicMs() - t0, 30);  // the waits slept
}

TEST(LineKinds, BadEndpointsAreRefusedWithAReason) {
  qbxtest::SerialReset();
  // The list covers missing values, text for a number, a descriptor that isn't open, ports outside
  // 1 to 65535, a device that is no terminal, an unknown kind and a port where no listener is
  // expected. After each refusal neither a line nor a FOSSIL driver may remain.
  for (const char* endpoint : {"", "fd:", "fd:x", "fd:999999", "tcp:nohost", "tcp::1", "tcp:h:99999", "listen:0",
                           "listen:abc", "tty:", "tty:/dev/null", "serial:1", "tcp:127.0.0.1:1"}) {
    EXPECT_NE(pc::SerialLineStart(endpoint, false), "") << endpoint;
    EXPECT_FALSE(pc::host::LinePresent()) << endpoint;
    EXPECT_FALSE(pc::fossil.resident) << endpoint;
  }
}

}  // namespace

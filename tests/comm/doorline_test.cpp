// The built program on a real line: the door's text reaches a TCP peer, and
// the peer hanging up ends the run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/halting.h"
#include "support/runexe.h"

namespace {

// The thread running Serve fills this record and the test reads it only after join, so no lock
// guards it.
struct peerrec {
  std::string got;
  bool connected = false;
};

// Accepts the door's connection, reads until `until` arrived (or 15 s), then hangs up.
void Serve(int listener, const std::string& until, peerrec& peer) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 15000) <= 0) return;
  int c = accept(listener, nullptr, nullptr);
  if (c < 0) return;
  peer.connected = true;
  // Up to 1500 passes of at most 10 ms each make the 15 s. The search covers the whole of got, so
  // a text split over two reads is still found.
  for (int i = 0; i < 1500 && peer.got.find(until) == std::string::npos; i++) {
    pollfd q{c, POLLIN, 0};
    if (poll(&q, 1, 10) <= 0) continue;
    char buf[4096];
    ssize_t r = read(c, buf, sizeof buf);
    if (r <= 0) break;
    peer.got.append(buf, static_cast<size_t>(r));
  }
  close(c);
}

void WriteDoorFiles() {
  std::ifstream in(std::string(QBX_SOURCE_DIR) + "/data/QBX93.CTL");
  std::stringstream ctl;
  ctl << in.rdbuf();
  std::string text = ctl.str();
  size_t at = text.find("\nBBSTYPE ");
  // The key with its leading newline and its blank is 9 characters, so at + 9 is the first
  // character of the value. The search for the line's end starts at at + 1, because at itself is a
  // newline.
  if (at != std::string::npos) text.replace(at + 9, text.find('\n', at + 1) - at - 9, "QUICK");
  std::ofstream("QBX93.CTL") << text;
  // The seventh and eighth lines hold the caller's two names, from which the door builds the
  // greeting the test waits for.
  std::ofstream("DORINFO1.DEF") << "Test BBS\r\nDoram\r\nKelve\r\nCOM1\r\n2400 BAUD,N,8,1\r\n 0\r\nJOE\r\nCALLER\r\n"
                                   "TOWN\r\n1\r\n10\r\n30\r\n";
}

TEST(DoorLine, TheDoorsTextReachesATcpPeerAndHangingUpEndsTheRun) {
  qbxtest::ScratchDir dir;
  WriteDoorFiles();
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in a is still 0, so the system picks a free one, and getsockname reads it back for
  // the --line option.
  ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(ls, 1);
  socklen_t len = sizeof a;
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  peerrec peer;
  std::thread t(Serve, ls, "Hello, JOE CALLER!", std::ref(peer));
  // Serve takes up to 15 s for the connection and 15 s for the text. The limit of 40 s leaves the
  // program time to end after that.
  qbxtest::exeresult r = qbxtest::RunExe(
      {"--line=tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "--console=none"}, dir.path().string(), 40000);
  t.join();
  close(ls);
  EXPECT_TRUE(peer.connected);
  EXPECT_NE(peer.got.find("Door layer version 5.01 of 3-10-92\r\n"), std::string::npos) << peer.got;
  EXPECT_NE(peer.got.find("Hello, JOE CALLER!"), std::string::npos);
  EXPECT_FALSE(r.timedout);
}

TEST(DoorLine, ABadLineEndpointStopsTheProgramBeforeTheDoorStarts) {
  qbxtest::ScratchDir dir;
  qbxtest::exeresult r = qbxtest::RunExe({"--line=bogus", "--console=none"}, dir.path().string(), 10000);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--line"), std::string::npos) << r.err;
}

}  // namespace

// The network kinds of --line text, taken apart alike on every host.
#include "pc/host/lineaddr.h"

#include <gtest/gtest.h>

namespace {

// Each row is parsed on its own and must give either the exact host and port or the exact refusal
// message. In the accepted rows the brackets around an IPv6 address are stripped, while a scope
// such as %eth0 stays in the host.
TEST(LineAddr, TcpLinesGiveTheirHostAndPortOrSayWhatIsExpected) {
  struct tcase {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  };
  const tcase cases[] = {
      {"tcp:bbs.example:23", "bbs.example", 23},
      {"tcp:127.0.0.1:65535", "127.0.0.1", 65535},
      {"tcp:[::1]:2323", "::1", 2323},
      {"tcp:[fe80::1%eth0]:1", "fe80::1%eth0", 1},
      {"tcp:host:0", nullptr, 0},
      {"tcp:host:65536", nullptr, 0},
      {"tcp:host:000023", nullptr, 0},  // six digits
      {"tcp:host:+23", nullptr, 0},
      {"tcp:host:23 ", nullptr, 0},
      {"tcp:host:", nullptr, 0},
      {"tcp::23", nullptr, 0},
      {"tcp:host", nullptr, 0},
      {"tcp:", nullptr, 0},
      {"listen:23", nullptr, 0},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.text);
    // Neither start value is expected by an accepted row, so a parser that returns true without
    // filling in host or port fails below.
    std::string host = "unset", err;
    int port = -1;
    const bool ok = pc::host::ParseTcpLine(c.text, host, port, err);
    if (c.host) {
      // A wrongly refused row ends the whole test here, since its host and port mean nothing.
      ASSERT_TRUE(ok) << err;
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err, std::string("--line=tcp:HOST:PORT, not \"") + c.text + "\"");
    }
  }
}

TEST(LineAddr, ListenLinesTakeOnlyAPortInRange) {
  struct tcase {
    const char* text;
    // Zero can stand for refusal because port 0 is itself refused, as the "listen:0" row checks.
    int port;  // 0: refused
  };
  const tcase cases[] = {
      {"listen:1", 1},      {"listen:2323", 2323}, {"listen:65535", 65535}, {"listen:0", 0},
      {"listen:65536", 0},  {"listen:", 0},        {"listen:-1", 0},        {"listen:23x", 0},
      {"listen:123456", 0}, {"tcp:host:23", 0},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string err;
    int port = -1;
    const bool ok = pc::host::ParseListenLine(c.text, port, err);
    EXPECT_EQ(ok, c.port != 0);
    if (ok)
      EXPECT_EQ(port, c.port);
    else
      EXPECT_EQ(err, std::string("--line=listen:PORT, not \"") + c.text + "\"");
  }
}

}  // namespace

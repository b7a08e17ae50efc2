// Telnet framing on the line, seen from a telnet client at the far end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <libtelnet.h>

#include "support/serialline.h"

using qbxtest::AllByteValues;
using qbxtest::linepeer;
using qbxtest::PortReceiveN;

namespace {

// A telnet client on the peer's socket, made with libtelnet too.
class telnetclient {
 public:
  explicit telnetclient(linepeer& peer, bool binary) : peer_(peer) {
    static const telnet_telopt_t binopts[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                              {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                              {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                              {-1, 0, 0}};
    static const telnet_telopt_t plainopts[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO}, {-1, 0, 0}};
    t_ = telnet_init(binary ? binopts : plainopts, &telnetclient::OnEvent, 0, this);
  }
  ~telnetclient() { telnet_free(t_); }
  void Send(const std::vector<uint8_t>& b) {
    telnet_send(t_, reinterpret_cast<const char*>(b.data()), b.size());
  }
  // Feeds what the door sent into the client (pumping the door meanwhile).
  void Pump(int passes) {
    for (int i = 0; i < passes; i++) {
      std::vector<uint8_t> raw = peer_.ReadAvailable(1);
      rawseen.insert(rawseen.end(), raw.begin(), raw.end());
      if (!raw.empty()) telnet_recv(t_, reinterpret_cast<const char*>(raw.data()), raw.size());
    }
  }
  std::vector<uint8_t> data, rawseen;
  bool doorwillbinary = false, doordobinary = false, doorwillecho = false, doorwillsga = false;

 private:
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* ud) {
    auto* self = static_cast<telnetclient*>(ud);
    switch (ev->type) {
      case TELNET_EV_SEND:
        self->peer_.Write(std::vector<uint8_t>(ev->data.buffer, ev->data.buffer + ev->data.size));
        break;
      case TELNET_EV_DATA:
        self->data.insert(self->data.end(), ev->data.buffer, ev->data.buffer + ev->data.size);
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->doorwillbinary = true;
        if (ev->neg.telopt == TELNET_TELOPT_ECHO) self->doorwillecho = true;
        if (ev->neg.telopt == TELNET_TELOPT_SGA) self->doorwillsga = true;
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->doordobinary = true;
        break;
      default:
        break;
    }
  }
  linepeer& peer_;
  telnet_t* t_ = nullptr;
};

class TelnetLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(peer.error(), "");
    UseFossil();
    PortOpen(1);
    ASSERT_TRUE(portswitch.portopened);
  }
  linepeer peer{true};
};

TEST_F(TelnetLine, TheDoorOffersBinaryBothWaysEchoAndSuppressGoAhead) {
  telnetclient client(peer, true);
  client.Pump(10);
  EXPECT_TRUE(client.doorwillbinary);
  EXPECT_TRUE(client.doordobinary);
  EXPECT_TRUE(client.doorwillecho);
  EXPECT_TRUE(client.doorwillsga);
}

TEST_F(TelnetLine, EscapedFfAndCrNulArriveAsTheCallerTypedThem) {
  // A plain client: no binary, so its CR goes out as CR NUL.
  peer.Write({'a', 0xFF, 0xFF, '\r', 0x00, 'b', '\r', '\n'});
  EXPECT_EQ(PortReceiveN(5), (std::vector<uint8_t>{'a', 0xFF, '\r', 'b', '\r'}));
  EXPECT_EQ(PortReceiveN(1), std::vector<uint8_t>{'\n'});
  EXPECT_FALSE(PortReady());
}

TEST_F(TelnetLine, CommandsAndSubnegotiationsAreStripped) {
  const uint8_t IAC = 255, SB = 250, SE = 240, NOP = 241, AYT = 246;
  peer.Write({'x', IAC, NOP, 'y', IAC, SB, 24, 0, 'v', 't', IAC, SE, IAC, AYT, 'z'});
  EXPECT_EQ(PortReceiveN(3), (std::vector<uint8_t>{'x', 'y', 'z'}));
  EXPECT_FALSE(PortReady());
}

// A subnegotiation is stripped whole: none of it shows as text, also past
// the tracker's own buffer (16 KiB), with escaped 255s inside.  (One that
// never ends is the telnet fuzz tests' case.)
TEST_F(TelnetLine, ASubnegotiationLongerThanTheTrackersBufferIsStrippedWhole) {
  const uint8_t IAC = 255, SB = 250, SE = 240;
  const size_t lengths[] = {10, 1023, 1024, 1025, 5000, 20000, 32000};
  for (size_t n : lengths) {
    std::vector<uint8_t> b{'a', IAC, SB, 24};
    for (size_t i = 0; i < n; i++) {
      b.push_back(static_cast<uint8_t>('A' + i % 26));
      if (i % 1000 == 999) {
        b.push_back(IAC);  // an escaped 255
        b.push_back(IAC);
      }
    }
    b.insert(b.end(), {IAC, SE, 'b', IAC, IAC, 'c'});
    peer.Write(b);
    EXPECT_EQ(PortReceiveN(4), (std::vector<uint8_t>{'a', 'b', 0xFF, 'c'})) << n << " bytes";
    EXPECT_FALSE(PortReady()) << n << " bytes";
  }
}

TEST_F(TelnetLine, ABlockOfAll256ValuesCrossesIntactBothWays) {
  telnetclient client(peer, true);
  client.Pump(10);
  ASSERT_TRUE(client.doorwillbinary);
  std::vector<uint8_t> block = AllByteValues();
  block.push_back('\r');
  block.push_back(0x00);  // in binary a NUL after CR is data
  client.Send(block);
  EXPECT_EQ(PortReceiveN(block.size()), block);
  client.data.clear();
  for (uint8_t b : block) PortSend(b);
  for (int i = 0; i < 200 && client.data.size() < block.size(); i++) client.Pump(1);
  EXPECT_EQ(client.data, block);
  // 0xFF went out escaped.
  const std::vector<uint8_t> escaped = {0xFE, 0xFF, 0xFF, '\r'};
  EXPECT_NE(std::search(client.rawseen.begin(), client.rawseen.end(), escaped.begin(), escaped.end()),
            client.rawseen.end());
}

// ---- The FOSSIL driver model's own behaviour. ----

TEST(FossilDriver, StatusAndSignatureFollowThePublishedContract) {
  linepeer peer;
  pc::Registers r;
  r.SetAH(0x04);
  r.DX = 0;
  pc::Intr(0x14, r);
  EXPECT_EQ(r.AX, 0x1954);
  r = pc::Registers{};
  r.SetAH(0x03);
  pc::Intr(0x14, r);
  EXPECT_EQ(r.AL() & 0x88, 0x88);         // carrier, bit 3 always set
  EXPECT_EQ(r.AH() & 0x61, 0x60);         // room for output, output empty, no data
  r = pc::Registers{};
  r.SetAH(0x03);
  r.DX = 2;                               // a port that is not the one initialised
  pc::Intr(0x14, r);
  EXPECT_EQ(r.AL() & 0x80, 0);
  r = pc::Registers{};
  r.SetAH(0x04);
  r.DX = 9;
  pc::Intr(0x14, r);
  EXPECT_NE(r.AX, 0x1954);
}

TEST(FossilDriver, XonXoffOnOutputIsTakenOutOfTheInput) {
  linepeer peer;
  UseFossil();
  PortOpen(1);
  PortFlow(true, false, true);
  peer.Write({'a', 19, 'b', 17, 'c'});
  EXPECT_EQ(PortReceiveN(3), (std::vector<uint8_t>{'a', 'b', 'c'}));
  PortFlow(false, true, false);
  peer.Write({19, 17});
  EXPECT_EQ(PortReceiveN(2), (std::vector<uint8_t>{19, 17}));
}

// An XOFF behind keys the door has not read yet holds the output at once,
// as the driver sees it on arrival.
TEST(FossilDriver, AnXoffBehindUnreadKeysHoldsOutputAtOnce) {
  linepeer peer;
  UseFossil();
  PortOpen(1);
  PortFlow(true, false, true);
  peer.Write({'a', 'b', 19});
  EXPECT_GE(qbxtest::PumpUntil([] { return pc::fossil.xoffheld; }, 50), 0);
  pc::fossil.sendwaitms = 0;  // a held send gives up at once
  PortSend('x');
  EXPECT_TRUE(peer.ReadAvailable(3).empty());
  pc::fossil.sendwaitms = 30000;
  peer.Write({'c', 17});
  EXPECT_GE(qbxtest::PumpUntil([] { return !pc::fossil.xoffheld; }, 50), 0);
  PortSend('y');
  EXPECT_EQ(peer.Read(1), std::vector<uint8_t>{'y'});
  EXPECT_EQ(PortReceiveN(3), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(FossilDriver, TransmitUnderXoffGivesUpAfterItsBound) {
  linepeer peer;
  UseFossil();
  PortOpen(1);
  PortFlow(true, false, true);
  pc::ClockSetManual(3, 0, 0);
  pc::fossil.sendwaitms = 100;
  peer.Write({19});
  EXPECT_GE(qbxtest::PumpUntil([] { return !FossilReady() && pc::fossil.xoffheld; }, 50), 0);
  ASSERT_TRUE(pc::fossil.xoffheld);
  portswitch.dropped = 0;
  int64_t t0 = pc::ClockMs();
  PortSend('n');
  EXPECT_GE(pc::ClockMs() - t0, 100);
  t0 = pc::ClockMs();
  PortSend('m');  // still held: dropped at once
  EXPECT_EQ(pc::ClockMs(), t0);
  EXPECT_EQ(portswitch.dropped, 2u);  // AH bit 7 of function 01h told the port switch
  EXPECT_TRUE(peer.ReadAvailable(3).empty());
  peer.Write({17});
  PortSend('y');
  EXPECT_EQ(peer.Read(1), std::vector<uint8_t>{'y'});
  EXPECT_EQ(portswitch.dropped, 2u);
  pc::fossil.sendwaitms = 30000;
}

TEST(FossilDriver, SpeedCodesMapToLineSpeeds) {
  EXPECT_EQ(pc::FossilSpeedOf(0x43), 300u);
  EXPECT_EQ(pc::FossilSpeedOf(0xA3), 2400u);
  EXPECT_EQ(pc::FossilSpeedOf(0xE3), 9600u);
  EXPECT_EQ(pc::FossilSpeedOf(0x03), 19200u);
  EXPECT_EQ(pc::FossilSpeedOf(0x23), 38400u);
}

}  // namespace

// The terminal's modem line: the carrier counts only once it has been up
// (the caller dials first), and hanging up drops DTR on a serial device or
// closes the connection anywhere else.
#include <gtest/gtest.h>

#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/host/line.h"
#include "support/serialline.h"

namespace {

// A serial device as the line sees it: DCD and DTR under the test's control.
struct modemstate {
  bool dcd = false;
  bool hasdtr = true;
  std::vector<bool> dtr;  // every change asked for
  bool closed = false;
};

class modemendpoint : public pc::host::lineendpoint {
 public:
  explicit modemendpoint(modemstate* m) : m_(m) {}
  long Read(uint8_t*, size_t) override { return m_->closed ? -1 : 0; }
  long Write(const uint8_t*, size_t n) override { return m_->closed ? -1 : static_cast<long>(n); }
  bool Carrier() override { return !m_->closed && m_->dcd; }
  int ReadFd() const override { return -1; }
  bool SetDtr(bool up) override {
    if (!m_->hasdtr) return false;
    m_->dtr.push_back(up);
    if (!up) m_->dcd = false;  // the modem ends the call
    return true;
  }
  void Close() override { m_->closed = true; }

 private:
  modemstate* m_;
};

struct ModemLine : ::testing::Test {
  void SetUp() override { qbxtest::SerialReset(); }
  void TearDown() override { qbxtest::SerialReset(); }
  void Attach(bool afterup) {
    pc::host::lineoptions.carrierafterup = afterup;
    pc::host::LineAttach(std::make_unique<modemendpoint>(&m));
  }
  modemstate m;
};

TEST_F(ModemLine, BeforeTheCallIsMadeLowDcdIsNoLoss) {
  Attach(true);
  for (int i = 0; i < 5; i++) pc::host::LinePoll();
  EXPECT_TRUE(pc::host::LineCarrier());  // the caller is still typing AT commands
  EXPECT_FALSE(pc::host::hostline.carrierseen);
  m.dcd = true;  // CONNECT
  pc::host::LinePoll();
  EXPECT_TRUE(pc::host::hostline.carrierseen);
  EXPECT_TRUE(pc::host::LineCarrier());
  m.dcd = false;  // NO CARRIER
  pc::host::LinePoll();
  EXPECT_FALSE(pc::host::LineCarrier());
}

TEST_F(ModemLine, TheDoorsLineLosesItsCarrierWithDcdAtOnce) {
  Attach(false);
  pc::host::LinePoll();
  EXPECT_FALSE(pc::host::LineCarrier());
}

TEST_F(ModemLine, HangingUpDropsDtrAndRaisesItAgain) {
  Attach(true);
  m.dcd = true;
  pc::host::LinePoll();
  pc::host::LineHangUp();
  EXPECT_EQ(m.dtr, (std::vector<bool>{false, true}));
  EXPECT_FALSE(pc::host::LineCarrier());  // DCD went with the call
  EXPECT_FALSE(m.closed);                 // the device stays open: the modem is ours again
}

TEST_F(ModemLine, HangingUpALineWithoutDtrClosesIt) {
  m.hasdtr = false;
  m.dcd = true;
  Attach(true);
  pc::host::LineHangUp();
  EXPECT_TRUE(m.dtr.empty());
  EXPECT_TRUE(m.closed);
  EXPECT_FALSE(pc::host::LineCarrier());
}

TEST_F(ModemLine, ASocketPeerSeesTheHangUp) {
  qbxtest::linepeer peer;
  ASSERT_EQ(peer.error(), "");
  pc::host::LineHangUp();
  EXPECT_FALSE(pc::host::LineCarrier());
  pollfd p{peer.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);  // bounded: a line left open fails here, not by hanging
  char b;
  EXPECT_EQ(read(peer.fd(), &b, 1), 0);  // EOF at the far end
}

}  // namespace

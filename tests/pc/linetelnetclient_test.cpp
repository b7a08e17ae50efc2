// Telnet framing in the client's role (the terminal), seen from a telnet BBS
// at the far end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <libtelnet.h>
#include <string>

#include "support/serialline.h"

using qbxtest::AllByteValues;
using qbxtest::PortReceiveN;

namespace {

// A telnet BBS on the far end of a socket pair, made with libtelnet.  A
// binary BBS agrees to binary both ways; a plain one refuses it.
class telnetbbs {
 public:
  // Sets up both ends in a fixed order. The reset comes first so that the client options set after
  // it are still in force when the line starts, and the libtelnet state exists before Pump can
  // feed it. The BBS sends no offer from here: the terminal opens the negotiation and the BBS
  // answers when a test pumps.
  explicit telnetbbs(bool binary) {
    // Each row gives an option, whether the BBS will do it itself, and whether it lets the
    // terminal do it. ECHO with WILL and DONT means the BBS echoes and refuses an echoing caller;
    // TTYPE with WONT and DO means the terminal is the one to supply it. libtelnet keeps the
    // pointer and reads up to the -1 row, so the tables are static.
    static const telnet_telopt_t binopts[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                              {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
                                              {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                              {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
                                              {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
                                              {-1, 0, 0}};
    static const telnet_telopt_t plainopts[] = {{TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
                                                {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                                {-1, 0, 0}};
    qbxtest::SerialReset();
    // Both options must be set before SerialLineStart. The 24 rows come back as the last byte of
    // the window size the first test checks.
    pc::host::lineoptions.telnet.client = true;
    pc::host::lineoptions.telnet.rows = 24;
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    term_ = sv[0];
    fd_ = sv[1];
    t_ = telnet_init(binary ? binopts : plainopts, &telnetbbs::OnEvent, 0, this);
    EXPECT_EQ(pc::SerialLineStart("fd:" + std::to_string(term_), true), "");
    UseFossil();
    PortOpen(1);
    EXPECT_TRUE(portswitch.portopened);
  }
  // The line is reset while both descriptors are still open, so it never holds a number that has
  // been closed and might be reused.
  ~telnetbbs() {
    telnet_free(t_);
    qbxtest::SerialReset();
    close(term_);
    close(fd_);
  }
  void Send(const std::vector<uint8_t>& b) { telnet_send(t_, reinterpret_cast<const char*>(b.data()), b.size()); }
  void Negotiate(unsigned char cmd, unsigned char opt) { telnet_negotiate(t_, cmd, opt); }
  // Feeds what the terminal sent into the BBS, pumping the terminal's side meanwhile.
  void Pump(int passes) {
    for (int i = 0; i < passes; i++) {
      // The terminal runs first for a moment, then everything it sent is drained without waiting.
      // Answers the BBS writes from inside telnet_recv are picked up by the terminal on a later
      // pass, so a negotiation of several rounds needs several passes.
      pc::IdleWait(1);
      uint8_t buf[4096];
      pollfd p{fd_, POLLIN, 0};
      while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t r = read(fd_, buf, sizeof buf);
        // End of file or an error ends the whole pump, not just this pass.
        if (r <= 0) return;
        // raw keeps the bytes as they crossed the socket, commands and escapes included; data gets
        // what libtelnet leaves after decoding.
        raw.insert(raw.end(), buf, buf + r);
        telnet_recv(t_, reinterpret_cast<const char*>(buf), static_cast<size_t>(r));
      }
    }
  }
  void PumpUntil(const std::function<bool()>& done) {
    // Bounded at 400 passes: a condition that is never met falls through to the test's own checks
    // instead of hanging.
    for (int i = 0; i < 400 && !done(); i++) Pump(1);
  }
  std::vector<uint8_t> data, raw;
  bool doecho = false, dosga = false, willbinary = false, dobinary = false, willttype = false, willnaws = false;
  bool willecho = false;
  std::string ttype;
  std::vector<uint8_t> naws;

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* ud) {
    auto* self = static_cast<telnetbbs*>(ud);
    switch (ev->type) {
      case TELNET_EV_SEND: {
        size_t off = 0;
        // A socket may take part of the buffer, so the write goes on from where it stopped. Losing
        // the rest would cut a telnet command in two.
        while (off < ev->data.size) {
          ssize_t w = write(self->fd_, ev->data.buffer + off, ev->data.size - off);
          if (w <= 0) break;
          off += static_cast<size_t>(w);
        }
        break;
      }
      case TELNET_EV_DATA:
        self->data.insert(self->data.end(), ev->data.buffer, ev->data.buffer + ev->data.size);
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_ECHO) self->doecho = true;
        if (ev->neg.telopt == TELNET_TELOPT_SGA) self->dosga = true;
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->dobinary = true;
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->willbinary = true;
        if (ev->neg.telopt == TELNET_TELOPT_ECHO) self->willecho = true;
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE) {
          self->willttype = true;
          // Offering the type does not send it. The BBS has to ask, and the name arrives later as
          // a TTYPE event with the IS command.
          telnet_ttype_send(t);
        }
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) self->willnaws = true;
        break;
      case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_IS) self->ttype = ev->ttype.name;
        break;
      case TELNET_EV_SUBNEGOTIATION:
        // libtelnet has no event of its own for the window size, so the four bytes are taken from
        // the plain subnegotiation. Other options raise this event too, hence the test.
        if (ev->sub.telopt == TELNET_TELOPT_NAWS)
          self->naws.assign(ev->sub.buffer, ev->sub.buffer + ev->sub.size);
        break;
      default:
        break;
    }
  }
  int term_ = -1, fd_ = -1;
  telnet_t* t_ = nullptr;
};

TEST(TelnetClient, AsksForEchoAndBinaryAndGivesItsTypeAndSize) {
  telnetbbs bbs(true);
  // The type and size follow the option exchange, so once both are in, the flags below have
  // settled.
  bbs.PumpUntil([&] { return !bbs.ttype.empty() && !bbs.naws.empty(); });
  EXPECT_TRUE(bbs.doecho);
  EXPECT_TRUE(bbs.dosga);
  EXPECT_TRUE(bbs.willbinary);
  EXPECT_TRUE(bbs.dobinary);
  EXPECT_TRUE(bbs.willttype);
  EXPECT_TRUE(bbs.willnaws);
  EXPECT_EQ(bbs.ttype, "ANSI");
  // Width and height are two bytes each, high byte first: 80 columns, 24 rows.
  EXPECT_EQ(bbs.naws, (std::vector<uint8_t>{0, 80, 0, 24}));
  // The terminal never offers to echo: a BBS that asks is refused.
  const uint8_t IAC = 255, WONT = 252;
  // Cleared so that a WONT found below can only be the answer to this request.
  bbs.raw.clear();
  bbs.Negotiate(TELNET_DO, TELNET_TELOPT_ECHO);
  bbs.Pump(20);
  const std::vector<uint8_t> wont = {IAC, WONT, TELNET_TELOPT_ECHO};
  EXPECT_NE(std::search(bbs.raw.begin(), bbs.raw.end(), wont.begin(), wont.end()), bbs.raw.end());
}

TEST(TelnetClient, InBinaryEveryByteValueCrossesBothWays) {
  telnetbbs bbs(true);
  // Binary has to be agreed in both directions before the block goes out; until then the NUL after
  // CR is line-end padding and would be dropped on the way in.
  bbs.PumpUntil([&] { return bbs.willbinary && bbs.dobinary && !bbs.naws.empty(); });
  std::vector<uint8_t> block = AllByteValues();
  block.push_back('\r');
  block.push_back(0x00);  // in binary a NUL after CR is data, both ways
  bbs.Send(block);
  EXPECT_EQ(PortReceiveN(block.size()), block);
  bbs.data.clear();
  for (uint8_t b : block) PortSend(b);
  bbs.PumpUntil([&] { return bbs.data.size() >= block.size(); });
  EXPECT_EQ(bbs.data, block);
}

TEST(TelnetClient, WithoutBinaryACrGoesOutAsCrNulAndTheBbssNulIsDropped) {
  telnetbbs bbs(false);
  bbs.PumpUntil([&] { return bbs.doecho; });
  // Ten more passes give an agreement to binary time to show up, so the false below means refused
  // rather than not yet answered.
  bbs.Pump(10);
  EXPECT_FALSE(bbs.dobinary);
  for (uint8_t b : {'h', 'i', '\r', 'x'}) PortSend(b);
  bbs.PumpUntil([&] { return bbs.data.size() >= 5; });
  // Four keys went out and five bytes arrive, since the CR gained a NUL.
  EXPECT_EQ(bbs.data, (std::vector<uint8_t>{'h', 'i', '\r', 0, 'x'}));
  bbs.Send({'a', '\r', 0, 'b', '\r', '\n'});
  // Six bytes were sent and five are read: the NUL after the first CR goes, while the LF after the
  // second is kept.
  EXPECT_EQ(PortReceiveN(5), (std::vector<uint8_t>{'a', '\r', 'b', '\r', '\n'}));
}

TEST(TelnetClient, TheDoorsServerRoleIsUnchangedByDefault) {
  qbxtest::SerialReset();
  EXPECT_FALSE(pc::host::lineoptions.telnet.client);
  qbxtest::linepeer peer(true);
  std::vector<uint8_t> got = peer.ReadAvailable(20);
  const uint8_t IAC = 255, WILL = 251, DO = 253;
  for (std::vector<uint8_t> want : {std::vector<uint8_t>{IAC, WILL, TELNET_TELOPT_ECHO},
                                    std::vector<uint8_t>{IAC, WILL, TELNET_TELOPT_BINARY},
                                    std::vector<uint8_t>{IAC, DO, TELNET_TELOPT_BINARY}})
    EXPECT_NE(std::search(got.begin(), got.end(), want.begin(), want.end()), got.end());
  const std::vector<uint8_t> ttype = {IAC, WILL, TELNET_TELOPT_TTYPE};
  // Giving a terminal type belongs to the client's role, so the server must not offer it.
  EXPECT_EQ(std::search(got.begin(), got.end(), ttype.begin(), ttype.end()), got.end());
}

}  // namespace

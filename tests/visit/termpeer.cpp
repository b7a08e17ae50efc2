/*
 * Plays the far end of a line from a scripted thread, with raw byte calls at the bottom and
 * checksummed blocks of up to six tries on top. Run starts the script on its own thread, where a
 * failed line surfaces as peerabort and a planned hang-up as peerdone; both are caught there. Join
 * waits for that thread and reports how the script ended. Setting text switches both block
 * directions to the character code, while sums and reported answers keep their form.
 */
#include "termpeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>

#include "link/textframe.h"
#include "pc/idle.h"

namespace linktest {
namespace {
constexpr int SAFETY_MS = 5000;

// The sum wraps at 65536: 300 bytes of 0xFF add up to 76500 and give 10964. An empty block sums to
// 0.
uint16_t Sum(const bytes& b) {
  uint16_t s = 0;
  for (uint8_t v : b) s = static_cast<uint16_t>(s + v);
  return s;
}
}  // namespace

faults NakTries(std::initializer_list<int> tries) {
  faults f;
  f.nak = tries;
  return f;
}

faults BadSumTries(std::initializer_list<int> tries) {
  faults f;
  f.badsum = tries;
  return f;
}

// Tries 1 to 6 mirror the limit in the block loops; the two must change together.
faults FailAll() {
  faults f;
  for (int i = 1; i <= 6; i++) {
    f.nak.insert(i);
    f.badsum.insert(i);
  }
  return f;
}

termpeer::~termpeer() {
  // Destroying a std::thread that is still joinable would terminate the program.
  if (thread_.joinable()) thread_.join();
}

void termpeer::Send(const bytes& b) {
  size_t off = 0;
  while (off < b.size()) {
    // send may take only part of the data, hence the loop; MSG_NOSIGNAL makes a closed line an
    // error return instead of a SIGPIPE.
    ssize_t n = send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
    if (n <= 0) throw peerabort{};
    off += static_cast<size_t>(n);
  }
}

void termpeer::SendText(const std::string& s) { Send(bytes(s.begin(), s.end())); }

uint8_t termpeer::Get() {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, SAFETY_MS) <= 0) throw peerabort{};
  uint8_t b = 0;
  if (recv(fd_, &b, 1, 0) != 1) throw peerabort{};
  return b;
}

std::string termpeer::ReadUntil(const std::string& text) {
  std::string got;
  // Only the tail is compared, and an empty text returns without reading.
  while (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0)
    got += static_cast<char>(Get());
  return got;
}

std::string termpeer::ReadN(size_t n) {
  std::string got;
  char buf[65536];
  while (got.size() < n) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, SAFETY_MS) <= 0) throw peerabort{};
    // The cap leaves bytes beyond n in the socket for the next read.
    ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
    if (r <= 0) throw peerabort{};
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

bytes termpeer::Drain() {
  bytes out;
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, SAFETY_MS) <= 0) break;
    uint8_t buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // A close, an error or five silent seconds ends the loop without throwing, so what was
    // gathered is still returned.
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void termpeer::HangUp() { shutdown(fd_, SHUT_WR); }

size_t termpeer::Flood(size_t most) {
  const std::string noise(4096, '7');
  size_t sent = 0;
  while (sent < most) {
    // MSG_DONTWAIT lets a full line show as EAGAIN; the poll below then allows 200 ms for room
    // before giving up.
    ssize_t n = send(fd_, noise.data(), std::min(noise.size(), most - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 200) <= 0) break;
  }
  return sent;
}

namespace {

// The code's characters of a block's bytes.
bytes Encode(const bytes& wire) {
  bytes out;
  textencoderec e;
  uint8_t c[2];
  for (uint8_t b : wire) {
    int n = TextEncode(e, b, c);
    out.insert(out.end(), c, c + n);
  }
  int n = TextEncodeEnd(e, c);
  out.insert(out.end(), c, c + n);
  return out;
}

uint8_t TextAnswer(uint8_t a) { return a == 6 ? TEXT_ACK : a == 21 ? TEXT_NAK : a; }
uint8_t BinaryAnswer(uint8_t a) { return a == TEXT_ACK ? 6 : a == TEXT_NAK ? 21 : a; }

}  // namespace

rxblock termpeer::RecvBlock(size_t n, const faults& f) {
  if (text) return RecvTextBlock(n, f);
  rxblock r;
  for (int t = 1; t <= 6; t++) {
    r.data.clear();
    for (size_t i = 0; i < n; i++) {
      // Checked before the read: closeafter 3 takes three bytes and hangs up before the fourth.
      if (t == 1 && f.closeafter >= 0 && static_cast<int>(i) == f.closeafter) {
        HangUp();
        throw peerdone{};
      }
      r.data.push_back(Get());
    }
    uint8_t hi = Get(), lo = Get();
    bool ok = static_cast<uint16_t>(hi * 256 + lo) == Sum(r.data);
    r.sumok.push_back(ok);
    uint8_t a = ok ? 6 : 21;
    if (f.nak.count(t)) a = 21;
    // A scripted answer outranks both the sum and nak, so answer 6 on a bad sum ends the block
    // with sumok false.
    if (auto it = f.answer.find(t); it != f.answer.end()) a = it->second;
    r.answers.push_back(a);
    Send({a});
    if (a == 6) break;
  }
  return r;
}

rxblock termpeer::RecvTextBlock(size_t n, const faults& f) {
  rxblock r;
  // The filter keeps its state across tries, while the decoder starts afresh with each one.
  textfilterrec filter;
  for (int t = 1; t <= 6; t++) {
    bytes got;
    textdecoderec d;
    size_t chars = 0;
    while (got.size() < n + 2) {
      if (t == 1 && f.closeafter >= 0 && static_cast<int>(chars) == f.closeafter) {
        HangUp();
        throw peerdone{};
      }
      int c = TextFilter(filter, Get());
      if (c < 0 || TextDigitValue(uint8_t(c)) < 0) continue;
      chars++;
      uint8_t b = 0;
      if (TextDecode(d, unsigned(TextDigitValue(uint8_t(c))), b)) got.push_back(b);
    }
    r.data.assign(got.begin(), got.begin() + long(n));
    bool ok = static_cast<uint16_t>(got[n] * 256 + got[n + 1]) == Sum(r.data);
    r.sumok.push_back(ok);
    uint8_t a = ok ? 6 : 21;
    if (f.nak.count(t)) a = 21;
    if (auto it = f.answer.find(t); it != f.answer.end()) a = it->second;
    r.answers.push_back(a);
    Send({TextAnswer(a)});
    if (a == 6) break;
  }
  return r;
}

bool termpeer::SendBlock(const bytes& data, const faults& f) {
  lastanswers.clear();
  for (int t = 1; t <= 6; t++) {
    lasttries = t;
    bytes wire = data;
    uint16_t s = Sum(data);
    // One more, modulo 65536, never equals the true sum; 0xFFFF becomes 0.
    if (f.badsum.count(t)) s = static_cast<uint16_t>(s + 1);
    wire.push_back(static_cast<uint8_t>(s >> 8));
    wire.push_back(static_cast<uint8_t>(s & 0xFF));
    if (text) wire = Encode(wire);
    if (t == 1 && f.closeafter >= 0) {
      // The cut comes after checksum and encoding, so it counts bytes as they go on the line.
      wire.resize(static_cast<size_t>(f.closeafter));
      Send(wire);
      HangUp();
      throw peerdone{};
    }
    Send(wire);
    uint8_t a = Get();
    if (text) {
      textfilterrec filter;
      int c = TextFilter(filter, a);
      while (c < 0) c = TextFilter(filter, a = Get());
      a = BinaryAnswer(uint8_t(c));
    }
    lastanswers.push_back(a);
    if (a == 6) return true;
  }
  return false;
}

void termpeer::Run(std::function<void(termpeer&)> script) {
  // Reset before the thread starts, or Join could see the end of an earlier script.
  done_ = false;
  ok_ = true;
  thread_ = std::thread([this, script] {
    try {
      script(*this);
    } catch (const peerdone&) {
    } catch (const peerabort&) {
      ok_ = false;
      error = "line failed in the peer";
    }
    // Set after ok_ and error and before the wake, so a woken Join finds it true.
    done_ = true;
    pc::IdleWake();
  });
}

bool termpeer::Join() {
  if (thread_.joinable()) {
    // A failure guard, no timing: a script still running after a minute is
    // stuck; its line is shut so that its reads end, and the peer fails.
    const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done_ && std::chrono::steady_clock::now() < giveup) pc::IdleWait(1);
    // Sampled before the shutdown, which itself makes the script end and set done_.
    const bool stuck = !done_;
    if (stuck) shutdown(fd_, SHUT_RDWR);
    thread_.join();
    if (stuck) {
      // Written after the join, replacing the line failure that the shutdown provoked.
      ok_ = false;
      error = "the peer's script did not end within a minute";
    }
  }
  return ok_;
}

}  // namespace linktest

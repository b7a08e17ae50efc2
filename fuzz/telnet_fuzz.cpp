// The telnet framing (--telnet) under any client.  Input: one byte picks how
// the input arrives (piece sizes) and how the client reads the door's
// answers (all, none, a few bytes at a time) and whether it hangs up at the end, one byte how much of the rest is
// the door's own output; the rest is the client's bytes.  The framing never
// gives out more data than came in, passes a client's plain bytes through
// (without the NUL a client stuffs after CR), holds back no more than its cap
// of answers, and escapes the door's 0xFF bytes on the way out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "memline.h"
#include "pc/host/line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::reader in(data, size);
  const uint8_t mode = in.Byte();
  const size_t outlen = in.Byte();
  auto st = std::make_shared<qbxfuzz::memlinestate>();
  static const size_t pieces[] = {1, 2, 3, 7, 64, 4096, 65536, 5};
  static const size_t caps[] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, 0, 1, 3};
  st->piece = pieces[mode & 7];
  st->writecap = caps[(mode >> 3) % std::size(caps)];
  st->hangup = mode & 0x80;
  const std::string out = in.Bytes(outlen);
  st->input = in.Rest();

  std::unique_ptr<pc::host::lineendpoint> t = pc::host::TelnetFraming(std::make_unique<qbxfuzz::memline>(st));
  std::vector<uint8_t> got;
  uint8_t buf[1024];
  for (int idle = 0; idle < 4;) {
    long r = t->Read(buf, sizeof buf);
    if (r < 0) break;
    if (r == 0) {
      idle++;
      continue;
    }
    idle = 0;
    got.insert(got.end(), buf, buf + r);
  }
  QBX_FUZZ_CHECK(got.size() <= st->at);

  // A client that sent no telnet command at all: its bytes are the data,
  // but for the NUL a client that does not send binary puts after each CR.
  if (st->input.find('\xff') == std::string::npos) {
    QBX_FUZZ_CHECK(st->at == st->input.size());
    std::vector<uint8_t> want;
    bool aftercr = false;
    for (unsigned char b : st->input) {
      if (aftercr && b == 0) {
        aftercr = false;
        continue;
      }
      aftercr = b == '\r';
      want.push_back(b);
    }
    QBX_FUZZ_CHECK(got == want);
  }

  // The door's output: 0xFF doubled, nothing else changed, once the client reads.
  if (st->writecap == SIZE_MAX && !st->hangup) {
    const size_t before = st->written.size();
    const long w = t->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    if (w >= 0) {
      QBX_FUZZ_CHECK(static_cast<size_t>(w) == out.size());
      std::vector<uint8_t> want;
      for (unsigned char c : out) {
        want.push_back(c);
        if (c == 0xFF) want.push_back(c);
      }
      QBX_FUZZ_CHECK(std::vector<uint8_t>(st->written.begin() + static_cast<long>(before), st->written.end()) == want);
    }
  }
  t.reset();
  return 0;
}

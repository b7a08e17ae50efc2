// What a BBS sends as the start of a ZMODEM download, before the terminal's
// rz takes over: the part handed to rz is the input itself or what follows a
// whole start header, never anything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "term/termmode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string start(reinterpret_cast<const char*>(data), size);
  const std::string first = TermRzFirst(start);
  QBX_FUZZ_CHECK(first.size() <= start.size());
  QBX_FUZZ_CHECK(start.compare(start.size() - first.size(), first.size(), first) == 0);  // a tail of it
  if (first.size() != start.size()) {
    // The start header's head, 12 digits, CR and LF, and perhaps an XON.
    const size_t cut = start.size() - first.size(), whole = std::string(TERM_ZMODEM_START).size() + 12 + 2;
    QBX_FUZZ_CHECK(start.rfind(TERM_ZMODEM_START, 0) == 0);
    QBX_FUZZ_CHECK(cut == whole || (cut == whole + 1 && start[whole] == '\x11'));
  }
  return 0;
}

// What a transfer program reports on its standard error (rz names the files
// the BBS offered, so a BBS chooses these bytes): the names it kept are read
// from it, and whatever it holds, the list has no byte that would drive the
// screen and names nothing that is not in the report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "term/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string errors(reinterpret_cast<const char*>(data), size);
  const std::string names = TransferSkipped(errors);
  for (unsigned char c : names) QBX_FUZZ_CHECK(c >= 32 && c != 127);
  // Each name is the report's text after a "skipped: " up to its line end.
  QBX_FUZZ_CHECK(names.empty() == (errors.find("skipped: ") == std::string::npos));
  QBX_FUZZ_CHECK(names.size() <= errors.size());
  return 0;
}

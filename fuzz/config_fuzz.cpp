// The configuration file QBX93.CTL and the command line, any bytes at all.
// Input: the command line up to the first NUL byte (one parameter a line),
// then the file.  Reading either finishes or stops the start-up with
// "Invalid parameter" (exit code 0); what it leaves is in range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/config.h"
#include "door/doorrec.h"
#include "fuzzsupport.h"
#include "pc/system.h"

namespace {

// Each line handed to the extension handler keeps its pieces within 80.
void Extension() {
  QBX_FUZZ_CHECK(!cfg.extkeyword.empty());
  QBX_FUZZ_CHECK(cfg.extkeyword.size() <= 80 && cfg.extargument.size() <= 80 && cfg.extrest.size() <= 80);
}

bool KnownKind(int k) { return k == 0 || k == 1 || k == 2 || k == 4 || k == 5 || (k >= 7 && k <= 13); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  qbxfuzz::reader in(data, size);
  std::vector<std::string> params;
  {
    std::string line = in.Until(0);
    qbxfuzz::reader words(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    while (words.left() && params.size() < 16) params.push_back(words.Until('\n'));
  }
  qbxfuzz::ResetPc();
  DoorStateReset();
  CfgReset();
  cfg.extension = Extension;
  pc::sys.params = params;
  qbxfuzz::WriteFile("QBX93.CTL", in.Rest());

  const int code = qbxfuzz::ExitCodeOf([] { ReadConfig("QBX93.CTL"); });
  QBX_FUZZ_CHECK(code == -1 || code == 0);
  if (code == -1) {
    QBX_FUZZ_CHECK(KnownKind(door.bbstype));
    QBX_FUZZ_CHECK(cfg.cfgmode <= 3);
  }
  QBX_FUZZ_CHECK(door.droppath.size() <= 255);
  QBX_FUZZ_CHECK(door.droppath.empty() || door.droppath.back() == '\\');
  QBX_FUZZ_CHECK(door.bbsname.size() <= 255 && door.sysopfirst.size() <= 255 && door.sysoplast.size() <= 255);
  return 0;
}

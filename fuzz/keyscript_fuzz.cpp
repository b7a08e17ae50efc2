// The key script (--keys=FILE), any bytes at all.  A script either loads, or
// gives "FILE: line N: ..." and types nothing; a script that loads types
// exactly the keys of its steps, in order, and runs out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/idle.h"
#include "pc/keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::ResetPc();
  pc::KeyScriptReset();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string err = pc::KeyScriptLoad(text, "fuzz.keys");
  if (!err.empty()) {
    QBX_FUZZ_CHECK(err.rfind("fuzz.keys: line ", 0) == 0);
    QBX_FUZZ_CHECK(pc::keyscript.steps.empty());
    QBX_FUZZ_CHECK(pc::KeyScriptDone());
    return 0;
  }
  std::vector<uint8_t> want;
  int lastline = 1;
  for (const pc::keystep& st : pc::keyscript.steps) {
    QBX_FUZZ_CHECK(st.line >= lastline);
    lastline = st.line;
    if (st.kind == pc::keystepkind::key) {
      want.push_back(st.ascii);
      if (st.ascii == 0) want.push_back(st.scan);
    } else if (st.kind == pc::keystepkind::wait) {
      QBX_FUZZ_CHECK(st.a >= 0 && st.a <= 86400000);
    } else if (st.kind == pc::keystepkind::snap) {
      QBX_FUZZ_CHECK(!st.file.empty());
    }
  }

  // Reads every key the script types; each wait of the loop moves the
  // manual clock on, at least to the end of a running <wait>.
  std::vector<uint8_t> got;
  const size_t passes = 2 * pc::keyscript.steps.size() + 4;
  for (size_t pass = 0; pass < passes; pass++) {
    while (pc::KeyPressed()) got.push_back(pc::ReadKey());
    if (pc::KeyScriptDone()) break;
    pc::IdleWait(86400001);
  }
  while (pc::KeyPressed()) got.push_back(pc::ReadKey());
  QBX_FUZZ_CHECK(pc::KeyScriptDone());
  QBX_FUZZ_CHECK(got == want);
  pc::KeyScriptReset();
  return 0;
}

// The key script (--keys=FILE), any bytes at all.  A script either loads, or
// gives "FILE: line N: ..." and types nothing; a script that loads types
// exactly the keys of its steps, in order, each <until> is met by its text
// written to the console, and the script runs out.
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
    } else if (st.kind == pc::keystepkind::snap || st.kind == pc::keystepkind::until) {
      QBX_FUZZ_CHECK(!st.file.empty());
    }
  }

  // Plays the program: reads every key the script types, lets the manual
  // clock run to the end of a <wait>, and writes the text an <until> waits
  // for (in two pieces, the second in a later write).
  std::vector<uint8_t> got;
  const size_t passes = 2 * pc::keyscript.steps.size() + 4;
  for (size_t pass = 0; pass < passes; pass++) {
    while (pc::KeyPressed()) got.push_back(pc::ReadKey());
    if (pc::KeyScriptDone()) break;
    const pc::keystep& st = pc::keyscript.steps[pc::keyscript.next];
    if (st.kind == pc::keystepkind::until) {
      const size_t half = st.file.size() / 2;
      pc::CrtWrite(st.file.substr(0, half));
      pc::CrtWrite(st.file.substr(half));
      QBX_FUZZ_CHECK(pc::keyscript.met > pc::keyscript.passed);  // the text met it
    } else if (st.kind == pc::keystepkind::wait) {
      pc::IdleWait(86400001);  // the script's timer: the clock moves on, nothing sleeps
    }
  }
  while (pc::KeyPressed()) got.push_back(pc::ReadKey());
  QBX_FUZZ_CHECK(pc::KeyScriptDone());
  QBX_FUZZ_CHECK(got == want);
  pc::KeyScriptReset();
  return 0;
}

// What the terminal's in-process session tests share: running the session on
// a key script, and the console's text as the caller sees it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "pc/crt.h"
#include "pc/keyscript.h"
#include "support/halting.h"
#include "term/termmode.h"

namespace termtest {

// Runs the session on the keys: its result, or the halt's code when it halted.
inline int RunSession(const std::string& keys) {
  EXPECT_EQ(pc::KeyScriptLoad(keys, "keys"), "");
  int result = -1;
  int halted = qbxtest::ExitCodeOf([&] { result = TermSession(); });
  return halted >= 0 ? halted : result;
}

// The console's 25 rows, each followed by a line end.
inline std::string ScreenText() {
  std::string s;
  for (int y = 1; y <= 25; y++) s += pc::CrtRowText(y) + "\n";
  return s;
}

}  // namespace termtest

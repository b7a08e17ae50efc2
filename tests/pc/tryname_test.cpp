// The name a caller of qbx93 --try types: what is kept, what is echoed.
#include <gtest/gtest.h>

#include <string>

#include "pc/host/tryhost.h"

namespace {

TEST(TryName, KeepsPrintableTextAndEchoesWhatItKeeps) {
  const struct {
    std::string typed;
    std::string name, echo;
    bool done;
  } cases[] = {
      {"Ann Lee\r", "Ann Lee", "Ann Lee\r\n", true},
      {"Ann\n", "Ann", "Ann\r\n", true},  // a client that ends the line with LF alone
      {"  Ann Lee  \r", "Ann Lee", "  Ann Lee  \r\n", true},
      {"J\x01o\x07hn\r", "John", "John\r\n", true},               // control bytes
      {"Jo\x1b[Ahn\x1b[1;5C\r", "John", "John\r\n", true},        // arrows, also with a modifier
      {"Jo\x1bOAhn\r", "John", "John\r\n", true},                 // a keypad arrow
      {"Jo\x1bxhn\r", "John", "John\r\n", true},                  // ESC and one byte: the byte goes too
      {"Jox\x08hn\r", "John", "Jox\b \bhn\r\n", true},            // BS
      {"Jox\x7fhn\r", "John", "Jox\b \bhn\r\n", true},            // DEL
      {"\x7f\x08" "Ann\r", "Ann", "Ann\r\n", true},               // nothing to take back
      {"J\xe9r\xf4me\r", "Jrme", "Jrme\r\n", true},               // bytes above 7Eh
      {"Ann", "Ann", "Ann", false},                               // no line end yet
      {"Ann\rLee", "Ann", "Ann\r\n", true},                       // nothing after the line end
      {std::string(40, 'x') + "\r", std::string(30, 'x'), std::string(30, 'x') + "\r\n", true},
      {"\r", "", "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    pc::host::nameentry e;
    std::string echo;
    for (char ch : c.typed) echo += pc::host::NameByte(e, static_cast<uint8_t>(ch), 30);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(e.done, c.done);
  }
}

}  // namespace

// The caller's keys in ANSI play: bytes to play's key codes.
#include "visit/ansikeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/play.h"

namespace {

// Feeds bytes, then the line goes quiet: the keys that came out.
std::vector<int> Keys(const std::string& bytes) {
  ansikeysrec k;
  std::vector<int> keys;
  for (char c : bytes) {
    // One byte can release two keys: an ESC is held back until the next byte shows whether a
    // sequence begins, so the x of ESC x yields 27 and 'x' together.
    int out[2];
    const int n = AnsiKeyFeed(k, static_cast<uint8_t>(c), out);
    for (int i = 0; i < n; i++) keys.push_back(out[i]);
  }
  // The quiet line settles what is still pending: a lone ESC becomes key 27, while an unfinished
  // sequence or half a UTF-8 character gives a negative value and no key.
  const int last = AnsiKeyEnd(k);
  if (last >= 0) keys.push_back(last);
  return keys;
}

TEST(AnsiKeys, ArrowsInBothFormsDigitsAndLettersAndSequencesDroppedWhole) {
  // Many cases end in a plain digit to show that the decoder is back in its normal state after
  // dropping something. The overlong CSI, for one, must swallow its final A instead of giving
  // KEY_UP, and still let the 6 through.
  struct {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT}},
      {"an arrow with a modifier", "\x1b[1;5C", {KEY_RIGHT}},
      {"digits and letters", "8462q?Z", {'8', '4', '6', '2', 'q', '?', 'Z'}},
      {"Ctrl-L", "\x0c", {12}},
      {"function keys and Home", "\x1b[15~\x1bOP\x1b[H\x1b[1~6", {'6'}},
      {"a private sequence", "\x1b[?25h4", {'4'}},
      {"a lone ESC", "\x1b", {27}},
      {"ESC and a letter", "\x1bx", {27, 'x'}},
      {"two ESCs and an arrow", "\x1b\x1b[A", {27, KEY_UP}},
      {"a CSI cut by a control", "\x1b[1\r", {'\r'}},
      {"a CSI cut by ESC", "\x1b[\x1bOB", {KEY_DOWN}},
      {"an SS3 cut by a digit", "\x1bO6", {'6'}},
      {"unfinished CSI at the end", "\x1b[12", {}},
      {"a CSI too long", "\x1b[" + std::string(20, '1') + "A6", {'6'}},
      {"bytes from 80h", "\x1b[\x9b" "6", {0x9b, '6'}},
      {"a cursor report", "\x1b[12;40R", {ANSI_KEY_REPORT}},
      {"a report among keys", "6\x1b[1;1R4", {'6', ANSI_KEY_REPORT, '4'}},
      {"a private R is no report", "\x1b[?12;40R", {}},
      {"one number is no report", "\x1b[12R", {}},
      {"three numbers are none", "\x1b[1;2;3R", {}},
      {"a report cut by a CR", "\x1b[12;4\r0R", {'\r', '0', 'R'}},
      {"UTF-8 letters dropped whole", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "8", {'8'}},
      {"a zero-width no-break space", "\xef\xbb\xbf" "2", {'2'}},
      {"a lead byte then ASCII", "\xc3" "6", {'6'}},
      {"half a character then an arrow", "\xe2\x82\x1b[A", {KEY_UP}},
      {"half a character at the end", "\xe2\x82", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Keys(c.bytes), c.keys) << c.name;
}

TEST(AnsiKeys, ACursorReportKeepsItsRowAndColumnWhicheverWayItArrives) {
  // The numbers are read from the decoder's state after the report key came out. A missing row
  // counts as 0, and an oversized one is held at 9999.
  struct {
    std::string bytes;
    int row, col;
  } cases[] = {
      {"\x1b[5;17R", 5, 17},
      {"\x1b[24;80R", 24, 80},
      {"\x1b[;3R", 0, 3},
      {"\x1b[99999999;1R", 9999, 1},
  };
  for (const auto& c : cases) {
    ansikeysrec k;
    int got = 0;
    for (char ch : c.bytes) {
      int out[2];
      // One byte at a time, as a line split anywhere hands them over.
      const int n = AnsiKeyFeed(k, static_cast<uint8_t>(ch), out);
      for (int i = 0; i < n; i++) {
        // substr(1) leaves the ESC out of the failure message, so a terminal showing it prints the
        // report as text.
        EXPECT_EQ(out[i], ANSI_KEY_REPORT) << c.bytes.substr(1);
        got++;
      }
    }
    EXPECT_EQ(got, 1) << c.bytes.substr(1);
    EXPECT_EQ(k.row, c.row) << c.bytes.substr(1);
    EXPECT_EQ(k.col, c.col) << c.bytes.substr(1);
  }
}

TEST(AnsiKeys, AFloodOfArrowsGivesOneKeyEach) {
  std::string flood;
  // Even steps send the CSI form and odd ones the SS3 form. All 1000 keys must come out, as the
  // decoder itself drops no backlog; the limit of four keys tested in ansiplay_test.cpp belongs to
  // AnsiPollKey.
  for (int i = 0; i < 1000; i++) flood += i % 2 ? "\x1bOC" : "\x1b[C";
  const std::vector<int> keys = Keys(flood);
  // This has to stop the test on failure, since the loop below would pass on an empty list.
  ASSERT_EQ(keys.size(), 1000u);
  for (int k : keys) ASSERT_EQ(k, KEY_RIGHT);
}

}  // namespace

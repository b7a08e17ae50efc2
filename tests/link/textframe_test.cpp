// The text framing's code: bytes to printable characters and back, and the
// receiver's filter for what a text channel puts in.
#include "link/textframe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/textchannel.h"

namespace {

using bytes = std::vector<uint8_t>;

std::string Encode(const bytes& b) {
  textencoderec e;
  std::string out;
  uint8_t c[2];
  for (uint8_t v : b) {
    int n = TextEncode(e, v, c);
    out.append(reinterpret_cast<char*>(c), size_t(n));
  }
  if (TextEncodeEnd(e, c) == 1) out += char(c[0]);
  return out;
}

// The receiver's side: the filter, then the code's characters into n bytes.
bytes Decode(const std::string& wire, size_t n, textfilterrec& f) {
  bytes out;
  textdecoderec d;
  for (char ch : wire) {
    int c = TextFilter(f, uint8_t(ch));
    if (c < 0 || TextDigitValue(uint8_t(c)) < 0) continue;
    uint8_t b = 0;
    if (out.size() < n && TextDecode(d, unsigned(TextDigitValue(uint8_t(c))), b)) out.push_back(b);
  }
  return out;
}

struct codecase {
  bytes wire;  // data and checksum, as a block carries them
  const char* text;
};

TEST(textframe, BlocksBecomeFourCharactersForEveryThreeBytesWithoutPadding) {
  const codecase cases[] = {
      {{0, 0}, "AAA"},                          // an empty block: its zero checksum
      {{1, 2, 255, 1, 2}, "AQL/AQI"},           // 1, 2, 255 and their sum 258
      {{10, 12, 9, 0, 31}, "CgwJAB8"},          // LF, FF and TAB stay inside the code
      {{255, 255, 255, 2, 253}, "////Av0"},     // FFh never travels as itself
      {{6, 0, 6}, "BgAG"},                      // exactly four for three
      {{0xFB, 0xEF, 0xBE}, "++++"},             // the last two digits
  };
  for (const codecase& c : cases) {
    EXPECT_EQ(Encode(c.wire), c.text);
    EXPECT_EQ(std::string(c.text).size(), TextBlockChars(uint32_t(c.wire.size() - 2)));
    textfilterrec f;
    EXPECT_EQ(Decode(c.text, c.wire.size(), f), c.wire) << c.text;
  }
}

TEST(textframe, EveryByteValueGoesThroughAsPrintableAsciiOnly) {
  bytes all;
  for (int v = 0; v < 256; v++) all.push_back(uint8_t(v));
  for (int v = 255; v >= 0; v--) all.push_back(uint8_t(v));
  const std::string text = Encode(all);
  EXPECT_EQ(text.size(), TextBlockChars(uint32_t(all.size() - 2)));
  for (char c : text) {
    EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(uint8_t(c));
    EXPECT_NE(c, char(TEXT_ACK));
    EXPECT_NE(c, char(TEXT_NAK));
  }
  textfilterrec f;
  EXPECT_EQ(Decode(text, all.size(), f), all);
}

struct filtercase {
  const char* name;
  std::string in;
  std::string counted;  // what the receiver takes of it
};

TEST(textframe, TheReceiverPassesOverWhatATextChannelPutsIn) {
  const filtercase cases[] = {
      {"line ends", "AQ\r\nL/\rA\nQI", "AQL/AQI"},
      {"clear screen of an FF", "AQ\x1b[2J\x1b[HL/", "AQL/"},
      {"colours with parameters", "\x1b[1;33;44mAQ\x1b[0m", "AQ"},
      {"blanks of a TAB, NUL and DEL", std::string("A    Q\x00\x7f" "B", 9), "AQB"},
      {"bytes above 7Eh, FFh doubled", "A\xff\xffQ\xb0", "AQ"},
      {"ESC, intermediate and final", "\x1b(BAQ\x1b" "7L", "AQL"},
      {"ESC and a digit", "\x1b" "8AQ", "AQ"},
      {"a sequence cut by CAN", "\x1b[12\x18" "AQ", "AQ"},
      {"a sequence over a line end", "\x1b[\r\n2JAQ", "AQ"},
      {"answers outside sequences", "!\x1b[?25h?", "!?"},
      {"a second ESC starts anew", "\x1b\x1b[HAQ", "AQ"},
  };
  for (const filtercase& c : cases) {
    textfilterrec f;
    std::string got;
    for (char ch : c.in) {
      int v = TextFilter(f, uint8_t(ch));
      if (v >= 0) got += char(v);
    }
    EXPECT_EQ(got, c.counted) << c.name;
  }
}

TEST(textframe, ASequenceThatBeganBeforeABlockIsStillPassedOver) {
  textfilterrec f;
  EXPECT_EQ(TextFilter(f, 0x1b), -1);
  EXPECT_EQ(TextFilter(f, '['), -1);
  EXPECT_EQ(Decode("2JBgAG", 3, f), (bytes{6, 0, 6}));
}

TEST(textframe, EveryChannelStandInChangesABinaryBlockButNotItsCode) {
  // LF, TAB, FF, NUL, DEL and FFh, each of which some channel changes.
  const bytes wire = {'\n', '\t', '\f', 0, 0x7F, 0xFF, 1, 0x02, 0x8D};
  const std::string text = Encode(wire);
  for (auto kind : {qbxtest::channelkind::lfcrlf, qbxtest::channelkind::tabff, qbxtest::channelkind::ffdouble}) {
    qbxtest::textchannel ch{kind};
    EXPECT_NE(ch.Through(wire.data(), wire.size()), std::string(wire.begin(), wire.end())) << qbxtest::ChannelName(kind);
    qbxtest::textchannel fresh{kind};
    const std::string got = fresh.Through(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(got, text) << qbxtest::ChannelName(kind);
  }
}

}  // namespace

/*
 * Builds 128-byte PCBOARD.SYS records in memory, writes them out and checks what ReadDropFile
 * makes of them. Type 4 selects the PCB12 layout and type 10 the PCB14 one, which differ in
 * offsets, name splitting and the way time is stored. PCB12 times are Microsoft Binary Format
 * singles, so the number decoder is tested first, with a separate encoder supplying its input.
 * Changes to a test's record accumulate from one read to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "door/doortest.h"
#include "door/dropfile.h"
#include "door/pcboard.h"

namespace {

using doortest::DoorTest;
using doortest::Fixture;
using doortest::WriteFile;

// Encodes v as a Microsoft Binary Format single (test side, independent of the reader).
std::string Mbf(double v) {
  // Zero has no leading 1 bit to drop, so the formula below cannot encode it; a zero exponent byte
  // stands for it.
  if (v == 0) return std::string(4, '\0');
  int e;
  double m = std::frexp(std::fabs(v), &e);  // v = m * 2^e, m in [0.5, 1)
  // Doubling m puts it in [1, 2); the leading 1 is implied and not stored, and the rest is scaled
  // by 2^23. For 3, m is 0.75 and f is 0x400000.
  uint32_t f = static_cast<uint32_t>(std::lround((m * 2 - 1) * 8388608.0));
  std::string b(4, '\0');
  b[0] = static_cast<char>(f & 0xFF);
  b[1] = static_cast<char>((f >> 8) & 0xFF);
  // The sign takes the bit the implied 1 would have filled: -3 gives 0x40 | 0x80 = 0xC0.
  b[2] = static_cast<char>(((f >> 16) & 0x7F) | (v < 0 ? 0x80 : 0));
  // frexp's exponent is one higher than that of a mantissa in [1, 2), hence the -1. The value 1
  // has e = 1 and gives 0x81.
  b[3] = static_cast<char>(e - 1 + 129);
  return b;
}

double FromBytes(const std::string& b) { return MbfToReal(reinterpret_cast<const uint8_t*>(b.data())); }

TEST(MbfToRealTest, DecodesAndTruncatesTowardZero) {
  const uint8_t one[4] = {0x00, 0x00, 0x00, 0x81};
  EXPECT_EQ(MbfToReal(one), 1.0);
  const uint8_t minus_three[4] = {0x00, 0x00, 0xC0, 0x82};  // -(1 + 0.5) * 2
  EXPECT_EQ(MbfToReal(minus_three), -3.0);
  // The exponent byte alone decides: a zero there means 0 whatever the mantissa bits hold.
  const uint8_t zero_exp[4] = {0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(MbfToReal(zero_exp), 0.0);
  EXPECT_EQ(FromBytes(Mbf(2.75)), 2.0);
  EXPECT_EQ(FromBytes(Mbf(-2.75)), -2.0);
  EXPECT_EQ(FromBytes(Mbf(0.5)), 0.0);
  EXPECT_EQ(FromBytes(Mbf(86399)), 86399.0);
  const uint8_t huge[4] = {0xFF, 0xFF, 0x7F, 0xFF};
  EXPECT_GT(MbfToReal(huge), 1e37);
}

struct PcbTest : DoorTest {
  // Starts all blank, so a field that a test does not set reads as spaces.
  std::string rec = std::string(128, ' ');
  // Replaces as many bytes as it inserts, which keeps the record at 128 as long as the field fits.
  // Text holding NULs needs an explicit length.
  void Put(size_t at, const std::string& s) { rec.replace(at, s.size(), s); }
  int Read(int kind) {
    WriteFile("PCBOARD.SYS", rec);
    door.bbstype = static_cast<uint8_t>(kind);
    return qbxtest::ExitCodeOf([] { ReadDropFile(); });
  }
  // The parameters follow the sum a + c - b: logged on, plus seconds allowed, minus the time at
  // the door.
  void Pcb12Times(double a, double c, double b) {
    Put(PCB12_LOGGEDON, Mbf(a));
    Put(PCB12_ALLOWED, Mbf(c));
    Put(PCB12_ATDOOR, Mbf(b));
  }
};

TEST_F(PcbTest, Pcb14FixtureFieldsAtTheirOffsets) {
  rec = Fixture("PCB14.SYS");
  ASSERT_EQ(rec.size(), 128u);
  EXPECT_EQ(rec.substr(PCB14_SPEED, 5), "9600 ");
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.firstname, "JOHN");
  EXPECT_EQ(door.lastname, "VAN DYKE");
  EXPECT_EQ(door.timelimit, 55);
  EXPECT_EQ(door.comport, 2);
  EXPECT_EQ(door.accesslevel, 50);
}

TEST_F(PcbTest, Pcb14LocalSpeedMakesALocalCall) {
  rec = Fixture("PCB14.SYS");
  Put(PCB14_SPEED, "Local");
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.baudrate, 0);
  EXPECT_EQ(door.comport, 0);
  EXPECT_TRUE(door.localmode);
}

// Port 0 alone makes the call local and leaves the speed at 9600, whereas the speed "Local" clears
// both speed and port.
TEST_F(PcbTest, Pcb14PortZeroIsLocalAndPortSurvivesWithSpeed) {
  rec = Fixture("PCB14.SYS");
  Put(PCB14_PORT, "0");
  ASSERT_EQ(Read(10), -1);
  EXPECT_TRUE(door.localmode);
  EXPECT_EQ(door.baudrate, 9600);
}

// With a blank first-name field the first name is one space and the whole full name becomes the
// last name. Otherwise the last name is what follows the first name, its inner blanks kept. NUL
// padding is dropped in both fields.
TEST_F(PcbTest, Pcb14Names) {
  Put(PCB14_SPEED, "2400 ");
  Put(PCB14_FIRSTNAME, std::string(15, ' '));
  Put(PCB14_FULLNAME, std::string("MADONNA") + std::string(18, '\0'));
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.firstname, " ");
  EXPECT_EQ(door.lastname, "MADONNA");
  Put(PCB14_FIRSTNAME, std::string("\0\0ANN\0\0", 7) + std::string(8, ' '));
  Put(PCB14_FULLNAME, "ANN  DE LA ROSA          ");
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.firstname, "ANN");
  EXPECT_EQ(door.lastname, "DE LA ROSA");
}

TEST_F(PcbTest, Pcb14GraphicsFlag) {
  struct {
    char flag;
    int graphics;
  } cases[] = {{'Y', 3}, {'N', 1}, {'7', 1}, {'y', 1}, {'X', 1}, {'\0', 1}};
  for (const auto& c : cases) {
    Put(PCB14_GRAPHICS, std::string(1, c.flag));
    ASSERT_EQ(Read(10), -1);
    EXPECT_EQ(door.graphics, c.graphics) << c.flag;
    EXPECT_EQ(door.ansi, c.graphics == 3);
  }
}

// The two bytes form a signed word: 0x012C is 300, 0xFFFF is -1 and gives 0, and 0x7FFF is 32767,
// which maxtime cuts to 60.
TEST_F(PcbTest, Pcb14MinutesLowByteFirstAndNegativeGivesZero) {
  Put(PCB14_MINUTES, std::string("\x2C\x01", 2));  // 300
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.timelimit, 300);
  Put(PCB14_MINUTES, std::string("\xFF\xFF", 2));
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.timelimit, 0);
  door.maxtime = 60;
  Put(PCB14_MINUTES, std::string("\xFF\x7F", 2));
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.timelimit, 60);
}

// An unlisted speed falls back to 300, and so does "Lo", which also makes the call local.
TEST_F(PcbTest, Pcb12SpeedTable) {
  struct {
    const char* speed;
    int baud;
    bool local;
  } cases[] = {{"12", 1200, false}, {"24", 2400, false}, {"48", 4800, false}, {"96", 9600, false},
               {"19", 19200, false}, {"14", 300, false}, {"30", 300, false},  {"Lo", 300, true},
               {"\0\0", 300, false}};
  for (const auto& c : cases) {
    // The explicit length keeps the two NULs of the last case, which would otherwise be an empty
    // string.
    Put(PCB12_SPEED, std::string(c.speed, 2));
    ASSERT_EQ(Read(4), -1) << c.speed;
    EXPECT_EQ(door.baudrate, c.baud) << c.speed;
    EXPECT_EQ(door.localmode, c.local) << c.speed;
  }
}

// A NUL separates the names just as a blank does. An all-blank field gives two empty names here,
// not the single space of the PCB14 layout.
TEST_F(PcbTest, Pcb12NameDropsEveryBlankAndNul) {
  Put(PCB12_FULLNAME, std::string("JOHN\0VAN  DYKE", 14) + std::string(11, '\0'));
  ASSERT_EQ(Read(4), -1);
  EXPECT_EQ(door.firstname, "JOHN");
  EXPECT_EQ(door.lastname, "VANDYKE");
  Put(PCB12_FULLNAME, std::string(25, ' '));
  ASSERT_EQ(Read(4), -1);
  EXPECT_EQ(door.firstname, "");
  EXPECT_EQ(door.lastname, "");
}

TEST_F(PcbTest, Pcb12GraphicsAndAccess) {
  Put(PCB12_GRAPHICS, "0");
  ASSERT_EQ(Read(4), -1);
  EXPECT_EQ(door.graphics, 1);
  EXPECT_EQ(door.accesslevel, 0);
  Put(PCB12_GRAPHICS, "1");
  ASSERT_EQ(Read(4), -1);
  EXPECT_EQ(door.graphics, 3);
}

// In the first case 36000 + 3600 - 37800 leaves 1800 seconds, or 30 minutes. Results are held to 0
// through 255, and a lower maxtime then wins.
TEST_F(PcbTest, Pcb12Times) {
  struct {
    double a, c, b;
    int minutes;
  } cases[] = {
      {36000, 3600, 37800, 30},      // 1800 seconds left
      {0, 5430, 0, 91},              // 90.5 minutes: the half rounds up
      {0, 5369, 0, 89},              // 89.48
      {100, 5400.9, 100, 90},        // whole seconds only
      {0, 15330, 0, 255},            // 255.5 minutes rounds to 256: cut to 255
      {0, 1e9, 0, 255},
      {36000, 600, 40000, 0},        // negative time left: 0
      {0, -5430, 0, 0},
  };
  for (const auto& c : cases) {
    Pcb12Times(c.a, c.c, c.b);
    ASSERT_EQ(Read(4), -1);
    EXPECT_EQ(door.timelimit, c.minutes) << c.c;
  }
  door.maxtime = 100;
  Pcb12Times(0, 1e9, 0);
  ASSERT_EQ(Read(4), -1);
  EXPECT_EQ(door.timelimit, 100);
}

// One missing byte is enough to halt the door, with exit code 0. The second check searches the log
// because the first message is still in it.
TEST_F(PcbTest, ShortRecordFailsWithTheReadersMessage) {
  StartLog();
  rec = Fixture("PCB12.SYS").substr(0, 127);
  EXPECT_EQ(Read(4), 0);
  EXPECT_EQ(Log(), "\a\aERROR: Can't read system file PCBOARD.SYS\r\n\a\a");
  rec = Fixture("PCB14.SYS").substr(0, 100);
  EXPECT_EQ(Read(10), 0);
  EXPECT_NE(Log().find("ERROR: ... Unable to open pcboard.sys file..."), std::string::npos);
}

TEST_F(PcbTest, LongerFileUsesOnlyTheFirstRecord) {
  rec = Fixture("PCB14.SYS") + std::string(400, 'Z');
  ASSERT_EQ(Read(10), -1);
  EXPECT_EQ(door.firstname, "JOHN");
  EXPECT_EQ(door.timelimit, 55);
}

}  // namespace

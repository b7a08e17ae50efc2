// Damaged drop files and configuration files: random bytes, truncated
// fixtures, overlong lines and NUL bytes never crash a reader, and whatever
// comes in, the door state stays within its fields' ranges.
#include <gtest/gtest.h>

#include <random>

#include "door/doortest.h"
#include "door/dropfile.h"

namespace {

using doortest::DoorTest;
using doortest::Fixture;
using doortest::WriteFile;

// Pairs a reader with the sample that fits it. Kinds 4 and 10 open the same file name but need
// different records, so name and fixture are kept apart.
struct kindfile {
  int kind;
  const char* name;     // as the reader opens it
  const char* fixture;  // a well-formed sample to cut and damage
};
const kindfile kinds[] = {
    {3, "DORINFO1.DEF", "DORINFO1.DEF"}, {7, "DORINFO1.DEF", "DORINFO1.DEF"},
    {4, "PCBOARD.SYS", "PCB12.SYS"},     {5, "CHAIN.TXT", "CHAIN.TXT"},
    {8, "INFO.BBS", "INFO.BBS"},         {9, "CALLINFO.BBS", "CALLINFO.BBS"},
    {10, "PCBOARD.SYS", "PCB14.SYS"},    {11, "DOOR.SYS", "DOOR.SYS"},
    {12, "SFDOORS.DAT", "SFDOORS.DAT"},  {13, "JUMPER.DAT", "JUMPER.DAT"},
    {14, "DOOR32.SYS", "bbs/synchronet/DOOR32.SYS"},
};

// The seed is fixed and each test gets a fresh fixture object, so a failing input comes back on
// the next run and does not depend on which tests ran before.
struct DropFuzzTest : DoorTest {
  std::mt19937 rng{20261222};

  std::string RandomBytes(size_t n, bool text) {
    // An array instead of a pointer, so that sizeof counts past the NUL inside it. Subtracting one
    // drops only the terminating NUL. CR LF appears twice to make line breaks more frequent.
    static const char alphabet[] = "0123456789 $+-.:,TRUEFALSGRCOMBAUDLcolr\r\n\r\n\0\x1a";
    std::string s(n, '\0');
    for (auto& c : s)
      c = text ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng() & 0xFF);
    return s;
  }

  // Damages a sample in one of several ways.
  std::string Damage(const std::string& good) {
    std::string s = good;
    switch (rng() % 6) {
      // The + 1 allows the full length as well as length 0, and keeps the divisor from being zero.
      case 0: s.resize(rng() % (good.size() + 1)); break;                    // truncated
      case 1: s = RandomBytes(rng() % 600, false); break;                    // binary garbage
      case 2: s = RandomBytes(rng() % 600, true); break;                     // plausible junk
      case 3: s.insert(rng() % (s.size() + 1), std::string(4000 + rng() % 4000, 'A')); break;  // overlong line
      // The empty check comes before each rng() % s.size(), which would otherwise divide by zero.
      case 4:
        for (int i = 0; i < 20 && !s.empty(); i++) s[rng() % s.size()] = '\0';  // NUL bytes
        break;
      default:
        for (int i = 0; i < 10 && !s.empty(); i++) s[rng() % s.size()] = static_cast<char>(rng() & 0xFF);
        break;
    }
    return s;
  }

  // Holds for any input, so it asks for ranges and not for values. Time has no lower bound here
  // because negative limits are kept, and ansi must agree with graphics even after the level has
  // wrapped.
  void CheckInvariants() {
    EXPECT_LE(door.firstname.size(), 30u);
    EXPECT_LE(door.lastname.size(), 30u);
    EXPECT_LE(door.bbsname.size(), 255u);
    EXPECT_LE(door.sysopfirst.size(), 255u);
    EXPECT_GE(door.node, 1);
    EXPECT_EQ(door.ansi, door.graphics >= 3);
    EXPECT_LE(door.timelimit, static_cast<int>(door.maxtime));
    for (char c : door.firstname + door.lastname) EXPECT_FALSE(c >= 'a' && c <= 'z');
  }
};

TEST_F(DropFuzzTest, DamagedDropFilesNeverCrashAnyReader) {
  int runs = 0;
  for (const auto& k : kinds) {
    std::string good = Fixture(k.fixture);
    for (int i = 0; i < 60; i++) {
      DoorStateReset();
      door.bbstype = static_cast<uint8_t>(k.kind);
      // Half the runs use 999. The others draw up to 69999 and wrap in sixteen bits, so 65536
      // gives a limit of 0.
      door.maxtime = static_cast<uint16_t>(rng() % 2 ? 999 : rng() % 70000);
      door.color1 = rng() % 2;
      WriteFile(k.name, Damage(good));
      int code = qbxtest::ExitCodeOf([] { ReadDropFile(); });
      // A record shorter than 128 bytes is the only failure a present file may give.
      if (code != -1) {
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(k.kind == 4 || k.kind == 10) << k.name;
        continue;
      }
      CheckInvariants();
      runs++;
    }
  }
  // Eleven kinds with 60 rounds make 660 reads, and only the 120 of kinds 4 and 10 may be refused.
  // The bound catches a reader that refuses nearly everything.
  EXPECT_GT(runs, 300);
}

TEST_F(DropFuzzTest, EveryPrefixOfEachSampleReads) {
  for (const auto& k : kinds) {
    std::string good = Fixture(k.fixture);
    // Steps of 7 cut the samples at varying places within their lines, starting with an empty
    // file.
    for (size_t n = 0; n <= good.size(); n += 7) {
      DoorStateReset();
      door.bbstype = static_cast<uint8_t>(k.kind);
      WriteFile(k.name, good.substr(0, n));
      int code = qbxtest::ExitCodeOf([] { ReadDropFile(); });
      bool pcb = k.kind == 4 || k.kind == 10;
      // Text readers must accept any prefix, even an empty one. A PCBoard record needs its 128
      // bytes, so a cut at 126 still has to stop with code 0.
      EXPECT_EQ(code, pcb && n < 128 ? 0 : -1) << k.name << " " << n;
      if (code == -1) CheckInvariants();
    }
  }
}

TEST_F(DropFuzzTest, DamagedConfigurationFilesStopCleanlyOrRead) {
  // The path climbs from the fixtures directory to the source root, so the damage is done to the
  // configuration file kept under data.
  std::string good = Fixture("../../../data/QBX93.CTL");
  for (int i = 0; i < 150; i++) {
    DoorStateReset();
    CfgReset();
    WriteFile("QBX93.CTL", Damage(good));
    int code = qbxtest::ExitCodeOf([] { ReadConfig("QBX93.CTL"); });
    EXPECT_TRUE(code == -1 || code == 0) << code;
    EXPECT_LE(door.bbsname.size(), 80u + 255u);
    EXPECT_LE(cfg.extkeyword.size(), 80u);
    EXPECT_LE(cfg.extrest.size(), 80u);
  }
}

TEST_F(DropFuzzTest, HostileCommandLinesStopCleanlyOrRead) {
  // An empty configuration file leaves the switches as the only input under test.
  WriteFile("QBX93.CTL", "");
  for (int i = 0; i < 200; i++) {
    DoorStateReset();
    std::vector<std::string> p;
    for (int j = rng() % 5; j > 0; j--) {
      std::string s = "/" + RandomBytes(rng() % 12, rng() % 2);
      // Purely random letters would seldom hit a given switch, so about half the parameters get
      // one of these eight. The size check is needed because a parameter may be the slash alone.
      if (s.size() > 1 && rng() % 2) s[1] = "LMSNPBFX"[rng() % 8];
      p.push_back(s);
    }
    Params(p);
    int code = qbxtest::ExitCodeOf([] { ReadConfig("QBX93.CTL"); });
    EXPECT_TRUE(code == -1 || code == 0);
    EXPECT_LE(door.droppath.size(), 255u);
    // Whatever the switches contain, they must not raise the kind above 2.
    EXPECT_LE(door.bbstype, 2);
  }
}

}  // namespace

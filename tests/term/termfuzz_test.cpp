// The terminal under a hostile BBS, seeded and bounded: hang-ups at every
// stage of an activation, random values in every start block, damaged
// checksums and blocks that never arrive intact.  The terminal must end the
// way the line says (a hang-up ends the program with exit code 0 and its
// message, anything else returns to terminal mode), report only positions
// inside the maze and counts in range, and leave its files whole.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <random>

#include "display/displaytest.h"
#include "game/gamestate.h"
#include "link/protocol.h"
#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "term/session.h"
#include "termfixture.h"

namespace termtest {
namespace {

std::deque<uint8_t> keys;
bool Feed() {
  if (!session.ingame || !pc::crt.keys.empty() || keys.empty()) return false;
  pc::CrtPushKey(keys.front());
  keys.pop_front();
  return true;
}

class termfuzz : public termfixture {
 protected:
  void SetUp() override {
    termfixture::SetUp();
    qbxtest::CopyGameData(dir->path());
    keys.clear();
    pc::IdleAddPoller(Feed);
  }
  // The terminal's files are either absent or whole.
  void FilesWhole(const char* what) {
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string ext = e.path().extension().string();
      if (ext == ".MAP" || ext == ".MAZ") {
        EXPECT_EQ(std::filesystem::file_size(e.path()), GRID_BYTES) << what;
      }
    }
  }
};

TEST_P(termfuzz, AHangUpAtAnyStageEndsTheProgramWithItsMessageAndWholeFiles) {
  for (uint32_t seed = 1; seed <= 24; seed++) {
    Restart();
    qbxtest::CopyGameData(dir->path());
    keys = {'6', '6', '8', '2', '4', 'q'};
    std::mt19937 rnd(seed);
    const int stage = int(rnd() % 4);
    const int block = 1 + int(rnd() % BLK_PLAYER);  // start sequence: the block cut short
    const int cmd = int(rnd() % 6);                  // game mode: the command cut short
    const int cut = int(rnd() % 9);
    std::string why = "seed " + std::to_string(seed) + " stage " + std::to_string(stage);
    const startblocks s = PlainGame();
    peer->Run([&](termpeer& p) {
      for (;;)
        if (p.Get() == 13) break;
      if (stage == 0) {
        p.SendText(std::string("10205039 ").substr(0, size_t(cut)));
        p.HangUp();
        return;
      }
      p.SendText("10205039 ");
      std::map<int, faults> f;
      if (stage == 1) {
        f[block].closeafter = cut;
        if (block == BLK_ANSWER) f[block].closeafter = cut % 3;
      }
      doorstart d = DoorStart(p, s, f);
      if (!d.completed) return;
      for (int i = 0;; i++) {
        if (stage == 2 && i == cmd) {
          faults h;
          h.closeafter = 0;
          p.RecvBlock(1, h);
        }
        if (DoorCommand(p).code == CMD_QUIT) break;
      }
      faults h;
      h.closeafter = stage == 3 ? cut % 3 : 0;
      p.SendBlock({0}, h);
    });
    const int code = Activate();
    peer->Join();
    EXPECT_EQ(code, 0) << why;
    EXPECT_NE(ConsoleLog().find(HANGUP_TEXT), std::string::npos) << why;
    EXPECT_FALSE(pc::bgi.graphics) << why;
    FilesWhole(why.c_str());
  }
}

TEST_P(termfuzz, RandomStartBlocksAndDamagedTriesNeverLeadOutsideTheGame) {
  int played = 0;  // seeds whose game reported turns
  for (uint32_t seed = 1; seed <= 30; seed++) {
    Restart();
    qbxtest::CopyGameData(dir->path());
    std::mt19937 rnd(seed);
    auto noise = [&](bytes& b) {
      for (uint8_t& v : b)
        if (rnd() % 3 == 0) v = uint8_t(rnd());
    };
    startblocks s = PlainGame();
    noise(s.bbstag);
    noise(s.usertag);
    noise(s.status);
    noise(s.cheese);
    noise(s.roster);
    noise(s.slist);
    noise(s.time);
    noise(s.player);
    if (rnd() % 2) noise(s.maze);
    std::map<int, faults> f;
    for (int i = 0; i < 6; i++) f[1 + int(rnd() % BLK_PLAYER)] = linktest::BadSumTries({1, 3});
    const bool breaks = rnd() % 4 == 0;
    if (breaks) f[1 + int(rnd() % BLK_PLAYER)] = linktest::FailAll();
    keys.clear();
    const char moves[] = {'2', '4', '6', '8', 'x', '?', ' '};
    for (int i = 0; i < 40; i++) keys.push_back(uint8_t(moves[rnd() % 7]));
    keys.push_back('q');
    std::vector<command> got;
    peer->Run([&](termpeer& p) {
      DoorAnswer(p);
      doorstart d = DoorStart(p, s, f);
      if (d.completed)
        for (;;) {
          got.push_back(DoorCommand(p));
          if (got.back().code == CMD_QUIT) break;
        }
      p.SendBlock({0});
    });
    // The "?" standings take keys of their own: once the script is out, "q"
    // serves them and then ends play.
    pc::IdleAddPoller([] {
      if (session.ingame && pc::crt.keys.empty() && keys.empty()) pc::CrtPushKey('q');
      return false;
    });
    const int code = Activate();
    const std::string why = "seed " + std::to_string(seed);
    ASSERT_TRUE(peer->Join()) << why << " " << peer->error;
    EXPECT_EQ(code, -1) << why;
    EXPECT_FALSE(pc::bgi.graphics) << why;
    for (const command& c : got) {
      if (c.code == CMD_MOVE || c.code == CMD_STATE) {
        EXPECT_TRUE(InMaze(c.payload[0], c.payload[1])) << why;
      }
      if (c.code == CMD_STATE) {
        EXPECT_LE(c.payload[4], MAX_CARRIED) << why;
        EXPECT_LE(c.payload[5] | (c.payload[6] << 8), NUM_CHEESE) << why;
      }
      EXPECT_TRUE(c.code >= 1 && c.code <= 5) << why;
    }
    EXPECT_GE(session.minutes, 0) << why;
    FilesWhole(why.c_str());
    if (got.size() > 1) played++;
  }
  EXPECT_GE(played, 10);
}

TERM_TEST_DRIVERS(termfuzz);

}  // namespace
}  // namespace termtest

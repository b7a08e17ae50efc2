// The sysop's tools in-process on hand-made game files: the status as text
// and as JSON read back, the bulletins written on demand or after a save,
// and a new game begun only when the sysop said so and no visit is in the way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "door/config.h"
#include "door/doorrec.h"
#include "game/bulletin.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/gametest.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/host/hostlock.h"
#include "pc/random.h"
#include "pc/system.h"
#include "support/halting.h"
#include "visit/sysoptools.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Three players and a free slot among the first four: a name with CP437
// letters, one with an escape sequence and a line end in it.
rosterrec Roster() {
  // Filling the whole array with a free record first means that slots not named below read as
  // free. Slot 2 and slots 5 to 12 therefore show as "(free)" in the status.
  rosterrec r;
  playerrec free;
  free.name.set(FREESLOT);
  r.slots.fill(free);
  // The A in the second name is written \x41 because a hex escape takes in as many hex digits as
  // follow: \x8E with a plain A behind it would be read as one escape, \x8EA.
  const struct {
    int slot;
    const char* name;
    int x, y, carried, stored;
  } players[] = {{1, "ANN LEE", 5, 6, 2, 12}, {3, "JOS\x82 D\x8E\x41Z", 175, 150, 10, 30}, {4, "EVIL\x1b[2J\r", 1, 1, 0, 12}};
  for (const auto& p : players) {
    // Slot numbers count from 1 and the array from 0, so slot 3 goes to index 2.
    playerrec& s = r.slots[p.slot - 1];
    s.name.set(p.name);
    s.x = int16_t(p.x);
    s.y = int16_t(p.y);
    s.homex = s.homey = 1;
    s.carried = uint8_t(p.carried);
    s.stored = uint16_t(p.stored);
  }
  // This covers the slots up to the last one taken, the free slot 2 included. The status has to
  // count names instead, which gives 3 players and not 4.
  r.numslots = 4;
  return r;
}

// Builds a whole maze file in memory: the open field, the cheese list, the count of cheese left
// and the score list, each at its own offset in a zeroed record. The count and the list are stored
// separately, so they must be kept in agreement here.
std::vector<uint8_t> MazeFile() {
  std::vector<uint8_t> b(MAZEREC_SIZE, 0);
  gametest::OpenField(b.data());
  std::array<Cheezrec, NUM_CHEESE> cheese{};
  // Lays the cheese out row by row, 175 to a row: index 174 gives (175, 1) and index 175 gives (1,
  // 2). The last field is 1 from index 266 on, so with 1000 cheeses 734 carry it, the number
  // stored as the count below.
  for (int i = 0; i < NUM_CHEESE; i++) cheese[i] = Cheezrec{uint8_t(i % 175 + 1), uint8_t(i / 175 + 1), uint8_t(i >= 266)};
  StoreCheese(cheese, b.data() + CHEESELIST_OFFSET);
  // The count is a 16-bit value with its low byte first: 734 is 0x2DE, so 0xDE goes here and 0x02
  // into the next byte.
  b[CHEESE_OFFSET] = 734 & 0xFF;
  b[CHEESE_OFFSET + 1] = 734 >> 8;
  slistrec s;
  s.winners[0].set("OLD WINNER");
  // A free slot counted among the two winners: the status must leave it out, and a reset must keep
  // the count as it is.
  s.winners[1].set(FREESLOT);
  s.numwinners = 2;
  s.topten[0].name.set("OLD WINNER");
  s.topten[0].score = 500;
  StoreSlist(s, b.data() + SLIST_OFFSET);
  return b;
}

std::string out;
void Out(const std::string& text) { out += text; }
int answer = -1;
std::string asked;
// Stands in for the sysop at the terminal. It keeps the question, so a test can tell from an empty
// string that nothing was asked, and returns what the test put in answer.
int Ask(const std::string& q) {
  asked = q;
  return answer;
}

// Gives each test freshly reset program state, a control file with only the board's name, and the
// two game files built above. The state is global to the process, so SetUp resets it before
// anything is written and TearDown undoes what would reach into the next test.
class SysopTools : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SystemReset();
    pc::CrtReset();
    pc::HeapInit(600000);
    GameStateReset();
    DoorStateReset();
    CfgReset();
    // With a fixed seed the random numbers of a new game are the same on every run. TearDown turns
    // this off again because the generator is shared by the whole process.
    pc::rnd.fixed = true;
    pc::rnd.fixedseed = 7;
    logfd_ = ::open("console.log", O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
    pc::crt.logfd = logfd_;
    out.clear();
    asked.clear();
    answer = -1;
    Ctl("");
    gametest::WriteBytes("QBXMAZE.DAT", MazeFile());
    std::vector<uint8_t> users(ROSTER_SIZE);
    StoreRoster(Roster(), users.data());
    gametest::WriteBytes("QBXUSERS.DAT", users);
  }
  void TearDown() override {
    // Gives back the visit marks that a test set; otherwise the next test would find a node still
    // playing.
    pc::DosDropUse();
    pc::rnd.fixed = false;
    // The console lets go of the descriptor before it is closed, so nothing can be written to a
    // number that may by then belong to another file.
    pc::crt.logfd = -1;
    ::close(logfd_);
  }
  // Writes the file anew on each call, so settings from an earlier call are gone and not added to.
  // The caller supplies the line ends of its own settings.
  static void Ctl(const std::string& more) {
    std::ofstream("QBX93.CTL", std::ios::binary) << "BBSNAME The Cheese Cellar BBS\r\n" << more;
  }
  // Leaves yes and force at their defaults; the tests of a reset set them on the copy they get.
  static sysoptoolrec Tool(sysoptool which) {
    sysoptoolrec t;
    t.tool = which;
    t.out = Out;
    t.ask = Ask;
    return t;
  }
  // Static, as are Tool and Log, so the lambdas without captures that go to ExitCodeOf can call
  // it. The check is an EXPECT because an ASSERT cannot stand in a function that returns a value.
  static gamefilesrec Files() {
    gamefilesrec g;
    EXPECT_TRUE(readgamefiles(g));
    return g;
  }
  static std::string Log() {
    std::ifstream in("console.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  qbxtest::ScratchDir dir_;
  int logfd_ = -1;
};

TEST_F(SysopTools, TheStatusAsText) {
  // ExitCodeOf gives -1 when the code it ran came back without halting; the tool's own result, 0,
  // is checked inside the lambda.
  ASSERT_EQ(qbxtest::ExitCodeOf([] { EXPECT_EQ(SysopTool(Tool(sysoptool::status)), 0); }), -1);
  auto spaces = [](int n) { return std::string(size_t(n), ' '); };
  // The rankings go by cheese stored, not carried, and the two players with 12 stay in slot order.
  // Names are turned from CP437 to UTF-8, with a ? for each control character. Padding counts
  // letters, not bytes: the first ranked name has 9 letters in 11 bytes and gets 20 blanks, ANN
  // LEE has 7 and gets 22, both making 29.
  const std::string want =
      "Quibrix 93 at The Cheese Cellar BBS\n"
      "Cheese left in the maze: 734 of 1000\n"
      "Players: 3 of 12\n"
      "\n"
      "Rankings for this game:\n"
      "Rank   Name                          Cheese Stored\n"
      "1       JOS\xC3\xA9 D\xC3\x84\x41Z" + spaces(20) + "30\n" +
      "2       ANN LEE" + spaces(22) + "12\n" +
      "3       EVIL?[2J?" + spaces(20) + "12\n" +
      "\n"
      "Slot  Name" + spaces(22) + "X    Y  Carried  Stored\n" +
      "   1  ANN LEE" + spaces(15) + "    5    6        2      12\n" +
      "   2  (free)\n" +
      "   3  JOS\xC3\xA9 D\xC3\x84\x41Z" + spaces(13) + "  175  150       10      30\n" +
      "   4  EVIL?[2J?" + spaces(13) + "    1    1        0      12\n" +
      "   5  (free)\n   6  (free)\n   7  (free)\n   8  (free)\n   9  (free)\n  10  (free)\n  11  (free)\n  12  (free)\n"
      "\n"
      "Winner(s) of the last game: OLD WINNER\n"
      "Playing now: nobody\n";
  EXPECT_EQ(out, want);
}

TEST_F(SysopTools, TheStatusAsJsonReadBack) {
  // The playing nodes are passed in, so no visit has to be marked for this test.
  const std::string text = statusjson("Caf\x82 BBS", Files(), {1, 7});
  // The writer escapes control characters; names arrive as UTF-8.
  EXPECT_NE(text.find("\"EVIL\\u001b[2J\\r\""), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  // An ordered_json keeps the keys as they stand in the text; the plain json type sorts them, and
  // the order could not be checked.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"bbs", "cheese_left", "slots", "standings", "last_winners",
                                            "playing_nodes"}));
  EXPECT_EQ(j["bbs"], "Caf\xC3\xA9 BBS");
  EXPECT_EQ(j["cheese_left"], 734);
  ASSERT_EQ(j["slots"].size(), 12u);
  const struct {
    int slot;
    // Typed as json so that one column holds both a name and the null expected for a free slot.
    json name;
    int x, y, carried, stored;
  } slots[] = {{1, "ANN LEE", 5, 6, 2, 12},
               {2, nullptr, 0, 0, 0, 0},
               {3, "JOS\xC3\xA9 D\xC3\x84\x41Z", 175, 150, 10, 30},
               {4, "EVIL\x1b[2J\r", 1, 1, 0, 12},
               {12, nullptr, 0, 0, 0, 0}};
  for (const auto& s : slots) {
    const auto& e = j["slots"][size_t(s.slot - 1)];
    std::vector<std::string> fields;
    for (const auto& [k, v] : e.items()) fields.push_back(k);
    EXPECT_EQ(fields, (std::vector<std::string>{"slot", "name", "x", "y", "carried", "stored"}));
    EXPECT_EQ(e["slot"], s.slot);
    // The value is converted to the plain json type first, so that both sides of the comparison
    // have the same type.
    EXPECT_EQ(json(e["name"]), s.name) << s.slot;
    EXPECT_EQ(e["x"], s.x) << s.slot;
    EXPECT_EQ(e["y"], s.y) << s.slot;
    EXPECT_EQ(e["carried"], s.carried) << s.slot;
    EXPECT_EQ(e["stored"], s.stored) << s.slot;
  }
  // Written out and parsed again as plain json, which makes the comparison independent of key
  // order. The order of the ranks still counts, since they are an array.
  const json standings = json::parse(j["standings"].dump());
  EXPECT_EQ(standings, json::parse(R"([{"rank":1,"name":"JOS\u00e9 D\u00c4AZ","stored":30},
                                       {"rank":2,"name":"ANN LEE","stored":12},
                                       {"rank":3,"name":"EVIL\u001b[2J\r","stored":12}])"));
  EXPECT_EQ(json::parse(j["last_winners"].dump()), json::parse(R"(["OLD WINNER"])")) << "a free slot is no winner";
  EXPECT_EQ(json::parse(j["playing_nodes"].dump()), json::parse("[1, 7]"));
}

TEST_F(SysopTools, TheStatusOfADirectoryWithoutAGameIsFileError2) {
  fs::remove("QBXMAZE.DAT");
  EXPECT_EQ(qbxtest::ExitCodeOf([] { SysopTool(Tool(sysoptool::status)); }), 2);
  EXPECT_NE(Log().find("Runtime error 2: File not found (QBXMAZE.DAT: there is no game in"), std::string::npos)
      << Log();
  // The halt comes before any output, so the sysop never gets half a status.
  EXPECT_TRUE(out.empty());
}

TEST_F(SysopTools, ScoresAreWrittenOnDemandEvenWhenTurnedOff) {
  // There is no ReadConfig here: the tool takes up the changed control file by itself. SCOREFILES
  // OFF holds for the bulletins after a save, not for those asked for.
  Ctl("SCOREFILES OFF\r\nSCOREDIR Bulletins\r\n");
  fs::create_directory("Bulletins");
  EXPECT_EQ(SysopTool(Tool(sysoptool::scores)), 0);
  const std::vector<uint8_t> b = gametest::ReadBytes("Bulletins/QBXSCORE.ASC");
  EXPECT_EQ(std::string(b.begin(), b.end()), bulletinplain("The Cheese Cellar BBS", Files()));
  EXPECT_TRUE(fs::exists("Bulletins/QBXSCORE.ANS"));
  // SCOREDIR is given relative to the game's directory, but the sysop is told the full path.
  EXPECT_NE(out.find("Wrote " + (fs::current_path() / "Bulletins" / "QBXSCORE.ASC").string() + "\n"),
            std::string::npos)
      << out;
  // Into a directory that is not there: the DOS error, and nothing written.
  Ctl("SCOREDIR gone\r\n");
  const int code = SysopTool(Tool(sysoptool::scores));
  EXPECT_TRUE(code == pc::DOSERR_FILE_NOT_FOUND || code == pc::DOSERR_PATH_NOT_FOUND) << code;
  EXPECT_FALSE(fs::exists("gone"));
}

// A SCOREDIR too long to use: --scores writes nothing anywhere and says why.
TEST_F(SysopTools, ScoresAreRefusedWhileSCOREDIRIsTooLong) {
  Ctl("SCOREDIR " + std::string(81, 'd') + "\r\n");
  // The reason for a refusal goes to standard error and not through the out callback, so it has to
  // be captured around the call.
  testing::internal::CaptureStderr();
  const int code = SysopTool(Tool(sysoptool::scores));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(fs::exists("QBXSCORE.ASC"));
  EXPECT_FALSE(fs::exists("QBXSCORE.ANS"));
  EXPECT_NE(err.find(SCOREDIR_TOO_LONG), std::string::npos) << err;
}

// After a visit's save: the bulletins unless turned off; a failure only costs
// a console line.
TEST_F(SysopTools, TheBulletinsAfterASaveFollowTheConfiguration) {
  const struct {
    const char* ctl;
    bool written;
    bool said;
  } cases[] = {{"", true, false}, {"SCOREFILES ON\r\n", true, false}, {"SCOREFILES OFF\r\n", false, false},
               {"SCOREDIR nowhere/at/all\r\n", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ctl);
    // Both files go before each case, so finding them afterwards proves that this case wrote them.
    fs::remove("QBXSCORE.ASC");
    fs::remove("QBXSCORE.ANS");
    Ctl(c.ctl);
    // savedscores works from the configuration already read, as it stands during a visit, so the
    // test must read the new control file itself.
    ReadConfig("QBX93.CTL");
    EXPECT_EQ(qbxtest::ExitCodeOf([] { savedscores(Files()); }), -1) << "never a halt";
    EXPECT_EQ(fs::exists("QBXSCORE.ASC"), c.written);
    EXPECT_EQ(fs::exists("QBXSCORE.ANS"), c.written);
    // The log is not emptied between cases. The one case that expects the line has to stay last,
    // or a silent case after it would still find it.
    EXPECT_EQ(Log().find("The score bulletin nowhere/at/all/QBXSCORE.ASC could not be written") != std::string::npos,
              c.said)
        << Log();
  }
}

TEST_F(SysopTools, AResetBeginsOnlyWhenTheSysopSaysSo) {
  const std::vector<uint8_t> maze0 = gametest::ReadBytes("QBXMAZE.DAT"), users0 = gametest::ReadBytes("QBXUSERS.DAT");
  // Only an answer of 1 or the yes flag begins a new game; having no terminal to ask counts as a
  // no.
  const struct {
    bool yes;
    int answer;  // what the terminal answers (-1: there is none)
    int code;
  } cases[] = {{false, -1, 1}, {false, 0, 1}, {false, 1, 0}, {true, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.yes) + " " + std::to_string(c.answer));
    gametest::WriteBytes("QBXMAZE.DAT", maze0);
    gametest::WriteBytes("QBXUSERS.DAT", users0);
    asked.clear();
    answer = c.answer;
    sysoptoolrec t = Tool(sysoptool::reset);
    t.yes = c.yes;
    EXPECT_EQ(SysopTool(t), c.code);
    EXPECT_EQ(asked.empty(), c.yes) << "asked unless --yes";
    if (!c.yes) {
      EXPECT_NE(asked.find("Begin a new game in " + fs::current_path().string() + "?"), std::string::npos) << asked;
    }
    // A refused reset must leave both files the same byte for byte, not merely still readable.
    if (c.code != 0) {
      EXPECT_EQ(gametest::ReadBytes("QBXMAZE.DAT"), maze0);
      EXPECT_EQ(gametest::ReadBytes("QBXUSERS.DAT"), users0);
      continue;
    }
    const gamefilesrec g = Files();
    EXPECT_EQ(g.cheeseleft, 1000);
    EXPECT_EQ(g.roster.numslots, 0);
    for (const playerrec& p : g.roster.slots) EXPECT_EQ(p.name.str(), FREESLOT);
    EXPECT_EQ(g.slist.numwinners, 2) << "a reset is not a win";
    EXPECT_EQ(g.slist.winners[0].str(), "OLD WINNER");
    EXPECT_EQ(g.slist.topten[0].score, 500);
    const std::vector<uint8_t> maze = gametest::ReadBytes("QBXMAZE.DAT");
    EXPECT_TRUE(std::equal(maze.begin(), maze.begin() + GRID_BYTES, maze0.begin())) << "the walls stay";
    EXPECT_EQ(game.mazerec, nullptr) << "the maze record went back to the heap";
    EXPECT_TRUE(fs::exists("QBXSCORE.ASC")) << "a new game is a save like any other";
  }
}

// Another process's visit on node 3 (here: a mark of this test's own).
TEST_F(SysopTools, AResetIsRefusedWhileAVisitIsInProgressUnlessForced) {
  pc::DosMarkUse(MAZEFILE, LOCKFILE, {MAZEFILE}, 3);
  const std::vector<uint8_t> maze0 = gametest::ReadBytes("QBXMAZE.DAT");
  sysoptoolrec t = Tool(sysoptool::reset);
  t.yes = true;
  // The yes flag answers the question only; it does not override a visit in progress. That takes
  // force as well.
  EXPECT_EQ(SysopTool(t), 1);
  EXPECT_EQ(gametest::ReadBytes("QBXMAZE.DAT"), maze0);
  t.force = true;
  EXPECT_EQ(SysopTool(t), 0);
  EXPECT_NE(out.find("1 node (3) had a visit in progress; its results are lost at its save.\n"), std::string::npos)
      << out;
  EXPECT_EQ(Files().cheeseleft, 1000);
  EXPECT_EQ(playingnodes(), std::vector<int>{3}) << "the visit goes on";
}

// Another reset that waits holds the turnstile: a reset that does not wait
// begins nothing and says why, instead of naming a visit that is not there.
TEST_F(SysopTools, AResetThatDoesNotWaitLeavesTheGameToAnotherThatWaits) {
  int err = 0;
  // A second, separate opening of the lock file plays the other process, so its lock stands in the
  // way of the one the tool tries to take.
  const int other = pc::host::LockOpen((fs::current_path() / LOCKFILE).string(), 0600, -1, err);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pc::host::LockTake(other, true, TURNSTILEBYTE, 1, 0, nullptr), 0);
  const std::vector<uint8_t> maze0 = gametest::ReadBytes("QBXMAZE.DAT");
  sysoptoolrec t = Tool(sysoptool::reset);
  t.yes = true;
  testing::internal::CaptureStderr();
  const int code = SysopTool(t);
  const std::string said = testing::internal::GetCapturedStderr();
  pc::host::LockClose(other);
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("Another --reset --wait is waiting for the visits in progress: no new game was begun"),
            std::string::npos)
      << said;
  EXPECT_EQ(gametest::ReadBytes("QBXMAZE.DAT"), maze0);
  EXPECT_TRUE(playingnodes().empty()) << "the turnstile is no node";
}

TEST_F(SysopTools, AVisitMarksItsNodeAndNodeZeroToo) {
  const struct {
    int node;
  } cases[] = {{1}, {7}, {255}, {0}};
  for (const auto& c : cases) {
    // A new mark takes the place of the one before: after node 1 and then node 7 only 7 is listed,
    // with no drop in between. Node 0 has to be listed like the others and not be taken for "no
    // visit".
    markvisit(c.node);
    // Seen from another description, as another process sees it.
    EXPECT_EQ(playingnodes(), std::vector<int>{c.node});
  }
  pc::DosDropUse();
  EXPECT_TRUE(playingnodes().empty());
}

}  // namespace

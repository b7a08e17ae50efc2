// The score bulletins: the plain file byte for byte on a hand-made game, the
// ANSI file the same text in colours on one 80 x 24 screen, names that could
// break a caller's screen made harmless, and where the files go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "game/bulletin.h"
#include "game/ranks.h"
#include "gametest.h"

namespace {

namespace fs = std::filesystem;

// Three players and a free slot among the first four; a name with CP437
// letters, one with an escape sequence in it; a winners list whose second
// entry is a free slot (a game won while nobody had stored anything).
gamefilesrec HandMade() {
  gamefilesrec g;
  playerrec free;
  free.name.set(FREESLOT);
  g.roster.slots.fill(free);
  g.roster.slots[0].name.set("ANN LEE");
  g.roster.slots[0].stored = 12;
  g.roster.slots[2].name.set("JOS\x82 D\x8E\x41Z");
  g.roster.slots[2].stored = 30;
  g.roster.slots[3].name.set("EVIL\x1b[2J\r");
  g.roster.slots[3].stored = 12;
  g.roster.numslots = 4;
  g.cheeseleft = 734;
  g.slist.winners[0].set("OLD WINNER");
  g.slist.winners[1].set(FREESLOT);
  g.slist.numwinners = 2;
  return g;
}

// The fullest game: twelve players of 20-character names, twelve winners.
gamefilesrec Fullest() {
  gamefilesrec g;
  for (int i = 0; i < NUM_SLOTS; i++) {
    std::string n = std::string(18, char('A' + i)) + std::to_string(10 + i);
    g.roster.slots[i].name.set(n);
    g.roster.slots[i].stored = uint16_t(65535 - i);
    g.slist.winners[i].set(n);
  }
  g.roster.numslots = NUM_SLOTS;
  g.slist.numwinners = NUM_SLOTS;
  g.cheeseleft = 65535;
  return g;
}

const std::string BBS = "The Cheese Cellar BBS";

TEST(Bulletin, ThePlainFileOfAHandMadeGame) {
  const std::string want = std::string("Quibrix 93 at The Cheese Cellar BBS\r\n") +
                           "\r\n"
                           "Rank   Name                          Cheese Stored\r\n"
                           "1       JOS\x82 D\x8E\x41Z" + std::string(20, ' ') + "30\r\n" +
                           "2       ANN LEE" + std::string(22, ' ') + "12\r\n" +
                           "3       EVIL?[2J?" + std::string(20, ' ') + "12\r\n" +
                           "\r\n"
                           "Cheese left in the maze: 734 of 1000      Players: 3 of 12\r\n"
                           "\r\n"
                           "Winner(s) of the last game:\r\n"
                           "OLD WINNER\r\n";
  EXPECT_EQ(bulletinplain(BBS, HandMade()), want);
}

TEST(Bulletin, AGameWithoutPlayersAndWithoutWinnersSaysSo) {
  gamefilesrec g = HandMade();
  playerrec free;
  free.name.set(FREESLOT);
  g.roster.slots.fill(free);
  g.roster.numslots = 0;
  g.slist.numwinners = 0;
  const std::string text = bulletinplain(BBS, g);
  EXPECT_NE(text.find("\r\nNobody has played this game yet.\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Players: 0 of 12\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Winner(s) of the last game:\r\nNobody\r\n"), std::string::npos) << text;
}

// What a caller's screen shows of an ANSI text: the SGR sequences and the
// clear-screen and home sequences removed.
std::string Visible(const std::string& ansi) {
  return std::regex_replace(ansi, std::regex("\x1b\\[[0-9;]*[mJH]"), "");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2) out.push_back(text.substr(at, e - at));
  EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
  return out;
}

TEST(Bulletin, TheAnsiFileIsThePlainTextInColoursOnOneScreen) {
  for (const gamefilesrec& g : {HandMade(), Fullest()}) {
    const std::string ansi = bulletinansi(BBS, g);
    const std::string plain = bulletinplain(BBS, g);
    EXPECT_EQ(ansi.rfind("\x1b[0;40m\x1b[2J\x1b[H", 0), 0u) << "starts on a clear black screen";
    EXPECT_EQ(ansi.substr(ansi.size() - 9), "\x1b[0;40m\r\n") << "ends on plain grey on black";
    EXPECT_NE(ansi.find("\x1b[0;1;33;40m1       \x1b[0;37;40m"), std::string::npos) << "ranks and names in colour";
    const std::vector<std::string> shown = Lines(Visible(ansi)), text = Lines(plain);
    ASSERT_EQ(shown.size(), text.size());
    // With the cursor on the line after the last, the screen holds it all.
    EXPECT_LE(shown.size(), 23u);
    for (size_t i = 0; i < shown.size(); i++) {
      std::string s = shown[i];
      while (!s.empty() && s.back() == ' ') s.pop_back();
      EXPECT_EQ(s, text[i]) << "line " << i + 1;
      EXPECT_LE(shown[i].size(), 79u) << "line " << i + 1;
    }
  }
}

// On a terminal with a light background of its own the bulletin must not
// lean on it: every colour change (a reset included) names a background.
TEST(Bulletin, EveryColourChangeNamesABackground) {
  for (const gamefilesrec& g : {HandMade(), Fullest(), gamefilesrec{}}) {
    const std::string ansi = bulletinansi(BBS, g);
    static const std::regex sgr("\x1b\\[([0-9;]*)m");
    int seen = 0;
    for (auto it = std::sregex_iterator(ansi.begin(), ansi.end(), sgr); it != std::sregex_iterator(); ++it) {
      seen++;
      const std::string params = (*it)[1].str();
      // The last reset or background in the sequence wins: it must be a background.
      bool back = false;
      size_t at = 0;
      while (at <= params.size()) {
        const size_t end = std::min(params.find(';', at), params.size());
        const int n = end > at ? std::stoi(params.substr(at, end - at)) : 0;
        if (n == 0) back = false;
        if (n >= 40 && n <= 47) back = true;
        at = end + 1;
      }
      EXPECT_TRUE(back) << "ESC[" << params << "m leaves the terminal's own background";
    }
    EXPECT_GT(seen, 5);
  }
}

TEST(Bulletin, EveryLineOfTheFullestGameFitsAndNoControlCharacterIsLeft) {
  const gamefilesrec g = Fullest();
  const std::string plain = bulletinplain(std::string(300, 'B'), g);
  const std::vector<std::string> lines = Lines(plain);
  EXPECT_LE(lines.size(), 23u);
  for (const std::string& l : lines) {
    EXPECT_LE(l.size(), 79u) << l;
    for (char c : l) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << l;
  }
  // All twelve players and all twelve winners are there.
  for (int i = 0; i < NUM_SLOTS; i++) {
    const std::string n = std::string(18, char('A' + i)) + std::to_string(10 + i);
    EXPECT_NE(plain.find(rankline(i + 1, n, 65535 - i)), std::string::npos) << n;
    size_t first = plain.find(n), second = plain.find(n, first + 1);
    EXPECT_NE(second, std::string::npos) << n << " among the winners";
  }
  for (const std::string& l : Lines(bulletinansi(std::string(300, 'B'), g)))
    for (char c : l) {
      if (c != 0x1b) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "only the colours' ESC";
      }
    }
}

TEST(Bulletin, PrintableTurnsControlCharactersIntoQuestionMarks) {
  const struct {
    std::string in, out;
  } cases[] = {{"ANN LEE", "ANN LEE"},        {"\x1b[31mRED", "?[31mRED"}, {"A\r\nB", "A??B"},
               {std::string("A\0B", 3), "A?B"}, {"\x7f\x1a", "??"},           {"JOS\x82", "JOS\x82"}};
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

class BulletinFiles : public gametest::GameTest {};

TEST_F(BulletinFiles, TheyGoBesideTheMazeFilesRealLocationOrIntoTheDirectoryGiven) {
  fs::create_directory("shared");
  gametest::WriteBytes("shared/QBXMAZE.DAT", std::vector<uint8_t>(MAZEREC_SIZE, 0));
  fs::create_directory("node2");
  fs::create_symlink("../shared/QBXMAZE.DAT", "node2/QBXMAZE.DAT");
  fs::current_path("node2");
  std::string msg;
  std::vector<std::string> written;
  ASSERT_EQ(writebulletins("", BBS, HandMade(), msg, &written), 0) << msg;
  fs::current_path("..");
  EXPECT_EQ(gametest::ReadBytes("shared/QBXSCORE.ASC").size(), bulletinplain(BBS, HandMade()).size());
  EXPECT_TRUE(fs::exists("shared/QBXSCORE.ANS"));
  EXPECT_FALSE(fs::exists("node2/QBXSCORE.ASC"));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(fs::path(written[0]), fs::current_path() / "shared" / "QBXSCORE.ASC");

  // A directory of the sysop's choice; an old file of another case is replaced under its name.
  fs::create_directory("bulletins");
  gametest::WriteBytes("bulletins/qbxscore.asc", {'o', 'l', 'd'});
  ASSERT_EQ(writebulletins("bulletins", BBS, HandMade(), msg), 0) << msg;
  const std::vector<uint8_t> b = gametest::ReadBytes("bulletins/qbxscore.asc");
  EXPECT_EQ(std::string(b.begin(), b.end()), bulletinplain(BBS, HandMade()));
  EXPECT_FALSE(fs::exists("bulletins/QBXSCORE.ASC"));
  EXPECT_TRUE(fs::exists("bulletins/QBXSCORE.ANS"));
}

TEST_F(BulletinFiles, AFailureIsReportedWithWhatToDo) {
  std::string msg;
  const int err = writebulletins("no/such/dir", BBS, HandMade(), msg);
  EXPECT_TRUE(err == pc::DOSERR_FILE_NOT_FOUND || err == pc::DOSERR_PATH_NOT_FOUND) << err;
  EXPECT_NE(msg.find("no/such/dir/QBXSCORE.ASC could not be written (" + pc::DosErrorText(err) + ")"),
            std::string::npos)
      << msg;
  EXPECT_NE(msg.find("SCOREDIR"), std::string::npos) << msg;
  EXPECT_FALSE(fs::exists("no"));
}

// The save's hook gets the files as that save left them, once the lock is
// let go; a save that wrote nothing does not call it.
gamefilesrec seen;
int calls = 0;
bool lockedthen = true;
void Note(const gamefilesrec& g) {
  seen = g;
  calls++;
  lockedthen = pc::DosLocked();
}

TEST_F(BulletinFiles, TheSaveHandsTheFilesAsWrittenToItsHook) {
  savehook.saved = Note;
  calls = 0;
  game.callername = "ANN LEE";
  loadroster();
  loadmaze();
  game.stored = 7;
  game.posx = 3;
  game.posy = 4;
  savegame(false);
  savehook.saved = nullptr;
  ASSERT_EQ(calls, 1);
  EXPECT_FALSE(lockedthen) << "the lock was let go first";
  EXPECT_EQ(seen.roster.slots[0].name.str(), "ANN LEE");
  EXPECT_EQ(seen.roster.slots[0].stored, 7);
  EXPECT_EQ(seen.roster.numslots, 1);
  EXPECT_EQ(seen.cheeseleft, game.cheeseleft);
  EXPECT_EQ(lastwinners(seen.slist), std::vector<std::string>{"Nobody"});
}

}  // namespace

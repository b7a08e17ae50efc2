// Whole visits of the built program by a caller who has no QBX-TERM: the
// caller's line is one end of a socket pair (--line=fd:N, with and without
// --telnet), read through libvterm as the caller's ANSI terminal, with the
// FOSSIL driver and with the door's own UART driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "ansicaller.h"
#include "display/ansiview.h"
#include "game/gamestate.h"
#include "game/ranks.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/host/screenimage.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace ansitest {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The drop file of a QuickBBS caller: graphics "2" is ANSI, "1" plain text.
std::string Dorinfo(const std::string& graphics) {
  return "The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\n"
         "Springfield, IL\r\n" +
         graphics + "\r\n100\r\n45\r\n-1\r\n";
}

struct visitsetup {
  bool internal = false;  // the door's own UART driver instead of the FOSSIL driver
  bool telnet = false;
  std::string ctl;        // lines added to QBX93.CTL
  std::string graphics = "2";
  bool batchfile = false;  // QBXZMODM.BAT in the game directory
  charset cs = charset::cp437;  // the caller's terminal
  bool answers = true;          // it answers a cursor report
};

class ansivisit : public ::testing::Test {
 protected:
  // Runs one visit of the program with the caller's script on its own thread;
  // returns the exit status.
  int Visit(const visitsetup& s, const std::function<void(ansicaller&)>& script, std::string* log = nullptr) {
    const fs::path d = dir.path();
    WriteAll(d / "QBX93.CTL", "BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n" +
                                  std::string(s.internal ? "INTERNAL\r\n" : "") + s.ctl);
    WriteAll(d / "DORINFO1.DEF", Dorinfo(s.graphics));
    if (s.batchfile) WriteAll(d / "QBXZMODM.BAT", "exit 0\n");
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFD, FD_CLOEXEC);  // only the door's end goes to the program
    std::vector<std::string> args = {"--console=none", "--console-log=" + (d / "log.txt").string(),
                                     "--line=fd:" + std::to_string(sv[0]), "--seed=93"};
    if (s.telnet) args.push_back("--telnet");
    args.push_back("/N1");
    caller = std::make_unique<ansicaller>(sv[1], s.telnet, s.cs, s.answers);
    std::thread peer([&] { script(*caller); });
    qbxtest::exeresult r = qbxtest::RunExe(args, d.string());
    close(sv[0]);
    peer.join();
    close(sv[1]);
    EXPECT_FALSE(r.timedout) << caller->Screen();
    if (log) *log = ReadAll(d / "log.txt");
    return r.code;
  }

  qbxtest::ScratchDir dir;
  std::unique_ptr<ansicaller> caller;
};

const char* const PROMPT = "Please activate QBX-TERM NOW, or press [ESC]!";
const char* const OFFER = " To play right here in ANSI with the terminal you have, press 'A'.";

// A hand-made game: every cell a closed box (no cat can enter one), except
// a corridor from the caller's hole at (10, 20) east to (40, 20) and down to
// (40, 40), with a piece of cheese at (12, 20), and a room in the far corner
// (x 150..175, y 130..150, walled round) where the cats are placed.  The
// caller JOHN SMITH stands at (11, 20).  cheeseleft 100 wins the game when
// the piece is taken.
struct handgame {
  std::array<uint8_t, GRID_BYTES> grid{};
  void Open(int x, int y, uint8_t sides) { grid[CellIndex(x, y)] &= static_cast<uint8_t>(~sides); }
  void Write(const fs::path& d, uint16_t cheeseleft, bool inroom = false) {
    grid.fill(CELL_WALL_N | CELL_WALL_E | CELL_WALL_S | CELL_WALL_W);
    for (int x = 10; x <= 40; x++) {
      if (x > 10) Open(x, 20, CELL_WALL_W);
      if (x < 40) Open(x, 20, CELL_WALL_E);
    }
    for (int y = 20; y <= 40; y++) {
      if (y > 20) Open(40, y, CELL_WALL_N);
      if (y < 40) Open(40, y, CELL_WALL_S);
    }
    for (int x = 150; x <= MAZE_W; x++)
      for (int y = 130; y <= MAZE_H; y++) {
        if (x > 150) Open(x, y, CELL_WALL_W);
        if (x < MAZE_W) Open(x, y, CELL_WALL_E);
        if (y > 130) Open(x, y, CELL_WALL_N);
        if (y < MAZE_H) Open(x, y, CELL_WALL_S);
      }
    std::string maze(MAZEREC_SIZE, '\0');
    std::copy(grid.begin(), grid.end(), maze.begin());
    maze[CHEESE_OFFSET] = static_cast<char>(cheeseleft & 0xFF);
    maze[CHEESE_OFFSET + 1] = static_cast<char>(cheeseleft >> 8);
    std::array<Cheezrec, NUM_CHEESE> cheese{};
    cheese[0] = Cheezrec{12, 20, 1};
    for (int i = 1; i < cheeseleft; i++) cheese[size_t(i)] = Cheezrec{uint8_t(60 + i % 100), uint8_t(60 + i / 100), 1};
    StoreCheese(cheese, reinterpret_cast<uint8_t*>(maze.data() + CHEESELIST_OFFSET));
    WriteAll(d / "QBXMAZE.DAT", maze);
    rosterrec r;
    playerrec& p = r.slots[0];
    p.x = inroom ? 160 : 11;
    p.y = inroom ? 140 : 20;
    p.homex = inroom ? 155 : 10;
    p.homey = inroom ? 140 : 20;
    p.name.set("JOHN SMITH");
    for (int i = 1; i < NUM_SLOTS; i++) r.slots[size_t(i)].name.set("NOPLAYER");
    r.numslots = 1;
    std::string users(ROSTER_SIZE, '\0');
    StoreRoster(r, reinterpret_cast<uint8_t*>(users.data()));
    WriteAll(d / "QBXUSERS.DAT", users);
  }
};

// Where the caller's screen shows the mouse: the view follows the rules of
// play (the mouse moves freely in the inner 5 x 5 cells, stepping onto the
// outer ring re-centres the view).
struct mousetrack {
  int x = 0, y = 0, viewx = 0, viewy = 0;
  void Start(int px, int py) {
    x = px;
    y = py;
    viewx = x - 3;
    viewy = y - 3;
  }
  void Move(int dx, int dy) {
    x += dx;
    y += dy;
    if (x <= viewx || x >= viewx + 6 || y <= viewy || y >= viewy + 6) {
      viewx = x - 3;
      viewy = y - 3;
    }
  }
  int Column() const { return AnsiBoxX(x - viewx + 1) + 2; }
  int Row() const { return AnsiBoxY(y - viewy + 2) + 1; }
};

bool MouseShownAt(const ansicaller& p, const mousetrack& m) {
  return p.At(m.Column(), m.Row()).ch == '@' || p.At(m.Column() + 1, m.Row()).ch == '@';
}

playerrec SavedSlot(const fs::path& d, int slot) {
  const std::string users = ReadAll(d / "QBXUSERS.DAT");
  rosterrec r;
  if (users.size() == ROSTER_SIZE) LoadRoster(reinterpret_cast<const uint8_t*>(users.data()), r);
  return r.slots[size_t(slot - 1)];
}

// The free heap the title screen reports depends on what the program took
// before it, not on the screen: its digits are masked.
std::string MaskHeap(std::string s) {
  const size_t at = s.find(" Bytes Free");
  if (at == std::string::npos) return s;
  for (size_t i = at; i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9'; i--) s[i - 1] = '#';
  return s;
}

// With ANSI play turned off, and for a caller without ANSI, the title screen
// and the terminal check are what they always were, byte for byte (fixtures
// recorded before ANSI play existed): ESC at the prompt, the reminder, the end.
TEST_F(ansivisit, WithoutTheOfferTheTitleAndTheTerminalCheckAreByteForByteAsBefore) {
  struct {
    visitsetup setup;
    const char* fixture;
  } cases[] = {
      {{false, false, "ANSIPLAY OFF\r\n", "2", false}, "title-ansiplay-off.bin"},
      {{true, false, "", "1", true}, "title-no-ansi.bin"},
      {{false, true, "ANSIPLAY OFF\r\n", "2", true}, "title-ansiplay-off-telnet.bin"},
  };
  for (const auto& c : cases) {
    std::string got;
    const int code = Visit(c.setup, [&](ansicaller& p) {
      EXPECT_TRUE(p.Until([&] { return p.Received().find(PROMPT) != std::string::npos; }));
      p.Send("\x1b");
      EXPECT_TRUE(p.UntilClosed());
      got = p.Received();
    });
    EXPECT_EQ(code, 0);
    const std::string want = ReadAll(fs::path(QBX_SOURCE_DIR) / "tests/visit/fixtures/ansiplay" / c.fixture);
    if (got != want) WriteAll(fs::path(QBX_BINARY_DIR) / c.fixture, got);
    EXPECT_FALSE(want.empty()) << c.fixture;
    EXPECT_NE(MaskHeap(want), want) << c.fixture;
    EXPECT_EQ(MaskHeap(got), MaskHeap(want)) << c.fixture << ": what came is in the build directory";
  }
}

// With the offer shown the prompt's other answers work as before: ESC, D
// (the download offer) and the terminal's greeting.
TEST_F(ansivisit, WithTheOfferShownEscDAndTheGreetingWorkAsBefore) {
  struct {
    const char* name;
    std::string keys;
    const char* reply;
    std::string then;
    int code;
  } cases[] = {
      {"ESC", "\x1b", "You must install QbxTerm on your computer to play Quibrix 93 over the BBS", "", 0},
      {"D", "D", "If you wish me to do this, press 'Z' now!", "n", 0},
      {"the greeting", "93050201\r", "10205039 ", "", 232},
  };
  for (const auto& c : cases) {
    visitsetup s;
    s.batchfile = true;
    const int code = Visit(s, [&](ansicaller& p) {
      ASSERT_TRUE(p.UntilText(PROMPT));
      EXPECT_TRUE(p.Shows(OFFER));
      p.Send(c.keys);
      EXPECT_TRUE(p.Until([&] { return p.Received().find(c.reply) != std::string::npos; })) << c.name;
      if (!c.then.empty()) p.Send(c.then);
      if (c.code != 0) p.HangUp();  // in the middle of the start sequence's first block
      EXPECT_TRUE(p.UntilClosed()) << c.name;
      EXPECT_FALSE(p.Shows("In maze:")) << c.name;
    });
    EXPECT_EQ(code, c.code) << c.name;
  }
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// A game on a maze of the door's own making (seed 93), a few steps in: the
// caller's screen as libvterm holds it, drawn in our 8 x 16 CP437 font as
// build/ansi-play.png (the picture in the README and docs/ansi-play.md).  Each key is followed by a
// Ctrl-L, whose repaint tells the caller the key's turn is on the screen.
TEST_F(ansivisit, TheCallersScreenAsAPicture) {
  visitsetup s;
  const int code = Visit(s, [&](ansicaller& p) {
    ASSERT_TRUE(p.UntilText(PROMPT));
    p.Send("A");
    // A first visit: "How to play" (which names "In maze:" too) until a key.
    // Keys typed before its last line are typed ahead and dropped, so the key
    // goes only once the whole screen is there.
    ASSERT_TRUE(p.UntilText("Press any key")) << p.Screen();
    p.Send(" ");
    ASSERT_TRUE(p.Until([&] { return p.Shows("Cells seen:") && !p.Shows("Press any key"); })) << p.Screen();
    for (const char* k : {"\x1b[C", "\x1b[C", "\x1b[C", "\x1b[B", "6"}) {
      const size_t repaints = Count(p.Received(), "\x1b[2J");
      p.Send(std::string(k) + "\x0c");
      ASSERT_TRUE(p.Until([&] { return Count(p.Received(), "\x1b[2J") > repaints && p.Shows("Cells seen:"); }));
    }
    EXPECT_EQ(p.Number("In maze:"), 1000);
    bool mouse = false;
    pc::CrtReset();
    for (int y = 1; y <= 24; y++)
      for (int x = 1; x <= 80; x++) {
        const cell c = p.At(x, y);
        mouse = mouse || c.ch == '@';
        pc::CrtPutCell(x, y, pc::crtcell{c.ch, static_cast<uint8_t>(c.fore | (c.back << 4))});
      }
    EXPECT_TRUE(mouse) << p.Screen();
    pc::host::screenimage img;
    pc::host::RenderScreen(img);
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 400);
    EXPECT_TRUE(pc::host::WritePng(std::string(QBX_BINARY_DIR) + "/ansi-play.png", img));
    pc::CrtReset();
    p.Send("q");
    ASSERT_TRUE(p.UntilText("Press any key")) << p.Screen();
    p.Send(" ");  // the goodbye would otherwise wait out its 10 seconds
    EXPECT_TRUE(p.UntilClosed());
  });
  EXPECT_EQ(code, 0);
}

// The four ways the caller's line can come: either driver, plain or telnet.
class ansigame : public ansivisit, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  visitsetup LineSetup() const {
    visitsetup s;
    s.internal = std::get<0>(GetParam());
    s.telnet = std::get<1>(GetParam());
    return s;
  }
};

// Whether the caller's cursor, hidden while the game drew, was shown again
// before the door let go of the line.
bool CursorShownAtTheEnd(const std::string& received) {
  const size_t hide = received.rfind("\x1b[?25l"), show = received.rfind("\x1b[?25h");
  return hide != std::string::npos && show != std::string::npos && show > hide;
}

// A caller new to the game: "How to play" before the first turn, H again,
// the standings in colour (the empty top ten says so), and Z that asks
// first: another key keeps the caller in the game, Y leaves it.
TEST_F(ansivisit, AFirstVisitShowsHowToPlayThenHTheStandingsAndZAsksBeforeLeaving) {
  handgame g;
  g.Write(dir.path(), 500);
  fs::remove(dir.path() / "QBXUSERS.DAT");  // nobody plays yet
  std::string received;
  const int code = Visit(visitsetup{}, [&](ansicaller& p) {
    ASSERT_TRUE(p.UntilText(PROMPT));
    p.Send("A\r\n");  // the CR LF of a telnet client that sends a line
    ASSERT_TRUE(p.UntilText("Press any key")) << p.Screen();
    EXPECT_TRUE(p.Shows("How to play")) << p.Screen();
    EXPECT_TRUE(p.Shows("Home: your hole is () (other players' holes look the same).")) << p.Screen();
    EXPECT_EQ(p.Number("X="), -1) << "before the first turn\n" << p.Screen();
    EXPECT_EQ(p.At(1, 1).fore, 14) << "the title in yellow";
    auto inview = [&] { return p.Number("In maze:") == 500 && !p.Shows("Press any key"); };
    p.Send(" ");
    ASSERT_TRUE(p.Until(inview)) << p.Screen();
    EXPECT_TRUE(p.UntilText("H How to play")) << "the legend names H\n" << p.Screen();
    EXPECT_TRUE(p.UntilText("Z Leave the game")) << p.Screen();
    p.Send("h");
    ASSERT_TRUE(p.UntilText("Press any key")) << p.Screen();
    p.Send("x");
    ASSERT_TRUE(p.Until(inview)) << p.Screen();

    p.Send("?");
    ASSERT_TRUE(p.UntilText(rankline(1, "JOHN SMITH", 0))) << p.Screen();
    for (int y = 1; y <= 24; y++) {
      if (p.Row(y).rfind("Rank   Name", 0) == 0) {
        EXPECT_EQ(p.At(1, y).fore, 11) << "the heading";
      }
      if (p.Row(y).rfind("1       JOHN SMITH", 0) != 0) continue;
      EXPECT_EQ(p.At(1, y).fore, 14) << "the rank";
      EXPECT_EQ(p.At(9, y).fore, 15) << "the name";
      EXPECT_EQ(p.At(38, y).fore, 10) << "the score";
    }
    p.Send(" ");
    ASSERT_TRUE(p.UntilText("Winner(s) of the last game:")) << p.Screen();
    p.Send(" ");
    ASSERT_TRUE(p.UntilText("Top Ten Winners")) << p.Screen();
    EXPECT_TRUE(p.UntilText("No one yet")) << "an empty top ten says so\n" << p.Screen();
    EXPECT_FALSE(p.Shows("1       ")) << "no nameless rows\n" << p.Screen();
    p.Send(" ");
    ASSERT_TRUE(p.Until(inview)) << p.Screen();

    p.Send("Z");
    ASSERT_TRUE(p.UntilText("Press Y to confirm.")) << p.Screen();
    EXPECT_TRUE(p.Shows("Leave this game for good and give up your 0 stored pieces?")) << p.Screen();
    p.Send("n");
    ASSERT_TRUE(p.Until([&] { return !p.Shows("Press Y to confirm.") && inview(); })) << p.Screen();
    p.Send("Z");
    ASSERT_TRUE(p.UntilText("Press Y to confirm.")) << p.Screen();
    p.Send("Y");
    EXPECT_TRUE(p.UntilText("You have left the game.")) << p.Screen();
    EXPECT_TRUE(p.UntilClosed());
    received = p.Received();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(SavedSlot(dir.path(), 1).name.str(), "NOPLAYER") << "the slot is free again";
  EXPECT_TRUE(CursorShownAtTheEnd(received));
}

// A telnet client's LF left over from the BBS's last prompt, and a lone CR
// typed at the activation prompt, no longer end the call: "A" after them
// starts the game.
TEST_F(ansivisit, ALeftoverLineEndAndALoneCarriageReturnAtThePromptDoNotEndTheCall) {
  handgame g;
  g.Write(dir.path(), 500);
  const int code = Visit(visitsetup{}, [&](ansicaller& p) {
    p.Send("\n");  // before the door has written anything
    ASSERT_TRUE(p.UntilText(PROMPT));
    p.Send("\r");
    p.Until([] { return false; }, 500);  // time enough for the door to take the CR as an answer
    EXPECT_FALSE(p.closed()) << p.Screen();
    p.Send("A");
    ASSERT_TRUE(p.Until([&] { return p.Number("X=") == 11; })) << p.Screen();
    p.Send("q");
    ASSERT_TRUE(p.UntilText("Press any key")) << p.Screen();
    p.Send(" ");
    EXPECT_TRUE(p.UntilClosed());
  });
  EXPECT_EQ(code, 0);
}

// The cells and colours of the whole screen (of a blank only its background,
// since its foreground never shows).
std::string Cells(const ansicaller& p) {
  std::string s;
  for (int y = 1; y <= 24; y++)
    for (int x = 1; x <= 80; x++) {
      const cell c = p.At(x, y);
      s += static_cast<char>(c.ch);
      s += static_cast<char>((c.ch == ' ' ? 0 : c.fore) | c.back << 4);
    }
  return s;
}

// Whether every byte from 80h up in s belongs to a whole UTF-8 character.
bool AllUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const int n = pc::DecodeUtf8(reinterpret_cast<const uint8_t*>(s.data() + i), s.size() - i, cp);
    if (n <= 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

// The probe decides what the caller's terminal gets: a UTF-8 terminal the
// game in UTF-8, screen for screen what a CP437 terminal shows; a CP437
// terminal, a BBS that translates the door's output itself and a terminal
// that never answers the PC's own bytes.
TEST_F(ansivisit, TheProbeChoosesTheCharactersAndAUtf8TerminalShowsTheGameCellForCell) {
  struct {
    const char* name;
    charset cs;
    bool answers;
    bool utf8;
  } cases[] = {
      {"a BBS that translates for a UTF-8 terminal", charset::cp437, true, false},
      {"a UTF-8 terminal", charset::utf8, true, true},
      {"a CP437 terminal", charset::raw8, true, false},
      {"a terminal that never answers", charset::cp437, false, false},
  };
  std::string cp437screen;
  for (const auto& c : cases) {
    handgame g;
    g.Write(dir.path(), 500);
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".MAP") fs::remove(e.path());  // each visit sees the maze afresh
    visitsetup s;
    s.cs = c.cs;
    s.answers = c.answers;
    std::string received, screen;
    const int code = Visit(s, [&](ansicaller& p) {
      ASSERT_TRUE(p.UntilText(PROMPT));
      p.Send("A");
      mousetrack m;
      m.Start(11, 20);
      ASSERT_TRUE(p.Until([&] { return p.Number("X=") == 11 && MouseShownAt(p, m); })) << c.name << "\n" << p.Screen();
      p.Send("6");  // onto the cheese
      ASSERT_TRUE(p.Until([&] { return p.Number("Carried:") == 1; })) << c.name << "\n" << p.Screen();
      // A repaint: the screen is the model, whatever came before.  Its last
      // cell is the mini-map's bottom right (grey: a cell never seen).
      const size_t before = p.Received().size();
      p.Send("\x0c");
      ASSERT_TRUE(p.Until([&] {
        return p.Received().find("\x1b[2J", before) != std::string::npos && p.At(79, 23).back == 7;
      })) << c.name << "\n" << p.Screen();
      screen = Cells(p);
      if (c.cs != charset::raw8) {
        EXPECT_TRUE(p.Shows("=^.^=")) << c.name;
        EXPECT_NE(p.Screen().find('\xc4'), std::string::npos) << c.name << ": walls";
        EXPECT_NE(p.Screen().find('\xdf'), std::string::npos) << c.name << ": the mini-map's blocks";
        EXPECT_NE(p.Screen().find('\xfe'), std::string::npos) << c.name << ": the cheese in the legend";
      }
      p.Send("q");
      ASSERT_TRUE(p.UntilText("Press any key")) << c.name << "\n" << p.Screen();
      p.Send(" ");
      EXPECT_TRUE(p.UntilClosed()) << c.name;
      received = p.Received();
    });
    EXPECT_EQ(code, 0) << c.name;
    const size_t play = received.find("\x1b[?25l");
    ASSERT_NE(play, std::string::npos) << c.name;
    const std::string game = received.substr(play);
    EXPECT_EQ(game.find("\xe2\x94\x80") != std::string::npos, c.utf8) << c.name << ": walls in UTF-8";
    EXPECT_EQ(game.find('\xc4') != std::string::npos, !c.utf8) << c.name << ": walls in CP437";
    if (c.utf8) {
      EXPECT_TRUE(AllUtf8(game)) << c.name;
      EXPECT_EQ(screen, cp437screen) << "the UTF-8 terminal shows what the CP437 one did";
    }
    if (c.cs == charset::cp437 && c.answers) cp437screen = screen;
    EXPECT_TRUE(CursorShownAtTheEnd(received)) << c.name;
  }
}

std::string LineName(const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
  return std::string(std::get<0>(info.param) ? "Uart" : "Fossil") + (std::get<1>(info.param) ? "Telnet" : "Plain");
}

// A whole game on the caller's terminal: the offer, "A", the panel's values,
// the mouse's cell after every key (both arrow forms, the digits, a page of
// the view), the cheese taken and stored, "q", and the saved files.
TEST_P(ansigame, ACallerPlaysAWholeGameOnTheirOwnTerminal) {
  handgame g;
  g.Write(dir.path(), 500);
  struct key {
    const char* bytes;
    int dx, dy;
  } walk[] = {
      {"\x1b[C", 1, 0},  // onto the cheese
      {"\x1bOD", -1, 0}, {"4", -1, 0},  // home: stored
  };
  std::string log;
  const int code = Visit(LineSetup(), [&](ansicaller& p) {
    ASSERT_TRUE(p.UntilText(PROMPT));
    EXPECT_TRUE(p.Shows(OFFER)) << p.Screen();
    p.Send("a");
    mousetrack m;
    m.Start(11, 20);
    ASSERT_TRUE(p.Until([&] { return p.Number("X=") == 11 && p.Number("Y=") == 20 && MouseShownAt(p, m); }))
        << p.Screen();
    EXPECT_EQ(p.Number("Stored:"), 0);
    EXPECT_EQ(p.Number("Carried:"), 0);
    EXPECT_EQ(p.Number("In maze:"), 500);
    EXPECT_EQ(p.Number("Safe:"), 0);
    EXPECT_EQ(p.Number("Time:"), 40);  // 45 minutes left, less 5, as the graphics panel shows it
    EXPECT_EQ(p.At(m.Column() - 2 - ANSI_BOX_W, m.Row()).ch, '(') << "the caller's hole, west of the mouse\n" << p.Screen();
    for (const key& k : walk) {
      m.Move(k.dx, k.dy);
      p.Send(k.bytes);
      ASSERT_TRUE(p.Until([&] { return p.Number("X=") == m.x && p.Number("Y=") == m.y && MouseShownAt(p, m); }))
          << k.bytes + 1 << "\n" << p.Screen();
    }
    EXPECT_EQ(p.Number("Stored:"), 1);
    EXPECT_EQ(p.Number("Carried:"), 0);
    EXPECT_EQ(p.Number("In maze:"), 499);
    // East along the corridor, the view paging as the mouse reaches its ring,
    // then south and one back north: every arrow form and digit.
    const char* east[] = {"\x1b[C", "\x1bOC", "6"};
    const char* south[] = {"\x1b[B", "\x1bOB", "2"};
    for (int i = 0; i < 30; i++) {
      m.Move(1, 0);
      p.Send(east[i % 3]);
      ASSERT_TRUE(p.Until([&] { return p.Number("X=") == m.x && MouseShownAt(p, m); })) << i << "\n" << p.Screen();
    }
    EXPECT_EQ(p.At(AnsiBoxX(m.x - m.viewx + 1) + 6, AnsiBoxY(m.y - m.viewy + 2)).ch, 0xB3)
        << "the corridor's east end\n" << p.Screen();
    for (int i = 0; i < 6; i++) {
      m.Move(0, 1);
      p.Send(south[i % 3]);
      ASSERT_TRUE(p.Until([&] { return p.Number("Y=") == m.y && MouseShownAt(p, m); })) << i << "\n" << p.Screen();
    }
    m.Move(0, -1);
    p.Send("8");
    ASSERT_TRUE(p.Until([&] { return p.Number("Y=") == m.y && MouseShownAt(p, m); })) << p.Screen();
    p.Send("\x1b[D");  // against the corridor's wall: a turn, no move
    EXPECT_TRUE(p.UntilText("A wall.")) << p.Screen();
    EXPECT_EQ(p.Number("X="), m.x);
    p.Send("q");
    // The goodbye: what this visit did, each number apart from its label.
    ASSERT_TRUE(p.UntilText("Press any key")) << p.Screen();
    EXPECT_EQ(p.Number("Pieces stored this visit: "), 1) << p.Screen();
    EXPECT_EQ(p.Number("Stored in all:            "), 1) << p.Screen();
    EXPECT_TRUE(p.Shows("Your rank:                1 of 1")) << p.Screen();
    EXPECT_EQ(p.Number("Pieces left in the maze:  "), 499) << p.Screen();
    for (int y = 1; y <= 24; y++) {
      const size_t at = p.Row(y).find("Stored in all:");
      if (at == std::string::npos) continue;
      EXPECT_EQ(p.At(int(at) + 1, y).fore, 11) << "the label in light cyan";
      EXPECT_EQ(p.At(int(at) + 27, y).fore, 15) << "its number in white";
      EXPECT_EQ(p.At(int(at) + 27, y).back, 0);
    }
    p.Send(" ");
    EXPECT_TRUE(p.UntilClosed());
  }, &log);
  EXPECT_EQ(code, 0) << log;
  const playerrec me = SavedSlot(dir.path(), 1);
  EXPECT_EQ(me.name.str(), "JOHN SMITH");
  EXPECT_EQ(me.x, 40);
  EXPECT_EQ(me.y, 25);
  EXPECT_EQ(me.stored, 1);
  const std::string maze = ReadAll(dir.path() / "QBXMAZE.DAT");
  ASSERT_EQ(maze.size(), MAZEREC_SIZE);
  EXPECT_EQ(uint8_t(maze[CHEESE_OFFSET]) | uint8_t(maze[CHEESE_OFFSET + 1]) << 8, 499);
  EXPECT_EQ(maze[CHEESELIST_OFFSET + 2], 0) << "the piece at (12, 20) was taken";
  std::string map;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".MAP") map = ReadAll(e.path());
  ASSERT_EQ(map.size(), GRID_BYTES);
  EXPECT_TRUE(map[CellIndex(40, 25)] & CELL_SEEN);
  EXPECT_TRUE(map[CellIndex(25, 20)] & CELL_SEEN);
  EXPECT_FALSE(map[CellIndex(40, 30)] & CELL_SEEN);
}

// A caller in the cats' room walks to and fro until a cat gets the mouse:
// the catch message on the caller's screen, a key, and the mouse is home
// with its load lost.
TEST_P(ansigame, TheCatchReachesTheCallersScreenAndAKeySendsTheMouseHome) {
  handgame g;
  g.Write(dir.path(), 500, true);
  bool caught = false;
  const int code = Visit(LineSetup(), [&](ansicaller& p) {
    ASSERT_TRUE(p.UntilText(PROMPT));
    p.Send("A");
    ASSERT_TRUE(p.Until([&] { return p.Number("X=") == 160 && p.Number("Y=") == 140; })) << p.Screen();
    int x = 160;
    for (int i = 0; i < 300 && !caught; i++) {
      const int dx = i % 2 == 0 ? 1 : -1;
      p.Send(dx > 0 ? "\x1b[C" : "\x1b[D");
      ASSERT_TRUE(p.Until([&] { return p.Shows("CAT GOT YOU") || p.Number("X=") == x + dx; })) << p.Screen();
      caught = p.Shows("CAT GOT YOU");
      x += dx;
    }
    ASSERT_TRUE(caught) << "no cat within 300 turns\n" << p.Screen();
    EXPECT_EQ(p.Row(1).substr(1, 35), "CAT GOT YOU!! Press a key or button") << p.Screen();
    p.Send("x");
    ASSERT_TRUE(p.Until([&] { return !p.Shows("CAT GOT YOU") && p.Number("X=") == 155 && p.Number("Y=") == 140; }))
        << p.Screen();
    EXPECT_EQ(p.Number("Carried:"), 0);
    p.Send("q");
    EXPECT_TRUE(p.UntilText("Press any key")) << p.Screen();
    p.Send(" ");
    EXPECT_TRUE(p.UntilClosed());
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(caught);
}

// The last piece that leaves fewer than 100 wins the game: the win and the
// standings on the caller's screen, then the files hold the game begun anew.
TEST_P(ansigame, AWonGameShowsTheWinAndTheStandingsOnTheCallersScreen) {
  handgame g;
  g.Write(dir.path(), 100);
  const int code = Visit(LineSetup(), [&](ansicaller& p) {
    ASSERT_TRUE(p.UntilText(PROMPT));
    p.Send("A");
    ASSERT_TRUE(p.Until([&] { return p.Number("X=") == 11; })) << p.Screen();
    p.Send("6");
    ASSERT_TRUE(p.Until([&] { return p.Number("In maze:") == 99 && p.Number("Carried:") == 1; })) << p.Screen();
    p.Send("44");
    ASSERT_TRUE(p.Until([&] { return p.Number("Stored:") == 1 && p.Number("X=") == 10; })) << p.Screen();
    p.Send("q");
    ASSERT_TRUE(p.UntilText("Your visit")) << p.Screen();
    EXPECT_TRUE(p.UntilText("Pieces left in the maze:  99")) << "counted before the game begins anew\n" << p.Screen();
    p.Send(" ");
    ASSERT_TRUE(p.UntilText("This game has been WON!")) << p.Screen();
    EXPECT_TRUE(p.UntilText("Press a key to see the scores.")) << p.Screen();
    EXPECT_FALSE(p.Shows("In maze:")) << "the view is gone\n" << p.Screen();
    p.Send(" ");
    // A title may reach the screen before the rows under it: each is awaited.
    ASSERT_TRUE(p.UntilText("Rankings for this game:")) << p.Screen();
    EXPECT_TRUE(p.UntilText(rankline(1, "JOHN SMITH", 1))) << p.Screen();
    p.Send(" ");
    ASSERT_TRUE(p.UntilText("Winner(s) of the last game:")) << p.Screen();
    EXPECT_TRUE(p.UntilText("JOHN SMITH")) << p.Screen();
    p.Send(" ");
    ASSERT_TRUE(p.UntilText("Top Ten Winners")) << p.Screen();
    EXPECT_TRUE(p.UntilText(rankline(1, "JOHN SMITH", 1))) << p.Screen();
    p.Send(" ");
    EXPECT_TRUE(p.UntilClosed());
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(SavedSlot(dir.path(), 1).name.str(), "NOPLAYER");
  const std::string maze = ReadAll(dir.path() / "QBXMAZE.DAT");
  ASSERT_EQ(maze.size(), MAZEREC_SIZE);
  EXPECT_EQ(uint8_t(maze[CHEESE_OFFSET]) | uint8_t(maze[CHEESE_OFFSET + 1]) << 8, 1000) << "a new game";
  slistrec sl;
  LoadSlist(reinterpret_cast<const uint8_t*>(maze.data() + SLIST_OFFSET), sl);
  EXPECT_EQ(sl.topten[0].name.str(), "JOHN SMITH");
  EXPECT_EQ(sl.topten[0].score, 1);
}

// A hang-up in the middle of the game keeps what was played and ends as the
// door ends on carrier loss.
TEST_P(ansigame, AHangUpKeepsWhatWasPlayedAndEndsAsOnCarrierLoss) {
  handgame g;
  g.Write(dir.path(), 500);
  std::string log;
  const int code = Visit(LineSetup(), [&](ansicaller& p) {
    ASSERT_TRUE(p.UntilText(PROMPT));
    p.Send("A");
    ASSERT_TRUE(p.Until([&] { return p.Number("X=") == 11; })) << p.Screen();
    for (int x = 12; x <= 14; x++) {
      p.Send("\x1b[C");
      ASSERT_TRUE(p.Until([&] { return p.Number("X=") == x; })) << p.Screen();
    }
    p.HangUp();
    EXPECT_TRUE(p.UntilClosed());
  }, &log);
  EXPECT_EQ(code, 0);
  EXPECT_NE(log.find("Carrier Dropped, returning to BBS."), std::string::npos) << log;
  const playerrec me = SavedSlot(dir.path(), 1);
  EXPECT_EQ(me.x, 14);
  EXPECT_EQ(me.y, 20);
  const std::string maze = ReadAll(dir.path() / "QBXMAZE.DAT");
  ASSERT_EQ(maze.size(), MAZEREC_SIZE);
  EXPECT_EQ(uint8_t(maze[CHEESE_OFFSET]) | uint8_t(maze[CHEESE_OFFSET + 1]) << 8, 499);
  EXPECT_EQ(maze[CHEESELIST_OFFSET + 2], 0) << "the piece taken before the hang-up";
  bool mapped = false;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".MAP") mapped = (ReadAll(e.path())[CellIndex(14, 20)] & CELL_SEEN) != 0;
  EXPECT_TRUE(mapped) << "the cells seen were kept";
}

INSTANTIATE_TEST_SUITE_P(Lines, ansigame,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), LineName);

}  // namespace
}  // namespace ansitest

// The field game (support/fieldgame.h) played in the text view on a
// terminal read back through libvterm (support/ptyscreen.h): the same keys
// and the same checks for local play and for the terminal's game mode.
// JOHN SMITH starts at (10, 10) beside a piece of cheese at (11, 10) and his
// hole at (12, 10): he takes the piece, stores it, walks a square, looks at
// the standings, then walks to and fro until a cat catches him, and quits.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game/gamestate.h"
#include "support/ptyscreen.h"

namespace qbxtest {

// Where the text view draws the mouse: column 1 + 7 (a - 1) + 3 and row
// 2 + 3 (b - 2) + 2 of box (a, b); the box of a cell is its place in the
// 7 x 7 cells from (viewx, viewy), the mouse's cell less 3 at every redraw.
inline int MouseColumn(int x, int viewx) { return 1 + 7 * (x - viewx) + 3; }
inline int MouseRow(int y, int viewy) { return 2 + 3 * (y - viewy) + 2; }

// The panel and the mouse as they must stand after a turn.
struct fieldturn {
  const char* key;
  int x, y;
  const char* mouse;  // its two characters for the facing
  long stored, carried, inmaze;
};

inline bool ShowsTurn(const ptyscreen& s, const fieldturn& t, int viewx, int viewy) {
  return s.Number("X=") == t.x && s.Number("Y=") == t.y && s.Number("Stored:") == t.stored &&
         s.Number("Carried:") == t.carried && s.Number("In maze:") == t.inmaze &&
         s.Text(MouseColumn(t.x, viewx), MouseRow(t.y, viewy), 2) == t.mouse;
}

// The view rows are the console's 1..23; row 24 of a 25-row terminal stays
// blank and the status line (whose text statusword says is the program's)
// is on the terminal's last row, 24 or 25.
inline void ExpectRowsOfTheTextView(const ptyscreen& s, const std::string& statusword) {
  EXPECT_NE(s.Row(s.rows()).find(statusword), std::string::npos) << "the status line\n" << s.Screen();
  if (s.rows() >= 25) {
    EXPECT_EQ(s.Row(24), std::string(80, ' ')) << s.Screen();
  }
  EXPECT_FALSE(s.cursorvisible()) << "the cursor is hidden while the view is up";
}

// Plays from the first screen of the view to the key that quits.
inline void PlayFieldGame(ptyscreen& s, const std::string& statusword) {
  const int viewx = 7, viewy = 7;  // the view around (10, 10)
  ASSERT_TRUE(s.Until([&] { return ShowsTurn(s, {"", 10, 10, "@>", 5, 0, 120}, viewx, viewy); }))
      << "the first screen of the view\n" << s.Screen();
  EXPECT_NE(s.Row(1).find("Stored:5"), std::string::npos) << s.Screen();
  EXPECT_TRUE(s.Shows("Move: arrows or 8 4 6 2")) << s.Screen();
  EXPECT_TRUE(s.Shows("? Rank  Q Quit  Z Die")) << s.Screen();
  EXPECT_FALSE(s.Shows("Ctrl-L")) << "ANSI play's own key is not offered here\n" << s.Screen();
  ExpectRowsOfTheTextView(s, statusword);
  const fieldturn turns[] = {
      {"6", 11, 10, "@>", 5, 1, 119},    // the piece taken
      {"6", 12, 10, "@>", 6, 0, 119},    // stored in the hole
      {"\x1b[A", 12, 9, "@^", 6, 0, 119},  // the arrow keys as the terminal sends them
      {"4", 11, 9, "<@", 6, 0, 119},
      {"2", 11, 10, "@v", 6, 0, 119},
  };
  for (const fieldturn& t : turns) {
    s.Send(t.key);
    ASSERT_TRUE(s.Until([&] { return ShowsTurn(s, t, viewx, viewy); }))
        << "after " << t.x << "," << t.y << "\n" << s.Screen();
  }
  ExpectRowsOfTheTextView(s, statusword);

  // The standings leave the view for the text screen; the view comes back whole.
  s.Send("?");
  ASSERT_TRUE(s.UntilText("Rankings for this game:")) << s.Screen();
  EXPECT_TRUE(s.UntilText("JOHN SMITH")) << "in the standings\n" << s.Screen();
  EXPECT_FALSE(s.Shows("Stored:")) << "the view is gone\n" << s.Screen();
  for (const char* wait : {"Press a key to see the winner", "Press a key to see the Top Ten", "Press any key"}) {
    ASSERT_TRUE(s.UntilText(wait)) << wait << "\n" << s.Screen();
    s.Send(" ");
  }
  // Re-centred on (11, 10), the mouse facing down.
  ASSERT_TRUE(s.Until([&] { return ShowsTurn(s, {"", 11, 10, "@v", 6, 0, 119}, 8, 7); })) << s.Screen();
  EXPECT_TRUE(s.Shows("Cells seen:")) << s.Screen();
  EXPECT_FALSE(s.Shows("Rankings for this game:")) << s.Screen();
  ExpectRowsOfTheTextView(s, statusword);

  // Up and down between (11, 10) and (11, 9) until a cat catches the mouse
  // (a cat heads along the row first, then up or down: one in this column
  // closes in two cells for every two turns).
  bool caught = false;
  for (int i = 0; i < 600 && !caught; i++) {
    const int y = i % 2 == 0 ? 9 : 10;
    s.Send(y == 9 ? "8" : "2");
    ASSERT_TRUE(s.Until([&] { return s.Number("Y=") == y || s.Shows("CAT GOT YOU!!"); })) << s.Screen();
    caught = s.Shows("CAT GOT YOU!! Press a key or button");
  }
  ASSERT_TRUE(caught) << "no cat came in 600 turns\n" << s.Screen();
  EXPECT_NE(s.Row(1).find("CAT GOT YOU!! Press a key or button"), std::string::npos) << s.Screen();
  s.Send(" ");
  // Home, nothing carried, the view around the hole: the mouse in the middle
  // box, facing as it did.
  ASSERT_TRUE(s.Until([&] {
    const std::string mouse = s.Text(MouseColumn(12, 9), MouseRow(10, 7), 2);
    return !s.Shows("CAT GOT YOU") && s.Number("X=") == 12 && s.Number("Y=") == 10 && s.Number("Carried:") == 0 &&
           s.Number("Stored:") == 6 && (mouse == "@^" || mouse == "@v");
  })) << s.Screen();
  s.Send("q");
}

// The game files after PlayFieldGame: JOHN SMITH caught (home), the piece
// stored; in dir the game's files, at map the caller's map of seen cells.
inline void ExpectFieldGameSaved(const std::filesystem::path& dir, const std::filesystem::path& map) {
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  rosterrec r;
  const std::vector<uint8_t> users = read(dir / "QBXUSERS.DAT");
  ASSERT_EQ(users.size(), ROSTER_SIZE);
  LoadRoster(users.data(), r);
  const playerrec& me = r.slots[1];
  EXPECT_EQ(me.name.str(), "JOHN SMITH");
  EXPECT_EQ(me.x, 12) << "caught: home";
  EXPECT_EQ(me.y, 10);
  EXPECT_EQ(me.stored, 6);
  EXPECT_EQ(me.carried, 0);
  const std::vector<uint8_t> maze = read(dir / "QBXMAZE.DAT");
  ASSERT_EQ(maze.size(), MAZEREC_SIZE);
  EXPECT_EQ(maze[CHEESE_OFFSET] | (maze[CHEESE_OFFSET + 1] << 8), 119);
  EXPECT_EQ(maze[CHEESELIST_OFFSET + 2], 0) << "entry 1 is taken";
  const std::vector<uint8_t> seen = read(map);
  ASSERT_EQ(seen.size(), GRID_BYTES) << map;
  for (auto [x, y] : {std::pair{11, 10}, {12, 9}, {11, 9}, {12, 10}})
    EXPECT_TRUE(seen[CellIndex(x, y)] & CELL_SEEN) << x << "," << y;
}

}  // namespace qbxtest

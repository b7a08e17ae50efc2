// Writes the seed inputs of the in-tree fuzz targets, one folder a target
// (OUT/<target>/), from the test fixtures and from files and blocks the code
// itself makes.  Run at build time: fuzz_seeds OUT SOURCE-DIR.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "game/gamefiles.h"
#include "game/gamestate.h"
#include "game/localscreen.h"
#include "link/block.h"
#include "link/protocol.h"
#include "visit/remoteloop.h"

namespace fs = std::filesystem;

namespace {

fs::path out, src;

// A file that cannot be read ends the program with exit code 1, so a missing fixture fails the run
// and does not just leave a seed out.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", p.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creating a folder that is already there is no error, and an older seed of the same name is
// overwritten, so the program can run again over the same OUT.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out / target);
  std::ofstream f(out / target / name, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string Fixture(const std::string& name) { return Slurp(src / "tests/door/fixtures" / name); }

// Builds a string from byte values. Taking ints lets callers pass expressions such as `driver |
// 0x10` without narrowing errors, and a zero is kept as a byte like any other.
std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// One block as the terminal sends it: the data, then the sum high byte first.
std::string Block(const std::string& d) {
  uint16_t sum = blocksum(reinterpret_cast<const uint8_t*>(d.data()), static_cast<uint16_t>(d.size()));
  return d + static_cast<char>(sum >> 8) + static_cast<char>(sum & 0xFF);
}

// The same block in the text framing's code.
std::string TextBlock(const std::string& d) {
  const std::string wire = Block(d);
  std::string out;
  // The encoder carries state from one byte to the next, so each block gets a fresh one. A call
  // yields as many characters as it returns, at most the two that c holds, and TextEncodeEnd puts
  // out what is still held back after the last byte.
  textencoderec e;
  uint8_t c[2];
  for (char b : wire) out.append(reinterpret_cast<char*>(c), size_t(TextEncode(e, uint8_t(b), c)));
  out.append(reinterpret_cast<char*>(c), size_t(TextEncodeEnd(e, c)));
  return out;
}

void DropFiles() {
  // The order must match the kinds table in dropfile_fuzz.cpp, because the index is the input's
  // first byte and picks the entry there. DORINFO1.DEF stands twice since two BBS kinds read it.
  const char* fixtures[] = {"DORINFO1.DEF", "DORINFO1.DEF", "CHAIN.TXT",   "INFO.BBS",
                            "CALLINFO.BBS", "DOOR.SYS",     "SFDOORS.DAT", "JUMPER.DAT"};
  for (int i = 0; i < 8; i++) {
    Seed("dropfile", std::to_string(i) + "-plain", S({i, 0}) + Fixture(fixtures[i]));
    // 0x0F turns on all four settings of the target: colour on, a time cap of 15 * 97 = 1455,
    // configured port 2 and forced port 3. The plain seed's 0 leaves the cap at 999.
    Seed("dropfile", std::to_string(i) + "-capped", S({i, 0x0F}) + Fixture(fixtures[i]));
  }
  Seed("pcboard", "pcb12", S({0}) + Fixture("PCB12.SYS"));
  Seed("pcboard", "pcb14", S({1}) + Fixture("PCB14.SYS"));
  // 3 sets both bits the target looks at: bit 0 for the PCBoard 14 layout, bit 1 for a time cap of
  // 3 * 131 = 393.
  Seed("pcboard", "pcb14-capped", S({3}) + Fixture("PCB14.SYS"));
}

// Each input is the switches, one a line, then a zero byte, then the control file's text. With no
// switches the input starts with the zero.
void Config() {
  const std::string ctl = Slurp(src / "data/QBX93.CTL");
  Seed("config", "file", S({0}) + ctl);
  Seed("config", "switches", std::string("/L\n/N7\n/PC:\\BBS\\NODE7\n/B19200\n/FH") + S({0}) + ctl);
  Seed("config", "modes", std::string("/M\n/S\n/N300\n/Q") + S({0}) +
                              "BBSTYPE DOORSYS\r\nMAXTIME $1E\r\nSTATUS OFF\r\nCOMPORT 2\r\nFORCECOM 0\r\n"
                              "SBADDR $220\r\nSBINT 5\r\nLOCKBAUD 38400\r\n; comment\r\nEXTRA word rest of it\r\n\x1a");
}

// The target takes its whole input as the script, so these seeds have no selector byte in front.
void KeyScripts() {
  Seed("keyscript", "keys", "Jo An<Enter>y<Enter><wait 250><F1><Alt-X><Ctrl-C><Up><Down><PgUp>");
  Seed("keyscript", "actions", "<mouse -5 12><click><snap out/shot 1.png><<x\n\t<Esc>q");
  Seed("keyscript", "until", "<until Your name?>Jo<Enter><until \xc3\xa9t\xc3\xa9>x<until <<a>");
  Seed("keyscript", "utf8", "\xc3\xa9\xc2\xbd<wait 0><Del><Home><End><F10><Ins><BS><Tab>");
}

void GameFiles() {
  // The fresh directory holds no game files yet, so the loads below make a new game, as the
  // gamefiles target does for its well-formed files.
  qbxfuzz::EnterScratchDir();
  qbxfuzz::ResetPc();
  LocalScreenReset();
  // Static because game.mazerec still points into it after this function returns.
  static std::vector<uint8_t> rec(MAZEREC_SIZE);
  GameStateReset();
  game.mazerec = rec.data();
  game.callername = "JO AN";
  loadroster();
  loadmaze();
  loadmap();
  game.posx = game.player.x;
  game.posy = game.player.y;
  savemaze();
  saveroster();
  savemap();
  std::vector<uint8_t> maze = qbxfuzz::ReadFile(MAZEFILE), users = qbxfuzz::ReadFile(USERFILE);
  // The maze file from its counts on, the player file whole, a map's first
  // row and one cut short; the fuzz target lays them over the well-formed files.
  Seed("gamefiles", "maze", S({0, 0}) + std::string(maze.begin() + CHEESE_OFFSET, maze.end()));
  // Flag 1 ends the file where the input ends. The patch starts at CHEESE_OFFSET, so the maze file
  // comes out at exactly 29000 bytes.
  Seed("gamefiles", "maze-cut", S({0, 1}) + std::string(maze.begin() + CHEESE_OFFSET, maze.begin() + 29000));
  Seed("gamefiles", "users", S({1, 0}) + std::string(users.begin(), users.end()));
  // The player file is patched from its start, so flag 1 leaves just these 200 bytes of it.
  Seed("gamefiles", "users-cut", S({1, 1}) + std::string(users.begin(), users.begin() + 200));
  Seed("gamefiles", "map", S({2, 0}) + std::string(150, '\x2f'));
}

void RemoteLoop() {
  std::string cheese;
  for (int n = 0; n < 10; n++) {
    std::string b;
    // Three bytes an entry: x, y and present. For n = 2 and k = 5 that is 20, 6, 1. x stays within
    // 1 to 163 and y within 1 to 100, and present alternates between 0 and 1.
    for (int k = 0; k < 100; k++) b += S({1 + (n * 7 + k) % 175, 1 + k, k % 2});
    cheese += Block(b);
  }
  // A command travels in a block of its own and its payload in the blocks after it. In the state
  // payload, 4, 1 read low byte first is 260 and 0xBC, 2 is 700, the stored and cheeseleft values
  // the target starts its game with.
  const std::string play = Block(S({CMD_MOVE})) + Block(S({20, 30})) +
                           Block(S({CMD_STATE})) + Block(S({21, 31, 4, 1, 3, 0xBC, 2})) +
                           Block(S({CMD_CHEESE})) + cheese + Block(S({9})) + Block(S({CMD_GIVEUP}));
  const std::string quit = Block(S({CMD_QUIT}));
  // The command and its payload each go out first with zeros in place of the sum, then again with
  // the right sum, to exercise the resending of a block.
  const std::string badsum = S({CMD_MOVE, 0, 0}) + Block(S({CMD_MOVE})) + S({5, 5, 0, 0}) + Block(S({5, 5}));
  for (int driver = 0; driver < 2; driver++) {
    const std::string d = std::to_string(driver);
    Seed("remoteloop", d + "-play-quit", S({driver}) + play + quit);
    // Bit 0 is the driver and bits 1 to 3 index the target's piece sizes: 2 gives index 1, one
    // byte a read, so every block arrives split.
    Seed("remoteloop", d + "-badsum-quit", S({driver | 2}) + badsum + quit);
    // Three of the state payload's seven bytes arrive, two bytes a read, before the line hangs up
    // in the middle of the block.
    Seed("remoteloop", d + "-hangup", S({driver | 4}) + Block(S({CMD_STATE})) + S({1, 2, 3}));
    // The text framing, with what a text channel puts in between.
    Seed("remoteloop", d + "-text-play-quit",
         S({driver | 0x10}) + TextBlock(S({CMD_MOVE})) + "\r\n" + TextBlock(S({20, 30})) + "\x1b[2J\x1b[H" +
             TextBlock(S({CMD_STATE})) + TextBlock(S({21, 31, 4, 1, 3, 0xBC, 2})) + " \xff\xff" + TextBlock(S({CMD_QUIT})));
  }
}

// What a BBS sends a terminal after the greeting: the answer code, the start
// blocks (the maze only in the seeds that ask for it), the closing block.
void TermStart() {
  std::string blocks = Block("TestXBBS") + Block("JOANXXXX") + Block(S({1, 2}));
  std::string maze;
  // One block a column, MAZE_H cells each, with the first column's cells different from the rest.
  for (int x = 1; x <= MAZE_W; x++) maze += Block(std::string(MAZE_H, x == 1 ? '\x09' : '\x01'));
  std::string cheese;
  for (int n = 0; n < 10; n++) {
    std::string b;
    for (int k = 0; k < 100; k++) b += S({1 + (n * 7 + k) % 175, 1 + k, k % 2});
    cheese += Block(b);
  }
  // The order of the blocks matters, as nothing in them says which is which. In the 32-byte one, 5
  // is the length of "JO AN", and the 15 zeros fill the name up to 20 bytes.
  std::string rest = cheese + Block(std::string(ROSTER_SIZE, '\0')) + Block(std::string(SLIST_SIZE, '\0')) +
                     Block(S({60, 0})) + Block(S({10, 0, 10, 0, 12, 0, 10, 0, 3, 0, 0, 5, 'J', 'O', ' ', 'A', 'N'}) +
                                                std::string(15, '\0')) +
                     Block(S({0}));
  const std::string answer = "\r\nPlease activate QBX-TERM NOW, or press [ESC]!\r\n10205039 ";
  for (int driver = 0; driver < 2; driver++) {
    const std::string d = std::to_string(driver);
    Seed("termstart", d + "-maze", S({driver}) + answer + blocks + maze + rest);
    Seed("termstart", d + "-cached", S({driver | 0x30}) + answer + blocks + rest);
    Seed("termstart", d + "-won", S({driver | 0x30 | 4}) + answer + blocks + rest + Block(S({1})) +
                                      Block(std::string(SLIST_SIZE, '\x07')));
    // The number differs from the one in `answer` in its last digit, and no blocks follow.
    Seed("termstart", d + "-noanswer", S({driver}) + "10205038 then nothing");
  }
}

void Telnet() {
  const int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;
  Seed("telnet", "plain", S({0x80, 0}) + "hello\r\0world\r\n");
  Seed("telnet", "binary", S({0x80 | 2, 4}) + "\xff\x01\xfe\x02" + S({IAC, WILL, 0, IAC, DO, 0}) + "a\r\0b" +
                               S({IAC, IAC}) + "c");
  // Two subnegotiations with plain keys after them: terminal type "xterm", then a window size of
  // 80 columns by 24 rows, each number high byte first. The bare commands 241 (no operation) and
  // 246 (are you there) come before the last key.
  Seed("telnet", "subneg", S({0x40 | 1, 0}) + S({IAC, SB, 24, 0, 'x', 't', 'e', 'r', 'm', IAC, SE}) + "k" +
                               S({IAC, SB, 31, 0, 80, 0, 24, IAC, SE, IAC, 241, IAC, 246}) + "z");
  Seed("telnet", "unread", S({3 << 3, 0}) + S({IAC, DO, 1, IAC, WILL, 3, IAC, DO, 24, IAC, 251, 34}) + "q");
}

void TermCheckSeeds() {
  const std::string g = std::to_string(TERM_GREETING);
  for (int driver = 0; driver < 2; driver++) {
    const std::string d = std::to_string(driver);
    Seed("termcheck", d + "-greeting", S({driver}) + g + "\r");
    // Telnet sends a lone carriage return as CR NUL. The x behind it shows whether the NUL is
    // taken together with the CR.
    Seed("termcheck", d + "-telnet-cr", S({driver | 2}) + g + S({13, 0}) + "x");
    Seed("termcheck", d + "-keys-first", S({driver | 0x10}) + "\x1b[A\x1b[1B\x01\x0e" + g + "\r\n");
    Seed("termcheck", d + "-download", S({driver}) + "12d");
    // A number too large for 32 bits, ended like the greeting.
    Seed("termcheck", d + "-other", S({driver | 4}) + "99999999999\r");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT-DIR SOURCE-DIR\n");
    return 2;
  }
  // Made absolute before anything is written, since GameFiles changes the current directory and
  // still writes its seeds under `out`.
  out = fs::absolute(argv[1]);
  src = fs::absolute(argv[2]);
  DropFiles();
  Config();
  KeyScripts();
  RemoteLoop();
  Telnet();
  TermStart();
  TermCheckSeeds();
  GameFiles();  // last: it moves into a scratch directory
  return 0;
}

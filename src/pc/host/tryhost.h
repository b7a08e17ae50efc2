// Trying a program that a BBS runs once per caller, without the BBS: callers
// of this machine connect by telnet to 127.0.0.1 only (nobody is asked for a
// password, so nothing listens elsewhere), each is asked for a name, and each
// call runs one visit as a child process in a process group of its own, on a
// node of its own, with a drop file the program writes into that node's
// directory.  One line per call on standard output; SIGINT or SIGTERM ends
// it: each visit gets SIGTERM (it ends as on a hang-up) and is waited for, at
// most a bounded time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc::host {

struct tryhostrec {
  uint16_t port = 2323;   // 0: any free port (the one taken is shown at start)
  int nodes = 4;          // visits at once; one more caller is told to try again
  std::string dir = "TRY";  // the nodes' directories: DIR/NODE1 ... under the current directory
  std::string dropname;   // the drop file's name in a node's directory
  std::string question = "Your name: ";
  size_t namemax = 30;    // characters of a name; printable ASCII only
  int nameseconds = 120;  // how long the question waits for an answer
  std::string greeting;   // on standard output at start, before the line saying where it listens
  std::string welcome;    // to each caller before the question (CR LF line ends)
  std::string busy;       // to a caller when every node is in use
  // The drop file for a call: node (1..nodes), the caller's name and the
  // descriptor of the caller's socket in the visit.
  std::function<std::string(int node, const std::string& name, int fd)> droptext;
  // The visit's program and arguments; nodedir is the node's directory
  // (DIR/NODEn), the drop file lies there.
  std::string program;
  std::string name;  // the program as its messages on standard error name it ("qbx93")
  std::function<std::vector<std::string>(int node, const std::string& nodedir)> args;
  int stopseconds = 10;   // how long the visits are waited for once it is told to end
};

// Runs until SIGINT or SIGTERM.  Returns the exit status: 0 after an end by
// signal, 1 when it cannot listen or make the nodes' directories (said on
// standard error).
int RunTryHost(const tryhostrec& t);

// Asks the caller on socket fd for a name, speaking telnet: t.welcome, then
// t.question until a name that is not empty comes.  Empty when the caller
// went or did not answer within t.nameseconds.  Reads the socket one byte at
// a time, so that nothing after the answer's line end (CR, CR LF or CR NUL)
// is taken from the visit.
std::string AskTryName(const tryhostrec& t, int fd);

// A caller's name from the bytes typed (telnet already removed), one byte at
// a time: printable ASCII kept, at most max characters, BS and DEL taking
// back the last one, ANSI sequences (ESC [ ... and ESC O x) and every other
// control byte dropped.  A CR or LF ends it (done), with the blanks at both
// ends removed; nothing after it is taken.
struct nameentry {
  std::string name;
  int esc = 0;  // 0 text, 1 after ESC, 2 in a CSI sequence, 3 after ESC O
  bool done = false;
};
// Takes one byte; returns what to echo to the caller (the byte kept, or what
// takes one back from the caller's screen, or the line end).
std::string NameByte(nameentry& e, uint8_t byte, size_t max);

}  // namespace pc::host

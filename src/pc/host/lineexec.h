// Running a program with the caller's line as its standard input and output
// (the ZMODEM sender a download batch file starts).  The child gets one end of
// a socket pair; the door relays between the other end and the line, so bytes
// the line had already taken in reach the child and telnet framing (IAC
// escaping, which a ZMODEM sender does not do itself) stays with the line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pc::host {

// How a child's run reaches the caller's line.
class linebridge {
 public:
  virtual ~linebridge() = default;
  // Bytes from the caller available now: the count, 0 when none, -1 when the
  // caller has gone (bytes still held from before are then not handed on).
  virtual long Read(uint8_t* buf, size_t n) = 0;
  // Bytes to the caller: the count taken (0 when the line can take nothing now), -1 when gone.
  virtual long Write(const uint8_t* buf, size_t n) = 0;
  // A descriptor that turns readable when caller bytes may be waiting (-1: none).
  virtual int ReadFd() = 0;
  // Pushes out what was taken (and looks at the line); true when nothing is left to send.
  virtual bool Flush() = 0;
  // False once the caller has gone; asked on every pass, also while the
  // program is not taking its input.
  virtual bool Carrier() = 0;
};

// Bytes a driver above the line had already taken in from the caller when the
// program starts (a receive ring): up to n at buf, the count; 0 once none are
// left.  The program gets them before anything still on the line.
using takenbytes = std::function<size_t(uint8_t* buf, size_t n)>;

// What the relay also watches while the program runs (a terminal's transfer:
// its hot keys, the size of the file being written, the free space).  pass is
// asked on every pass of the relay, at least every RELAY_WATCH_MS; true ends
// the program at once and the run returns RELAY_STOPPED.  A pass that throws
// ends the program the same way before the throw goes on.  Either way the
// program is asked to end with SIGTERM and killed when it has not within a
// second.
// With errors set, what the program writes to its standard error is kept
// there (at most RELAY_ERRCAP bytes) instead of going to errfd.
struct relaywatch {
  std::function<bool()> pass;
  std::string* errors = nullptr;
};
constexpr size_t RELAY_ERRCAP = 65536;
// Whether program is found as execvp finds it (a name with a "/" as given,
// else in the directories of PATH), executable.
bool ProgramFound(const std::string& program);
// Why a program that is not found cannot run, and what to do, for a
// transfer program of lrzsz (rz, sz): "rz (lrzsz) is not installed.  Install
// the package lrzsz." on Linux; on Windows, which runs none of them, that
// ZMODEM is not there.
std::string ProgramMissingText(const std::string& program);
constexpr int RELAY_WATCH_MS = 10;
constexpr int RELAY_STOPPED = -2;
// What else a run on the line can end in besides an exit status: the caller
// went (carrier lost, the line closed), or a signal ended the program.
constexpr int RELAY_LINEGONE = -3;
constexpr int RELAY_SIGNALLED = -4;

// The bridge to the open host line (--line), through its buffers and framing.
linebridge& HostLineBridge();

// Runs program with tail (as RunProgram does) relaying its standard input and
// output to the bridge, the taken bytes first; its standard error is errfd
// (STDIO_INHERIT: the door's own, STDIO_NULL: /dev/null).  Everything the
// program wrote reaches the bridge before the run ends.  Returns the exit
// status, -1 when it could not be started, RELAY_LINEGONE when it was ended
// because the caller went, RELAY_SIGNALLED when a signal ended it, or
// RELAY_STOPPED when the watch ended it.  The program runs in a
// process group of its own: when the caller goes (or the watch ends the run),
// the whole group (the shell, the batch file and everything it started) is
// asked to end with SIGTERM and killed one second later; when errfd is the
// door's controlling terminal and the door is in front there, the group is in
// front while it runs, so the sysop's Ctrl-C reaches it.
int RunProgramOnBridge(const std::string& program, const std::string& tail, linebridge& bridge, int errfd,
                       const takenbytes& taken = {}, const relaywatch& watch = {});
// The same on the open line; without a line it is RunProgram.
int RunProgramOnLine(const std::string& program, const std::string& tail, int errfd, const takenbytes& taken = {});

}  // namespace pc::host

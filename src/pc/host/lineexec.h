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

// The bridge to the open host line (--line), through its buffers and framing.
linebridge& HostLineBridge();

// Runs program with tail (as RunProgram does) relaying its standard input and
// output to the bridge, the taken bytes first; its standard error is errfd
// (STDIO_INHERIT: the door's own, STDIO_NULL: /dev/null).  Everything the
// program wrote reaches the bridge before the run ends.  Returns the exit
// status, or -1 when it could not be started or was ended because the caller
// went.  The program runs in a process group of its own: when the caller goes,
// the whole group (the shell, the batch file and everything it started) is
// asked to end with SIGTERM and killed one second later; when errfd is the
// door's controlling terminal and the door is in front there, the group is in
// front while it runs, so the sysop's Ctrl-C reaches it.
int RunProgramOnBridge(const std::string& program, const std::string& tail, linebridge& bridge, int errfd,
                       const takenbytes& taken = {});
// The same on the open line; without a line it is RunProgram.
int RunProgramOnLine(const std::string& program, const std::string& tail, int errfd, const takenbytes& taken = {});

}  // namespace pc::host

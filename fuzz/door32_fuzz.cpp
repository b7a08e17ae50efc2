// DOOR32.SYS as the BBS left it, any bytes at all.  The file names the
// caller's line by a descriptor number, so the target hands one descriptor
// over the way a BBS does (a socket, open before the program noted what it
// was started with, always at number 77) and checks that the reader takes a
// line exactly when the file names such a socket for a telnet call, and
// never anything else.  Descriptors 0 to 2 of the fuzzer itself are its own
// terminal or pipes: an input naming them is skipped, so the run never
// takes them over.  Each input is read twice: with the defaults, and with
// /N given and a low time cap.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/config.h"
#include "door/doorrec.h"
#include "door/dropfile.h"
#include "fuzzsupport.h"
#include "pc/host/line.h"
#include "pc/uart.h"

namespace {

constexpr int HANDED = 77;  // the descriptor the "BBS" hands over
int peer = -1;             // its other end

void HandOver() {
  if (peer >= 0) return;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || dup2(sv[0], HANDED) != HANDED) std::abort();
  close(sv[0]);
  peer = sv[1];
  fcntl(peer, F_SETFL, O_NONBLOCK);
  pc::host::NoteInheritedFds();
}

// What the door's telnet framing sent to the caller is thrown away, so the
// socket never fills up.
void DrainPeer() {
  char buf[4096];
  while (read(peer, buf, sizeof buf) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  HandOver();
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = CfgTextLines(file);
  auto line = [&](size_t n) { return n < lines.size() ? lines[n] : std::string(); };
  const int32_t handle = CfgNumber(line(1));
  if (handle >= 0 && handle <= 2) return 0;  // the fuzzer's own stdio
  const int32_t commtype = std::clamp<int32_t>(CfgNumber(line(0)), 0, 3);

  for (int pass = 0; pass < 2; pass++) {
    qbxfuzz::ResetPc();
    DoorStateReset();
    CfgReset();
    door.bbstype = 14;
    if (pass == 1) {
      door.node = 9;
      cfg.nodeswitch = true;
      door.maxtime = 20;
      door.cfgcomport = 2;
    }
    qbxfuzz::WriteFile("DOOR32.SYS", file);
    const int code = qbxfuzz::ExitCodeOf([] { ReadDropFile(); });
    QBX_FUZZ_CHECK(code == -1);  // a present drop file always reads
    QBX_FUZZ_CHECK(door.firstname.size() <= 30 && door.lastname.size() <= 30);
    for (char c : door.firstname + door.lastname) QBX_FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    QBX_FUZZ_CHECK(door.node >= 1);
    QBX_FUZZ_CHECK(pass == 0 || door.node == 9);
    QBX_FUZZ_CHECK(door.graphics == 1 || door.graphics == 3);
    QBX_FUZZ_CHECK(door.ansi == (door.graphics >= 3));
    QBX_FUZZ_CHECK(door.timelimit <= static_cast<int>(door.maxtime));
    QBX_FUZZ_CHECK(door.localmode == (commtype == 0));
    QBX_FUZZ_CHECK(door.localmode ? door.comport == 0 : door.comport == door.cfgcomport);
    // The line: the handed-over socket, for a telnet call naming it, and
    // nothing that was not a socket open at start (here only the two ends
    // of the target's socket pair are).
    const bool taken = pc::SerialLinePresent();
    QBX_FUZZ_CHECK(taken == (commtype == 2 && pc::host::InheritedLineCheck(handle, pc::host::inheritedkind::socket).empty()));
    QBX_FUZZ_CHECK(taken || !(commtype == 2 && handle == HANDED));
    QBX_FUZZ_CHECK(!taken || handle == HANDED || handle == peer);
    QBX_FUZZ_CHECK(taken || door.localmode == door.linehint.empty());
    pc::SerialLineStop();
    DrainPeer();
    QBX_FUZZ_CHECK(fcntl(HANDED, F_GETFD) >= 0);  // giving the line back leaves the BBS's socket open
  }
  return 0;
}

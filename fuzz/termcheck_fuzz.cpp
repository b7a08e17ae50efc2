// The door's side of the terminal check: the greeting number a caller's
// terminal sends (digits ended by a carriage return), read key by key through
// the door's key reader (escape sequences, NULs, the sysop's console and the
// line taking turns) from any caller, also behind what was left on the line
// before the prompt.  Input: one byte picks the serial driver, how the bytes
// arrive and whether they wait as the prompt goes out; the rest is what the caller sends before it falls
// quiet and then hangs up.  The check ends (answered, not answered, or the
// hang-up's stop), and the door answers only a caller whose bytes hold the
// greeting's digits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "door/doorrec.h"
#include "fuzzsupport.h"
#include "link/protocol.h"
#include "memline.h"
#include "pc/fossil.h"
#include "pc/idle.h"
#include "pc/intr.h"
#include "pc/signals.h"
#include "pc/uart.h"
#include "visit/termcheck.h"

namespace {

// The door's serial side on a line held in memory, as a remote call sets it up.
void OpenLine(std::shared_ptr<qbxfuzz::memlinestate> st, bool internal) {
  door.comport = 1;
  door.baudrate = 38400;
  qbxfuzz::OpenMemLine(std::move(st), internal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::reader in(data, size);
  const uint8_t mode = in.Byte();
  auto st = std::make_shared<qbxfuzz::memlinestate>();
  static const size_t pieces[] = {65536, 1, 2, 3, 5, 8, 64, 4096};
  st->piece = pieces[(mode >> 1) & 7];
  st->input = in.Rest();
  st->quiet = 1000;  // a caller who stays on a little after the last byte hears the answer
  // A "Z" after a "D" would run the sysop's batch file to send the terminal.
  for (char& c : st->input)
    if (c == 'Z' || c == 'z') c = 'Y';

  qbxfuzz::ResetPc();
  pc::StopClear();
  pc::StopSetHandler(nullptr);
  DoorStateReset();
  door.localmode = false;
  door.timelimit = 60;
  door.logonhour = 12;
  door.statuson = mode & 0x10;
  OpenLine(st, mode & 1);

  bool answered = false;
  // Half the inputs come as leftovers waiting when the prompt goes out.
  const bool leftovers = mode & 0x20;
  const int code = qbxfuzz::ExitCodeOf([&] {
    if (leftovers) DropLeftovers();
    answered = TermCheck(TERM_GREETING, TERM_ANSWER);
  });
  QBX_FUZZ_CHECK(code == -1 || (code == 0 && door.carrierlost));
  const std::string answer = std::to_string(TERM_ANSWER) + " ";
  qbxfuzz::CloseMemLine();  // what the drivers still hold goes out
  if (answered) {
    // The digits of a greeting the door takes (the text framing's too, while
    // TEXTFRAMING is on) and the CR came in that order (keys the reader
    // drops, such as NULs and unknown escape sequences, may stand between them).
    auto came = [&](int32_t code) {
      const std::string greeting = std::to_string(code) + "\r";
      size_t at = 0;
      for (char c : st->input)
        if (at < greeting.size() && c == greeting[at]) at++;
      return at == greeting.size();
    };
    QBX_FUZZ_CHECK(came(TERM_GREETING) || (door.textframing && came(TERM_GREETING_TEXT)));
    QBX_FUZZ_CHECK(std::string(st->written.begin(), st->written.end()).find(answer) != std::string::npos);
  }
  return 0;
}

// PCBOARD.SYS in the layouts of PCBoard 12 and PCBoard 14, any bytes at all.
// Input: one byte picks the layout (and the door's time cap), the rest is the
// file.  A record of 128 bytes or more always reads, a shorter one stops the
// start-up with exit code 0, and the caller's values come out in their ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/config.h"
#include "door/doorrec.h"
#include "door/dropfile.h"
#include "door/pcboard.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  qbxfuzz::reader in(data, size);
  const uint8_t pick = in.Byte();
  const bool pcb14 = pick & 1;
  qbxfuzz::ResetPc();
  DoorStateReset();
  CfgReset();
  door.bbstype = pcb14 ? 10 : 4;
  door.maxtime = (pick & 2) ? static_cast<uint16_t>(pick * 131) : 999;
  const std::string file = in.Rest();
  qbxfuzz::WriteFile("PCBOARD.SYS", file);

  const int code = qbxfuzz::ExitCodeOf([] { ReadDropFile(); });
  if (file.size() < PCB_RECORD) {
    QBX_FUZZ_CHECK(code == 0);
    return 0;
  }
  QBX_FUZZ_CHECK(code == -1);
  QBX_FUZZ_CHECK(door.firstname.size() <= 30 && door.lastname.size() <= 30);
  for (char c : door.firstname + door.lastname) QBX_FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  QBX_FUZZ_CHECK(door.node >= 1);
  QBX_FUZZ_CHECK(door.ansi == (door.graphics >= 3));
  QBX_FUZZ_CHECK(door.timelimit >= 0 && door.timelimit <= static_cast<int>(door.maxtime));
  if (!pcb14) QBX_FUZZ_CHECK(door.timelimit <= 255);
  return 0;
}

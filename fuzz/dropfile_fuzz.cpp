// The text drop files (DORINFOn.DEF, CHAIN.TXT, INFO.BBS, CALLINFO.BBS,
// DOOR.SYS, SFDOORS.DAT, JUMPER.DAT) as the BBS left them, any bytes at all.
// Input: one byte picks the BBS kind, one byte the door's settings that
// shape the reading (time cap, colour switch), the rest is the file.  A
// present text drop file always reads, and the caller's values come out in
// their ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/config.h"
#include "door/doorrec.h"
#include "door/dropfile.h"
#include "fuzzsupport.h"

namespace {

struct kindfile {
  uint8_t kind;
  const char* name;
};
const kindfile kinds[] = {
    {3, "DORINFO1.DEF"}, {7, "DORINFO1.DEF"}, {5, "CHAIN.TXT"},   {8, "INFO.BBS"},
    {9, "CALLINFO.BBS"}, {11, "DOOR.SYS"},    {12, "SFDOORS.DAT"}, {13, "JUMPER.DAT"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbxfuzz::EnterScratchDir();
  qbxfuzz::reader in(data, size);
  const kindfile& k = kinds[in.Byte() % std::size(kinds)];
  const uint8_t settings = in.Byte();
  qbxfuzz::ResetPc();
  DoorStateReset();
  CfgReset();
  door.bbstype = k.kind;
  door.color1 = settings & 1;
  door.maxtime = (settings & 2) ? static_cast<uint16_t>(settings * 97) : 999;
  door.cfgcomport = (settings & 4) ? 2 : 0;
  door.forcecom = (settings & 8) ? 3 : 0;
  qbxfuzz::WriteFile(k.name, in.Rest());

  const int code = qbxfuzz::ExitCodeOf([] { ReadDropFile(); });
  QBX_FUZZ_CHECK(code == -1);  // a present text drop file always reads
  QBX_FUZZ_CHECK(door.firstname.size() <= 30 && door.lastname.size() <= 30);
  for (char c : door.firstname + door.lastname) QBX_FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  QBX_FUZZ_CHECK(door.bbsname.size() <= 255 && door.sysopfirst.size() <= 255 && door.sysoplast.size() <= 255);
  QBX_FUZZ_CHECK(door.node >= 1);
  QBX_FUZZ_CHECK(door.ansi == (door.graphics >= 3));
  QBX_FUZZ_CHECK(door.timelimit <= static_cast<int>(door.maxtime));
  return 0;
}

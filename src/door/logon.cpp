/*
 * Fills the shared door record for starts that have no drop file, and prints that record on the
 * console. Each logon routine sets the caller's name, time limit, graphics level and local mode
 * directly in door; LocalLogon gets the name through LogonReadLine, while the other two read no
 * key. ShowSysInfo changes nothing and prints whatever door holds, so it belongs after the record
 * has been filled.
 */
#include "door/logon.h"

#include "door/config.h"
#include "door/doorinit.h"
#include "door/doorrec.h"
#include "door/dropfile.h"
#include "pc/crt.h"
#include "pc/system.h"

namespace {

// Code page 437 line characters.
constexpr char BOX_TL = '\xDA', BOX_TR = '\xBF', BOX_BL = '\xC0', BOX_BR = '\xD9';
constexpr char BOX_H = '\xC4', BOX_V = '\xB3';

// The rules are as long as the title, so the blanks a caller puts around its title set the width
// of the box.
void ShowBox(const std::string& title) {
  std::string line(title.size(), BOX_H);
  pc::CrtWriteLn(BOX_TL + line + BOX_TR);
  pc::CrtWriteLn(BOX_V + title + BOX_V);
  pc::CrtWriteLn(BOX_BL + line + BOX_BR);
}

void ShowLogonBox(const std::string& title) {
  pc::CrtWriteLn("");
  ShowBox(title);
  pc::CrtWriteLn("");
}

}  // namespace

std::string LogonReadLine() {
  std::string s;
  for (;;) {
    uint8_t k = pc::ReadKey();
    if (k == 0) {  // an extended key: its scan code follows
      pc::ReadKey();
      continue;
    }
    if (k == '\r') break;
    if (k == 8) {
      // With nothing typed, Backspace must print nothing, or the cursor would move back over the
      // prompt.
      if (!s.empty()) {
        s.pop_back();
        pc::CrtWrite("\b \b");
      }
      continue;
    }
    // Other control codes, and keys after the 255th character, are dropped before the echo, so the
    // screen shows just what s holds.
    if (k < 32 || s.size() >= 255) continue;
    s += static_cast<char>(k);
    pc::CrtWriteChar(k);
  }
  pc::CrtWriteLn("");
  return s;
}

// accesslevel is not set here, unlike in the other two logons, and keeps the value it had.
void MaintLogon() {
  door.localmode = true;
  door.firstname = "SYSTEM";
  door.lastname = "MAINT";
  door.timelimit = 120;
  door.graphics = 3;
}

void LocalLogon() {
  // A first parameter that is a node number 1..255 picks the node; a larger
  // one cannot be a node and is ignored.
  int32_t n = pc::ParamCount() >= 1 ? CfgNumber(pc::ParamStr(1)) : 0;
  if (n > 0 && n <= 255) door.node = static_cast<uint8_t>(n);
  door.localmode = true;
  // Tested before the first prompt, because LogonReadLine ends only on an Enter key from the
  // console.
  if (!pc::CrtKeysCanCome()) DoorNoConsoleKeys("Please enter your name below");

  ShowLogonBox("          Local Logon          ");
  pc::CrtWriteLn("Please enter your name below (or leave blank for " + door.sysopfirst + " " +
                 door.sysoplast + "):");
  pc::CrtWrite(">");
  std::string answer = LogonReadLine();
  // Only a bare Enter picks the sysop's name; a line of blanks is not empty and goes to SplitName.
  if (answer.empty()) {
    door.firstname = CfgUpper(door.sysopfirst);
    door.lastname = CfgUpper(door.sysoplast);
  } else {
    SplitName(CfgUpper(answer), door.firstname, door.lastname);
    // Asked once, when the split leaves no last name; a blank reply does not bring the question
    // back.
    if (door.lastname.empty()) {
      pc::CrtWriteLn("Please enter your last name:");
      pc::CrtWrite(">");
      door.lastname = CfgUpper(LogonReadLine());
    }
  }
  door.graphics = 3;
  door.timelimit = 120;
  door.accesslevel = 255;
}

void SysopLogon() {
  door.firstname = CfgUpper(door.sysopfirst);
  door.lastname = CfgUpper(door.sysoplast);
  ShowLogonBox("        Sysop Fast Logon       ");
  pc::CrtWriteLn("Assuming user name of : " + door.firstname + " " + door.lastname);
  door.graphics = 3;
  door.timelimit = 120;
  door.accesslevel = 255;
  door.localmode = true;
}

void ShowSysInfo() {
  pc::CrtWriteLn("");
  ShowBox(" Current System Information ");
  pc::CrtWriteLn("");
  const std::string node = std::to_string(door.node), shown = DropFileShown();
  pc::CrtWriteLn("   Baud rate: " + std::to_string(door.baudrate));
  pc::CrtWriteLn("       Local: " + std::string(door.localmode ? "TRUE" : "FALSE"));
  pc::CrtWriteLn("    Graphics: " + std::to_string(door.graphics));
  pc::CrtWriteLn("   Time left: " + std::to_string(door.timelimit));
  pc::CrtWriteLn("    Com Port: " + std::to_string(door.comport));
  pc::CrtWriteLn("        User: " + door.firstname + " " + door.lastname);
  pc::CrtWriteLn("Access level: " + std::to_string(door.accesslevel));
  pc::CrtWriteLn(" Node number: " + node);
  pc::CrtWriteLn(" Locked Baud: " + (door.lockbaud == 0 ? std::string("Not Locked") : std::to_string(door.lockbaud)));
  pc::CrtWriteLn(" Flow control: " + std::string(door.ctsrts ? "CTS/RTS Harware" : "XON/XOFF Software"));
  pc::CrtWriteLn("Software....: " + BbsName(door.bbstype));
  pc::CrtWriteLn("Drop file...: " + shown);
  pc::CrtWriteLn("Drop Path...: " + door.droppath);
  pc::CrtWriteLn("");
  pc::Delay(250);
}

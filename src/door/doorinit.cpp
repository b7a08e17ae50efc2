#include "door/doorinit.h"

#include "comm/portswitch.h"
#include "door/config.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/dropfile.h"
#include "door/logon.h"
#include "door/screen.h"
#include "door/sysop.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/signals.h"
#include "pc/system.h"
#include "pc/uart.h"

const char* const DOOR_CREDIT1 = "Door layer version 5.01 of 3-10-92";
const char* const DOOR_CREDIT2 = "Caller I/O, drop files, status line and sysop keys for BBS doors";

namespace {

constexpr size_t NAME_MAX = 30;

void OutputWindow() { pc::Window(1, 1, pc::CRT_COLS, door.screenlines > 1 ? door.screenlines - 1 : 1); }

}  // namespace

void DoorNoLine() {
  std::string why = door.linehint;
  if (why.empty())
    why = "The drop file (" + DropFileShown() + ") names a caller on a port, but the door was started without the caller's line.";
  const std::string todo =
      "Start it with --line=stdio when the BBS gives the caller on standard input and output, --line=fd:N when it "
      "hands over descriptor N (add --telnet for a telnet socket), --line=tcp:127.0.0.1:PORT when the BBS waits for "
      "the door on a port of its own (ENiGMA's socket method: tcp:127.0.0.1:{srvPort}), or --line=tty:PATH for a "
      "serial device.";
  pc::CrtWriteLn(why);
  pc::CrtWriteLn(todo);
  pc::HostNotice(why);
  pc::HostNotice(todo);
  pc::Halt(1);
}

void DoorNoConsoleKeys(const std::string& prompt) {
  pc::CrtHold(false);
  std::string why = door.bbstype <= 2
                        ? "This is a local logon (" + BbsName(door.bbstype) + ")"
                        : "The drop file (" + DropFileShown() + ") gives a local call (it names no port)";
  why += ", but the console has no keyboard (--console=none and no --keys): nobody can answer \"" + prompt + "\".";
  // A logon without a drop file is the configuration's BBSTYPE (LOCAL in the
  // sample QBX93.CTL) or /L or /S: a sysop setting up a BBS needs to hear that.
  const std::string todo =
      door.bbstype <= 2
          ? "For a caller of the BBS set BBSTYPE in QBX93.CTL to the drop file the BBS writes (BBSTYPE LOCAL, as in "
            "the sample, /L and /S are for play at the console) and give the caller's line (--line=stdio or "
            "--line=fd:N); to play at the console start the door with --console=tty or --console=window."
          : "For a caller of the BBS use a drop file that names the port and give the caller's line (--line=stdio or "
            "--line=fd:N); to play at the console start the door with --console=tty or --console=window.";
  pc::CrtWriteLn("");
  pc::CrtWriteLn(why);
  pc::CrtWriteLn(todo);
  pc::HostNotice(why);
  pc::HostNotice(todo);
  pc::Halt(1);
}

void ReopenPort() {
  PortOpen(door.comport);
  PortSetBaud(door.lockbaud != 0 ? door.lockbaud : door.baudrate);
  PortFlow(!door.ctsrts, door.ctsrts, !door.ctsrts);
}

void DoorExit() {
  // The caller's cursor, hidden while the game drew, comes back on every way out.
  if (door.cursorhidden && !door.localmode && PortCarrier()) DoorSend("\x1b[?25h");
  door.cursorhidden = false;
  if (portswitch.portdriver == PORT_INTERNAL && portswitch.portopened) PortClose();
  if (pc::LastMode() != door.startmode) pc::TextMode(door.startmode);
  ShowCursor();
  pc::StopSetHandler(nullptr);
  pc::sys.ExitProc = door.oldexit;
}

void DoorInit(const std::string& configname) {
  // 1-3: the console with its status row kept free.
  door.configname = configname;
  door.localecho = true;
  door.startmode = static_cast<uint16_t>(pc::LastMode());
  door.pushedkey = 0;
  door.screenlines = 25;
  pc::Window(1, 1, pc::CRT_COLS, pc::ScreenRows());
  pc::ClrScr();
  OutputWindow();
  door.node = 1;
  door.carrierlost = false;

  // 4: every way out from here on passes through DoorExit.
  door.oldexit = pc::sys.ExitProc;
  pc::sys.ExitProc = DoorExit;
  pc::StopSetHandler(DoorCheckStop);  // a hang-up or termination ends any console wait the same way

  // 5-6: hot keys, then the configuration file and the command line.
  door.statusredraw = true;
  HotKeySetup();
  door.ctsrts = true;
  ReadConfig(configname);

  // 7-8: the console's mode, window and colours.  The console model writes
  // the same cells through the BIOS as directly, so NODIRECT changes nothing here.
  door.screenlines = 25;
  if (door.line43) {
    pc::TextMode(pc::CO80 + pc::FONT8X8);
    door.screenlines = static_cast<uint8_t>(pc::ScreenRows());
  }
  pc::Window(1, 1, pc::CRT_COLS, pc::ScreenRows());
  pc::ClrScr();
  OutputWindow();
  LocalFore(7);
  LocalBack(0);
  door.deffore = 7;
  door.defback = 0;

  // 9: the sysop asked for help; no port is open, so only the console sees it.
  if (pc::ParamCount() >= 1 && (pc::ParamStr(1) == "?" || pc::ParamStr(1) == "/?")) {
    pc::CrtHold(false);  // the help is for the sysop at the console: show it
    SysopHelp();
    pc::Halt(0);
  }

  // 10-12: the time base, the caller, the system information.
  pc::DosTime t = pc::ClockTimeOfDay();
  door.logonhour = t.hour;
  door.logonmin = t.min;
  door.logonsec = t.sec;
  ReadDropFile();
  // A remote call needs the caller's line; without one the door stops before
  // it shows anything (under a BBS the console may be the caller's terminal).
  if (!door.localmode && !pc::SerialLinePresent()) DoorNoLine();
  pc::CrtHold(false);
  ShowSysInfo();

  // 13-14: the serial port.
  if (!door.localmode) {
    if (door.usefossil)
      UseFossil();
    else
      UseInternal();
    ReopenPort();
    if (door.usefossil && !portswitch.portopened) {
      LocalWriteLn("");
      LocalWriteLn("Fossil was not initialized properly! You should change to INTERNAL");
      LocalWriteLn("communications routines.");
      pc::Delay(1000);
    }
  }

  // 15-17: colours, paging, the time account and the banner.
  door.curfore = static_cast<uint8_t>(door.deffore);
  door.curback = static_cast<uint8_t>(door.defback);
  SetFore(door.deffore);
  SetBack(door.defback);
  door.moreprompt = true;
  door.morelines = 1;
  door.timecheck = true;
  door.timeadjust = 0;
  door.minleft = 1;
  DoorWriteLn("");
  DoorWriteLn(DOOR_CREDIT1);
  DoorWriteLn(DOOR_CREDIT2);
  DoorWriteLn("");

  // 18-19.
  door.firstname = UpperText(door.firstname).substr(0, NAME_MAX);
  door.lastname = UpperText(door.lastname).substr(0, NAME_MAX);
  if (door.node == 0) door.node = 1;
}

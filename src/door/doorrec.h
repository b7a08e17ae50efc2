// The door state: one global record for the whole run.  The configuration
// reader, the drop-file readers and the logons fill the caller's fields; the
// door's input, output, status line and sysop keys keep the run-time fields.
#pragma once
#include <array>
#include <cstdint>
#include <string>

using hotkeyproctype = void (*)();

// The program name holds at most this many characters; a longer one is cut.
constexpr size_t PROGNAME_MAX = 60;

// DOOR32TELNET: AUTO (by the BBS that wrote DOOR32.SYS), ON, OFF.
constexpr uint8_t DOOR32TELNET_AUTO = 0;
constexpr uint8_t DOOR32TELNET_ON = 1;
constexpr uint8_t DOOR32TELNET_OFF = 2;
// CHARSET: the characters of ANSI play's caller (AUTO asks the terminal).
constexpr uint8_t CHARSET_AUTO = 0;
constexpr uint8_t CHARSET_CP437 = 1;
constexpr uint8_t CHARSET_UTF8 = 2;

struct doorrec {
  // Caller and call.
  uint8_t bbstype = 1;
  std::string firstname, lastname;  // at most 30
  uint16_t accesslevel = 0;
  int16_t timelimit = 0;
  uint8_t comport = 0;
  uint8_t forcecom = 0;    // FORCECOM: the port of every remote call; 0 when not given
  uint8_t cfgcomport = 1;  // COMPORT: the port of a remote call whose drop file names none
  uint16_t baudrate = 0;
  uint8_t node = 1;
  bool localmode = false;
  uint8_t graphics = 0;
  bool color1 = false;
  bool ansi = false;
  std::string bbsname = "The Not-Yet-Named bbs";
  std::string sysopfirst = "DORAM", sysoplast = "KELVE";
  uint16_t maxtime = 999;
  std::string droppath;
  // The drop file's own name when the host named the file (--dropfile); empty:
  // each reader's name for its kind.
  std::string dropname;
  uint16_t lockbaud = 0;
  bool ctsrts = true;
  // Why a remote call has no caller's line (a drop file's handle that could
  // not be taken over); empty when there is nothing more to say.
  std::string linehint;

  // Configuration switches.
  bool quiet = false;
  bool localcolor = true;
  uint8_t statfore = 0, statback = 7;
  bool statuson = true;
  bool ansiplay = true;  // ANSIPLAY: a caller with ANSI may play on their own terminal
  bool line43 = false;
  bool usefossil = true;
  bool nodirect = false;
  bool soundblaster = false;
  uint16_t sbint = 7, sbaddr = 0x220;
  // TEXTFRAMING: the terminal check also takes the text framing's greeting.
  bool textframing = true;
  // DOOR32TELNET: whether a socket handed over in DOOR32.SYS speaks telnet.
  uint8_t door32telnet = DOOR32TELNET_AUTO;
  // CHARSET: what ANSI play's caller's terminal shows.
  uint8_t charset = CHARSET_AUTO;
  // SCOREFILES: the score bulletins after every save; SCOREDIR: where they
  // go (empty: beside the maze file's real location).
  bool scorefiles = true;
  std::string scoredir;
  // SCOREDIR was longer than a configuration line's piece (80 characters):
  // the score bulletins are off for the run and scoredir is empty.
  bool scoredirtoolong = false;

  // Run-time fields.
  std::string progname = "Your Door Name";  // at most 60
  std::string configname;
  uint8_t screenlines = 25;
  uint16_t startmode = 3;
  uint16_t logonhour = 0, logonmin = 0, logonsec = 0;  // logontime
  int16_t timeadjust = 0;
  bool timecheck = true;
  uint8_t minleft = 1;
  uint8_t pushedkey = 0;
  bool remotekey = false;
  bool consoleturn = false;  // with keys on both sides, the console's is taken first
  bool carrierlost = false;
  // What the program keeps before a lost carrier, a hang-up or the system's
  // request to end halts it (the visit's saveplayed); may be empty.
  void (*beforestop)() = nullptr;
  bool localecho = true;
  bool moreprompt = true;
  uint16_t morelines = 0;
  uint8_t curfore = 7, curback = 0;
  uint16_t deffore = 7, defback = 0;
  uint16_t localfore = 7, localback = 0;
  bool statusredraw = true;
  std::string statuslogged;  // the status line as the console log last recorded it
  void (*oldexit)() = nullptr;
  // The caller's line takes UTF-8: from 80h up every byte sent goes out as
  // its CP437 character in UTF-8 (ANSI play with such a terminal).
  bool utf8 = false;
  // The caller's cursor is hidden; the exit shows it again.
  bool cursorhidden = false;
  uint32_t hotkeysrun = 0;  // hot-key actions run so far (chat, shell, ... may write on the caller's screen)
  std::array<hotkeyproctype, 26> hotkeyproc{};  // 'A' .. 'Z'
  std::array<std::string, 26> hotkeyname{};
  std::array<uint8_t*, 26> hotkeyblock{};       // each title's 256-byte heap block
  uint8_t* savedscreen = nullptr;               // 4000 bytes
  uint16_t savedx = 1, savedy = 1;
};

extern doorrec door;

// Resets the door state to its start-of-run values, returning its heap
// blocks (for tests).
void DoorStateReset();

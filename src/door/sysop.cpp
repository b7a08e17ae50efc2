/*
 * Runs the sysop's Alt-key actions. HotKeySetup fills the hot-key tables in the door state, HotKey
 * turns a scan code into a letter and calls the procedure bound to it, and SysopHelp lists the
 * titles from the same tables. Help and the DOS shell both use the single saved screen, so neither
 * may run inside the other.
 */
#include "door/sysop.h"

#include <cstring>

#include "comm/portswitch.h"
#include "door/doorio.h"
#include "door/doorrec.h"
#include "door/logon.h"
#include "door/screen.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"


namespace {

constexpr uint8_t BOX_TL = 218, BOX_TR = 191, BOX_BL = 192, BOX_BR = 217, BOX_H = 196, BOX_V = 179;

// Binds a letter, which must be "A" to "Z" because it is the table index. The heap block holds a
// length byte and then the text: "Help" is stored as 4 and four characters. The old block is not
// freed here, so a letter has to be cleared before it is bound again.
void SetTitle(char letter, const std::string& title, hotkeyproctype proc) {
  size_t i = static_cast<size_t>(letter - 'A');
  uint8_t* block = static_cast<uint8_t*>(pc::GetMem(HOTKEY_TITLE_BLOCK));
  size_t n = std::min<size_t>(title.size(), HOTKEY_TITLE_BLOCK - 1);
  block[0] = static_cast<uint8_t>(n);
  std::memcpy(block + 1, title.data(), n);
  door.hotkeyblock[i] = block;
  door.hotkeyname[i] = title.substr(0, n);
  door.hotkeyproc[i] = proc;
}

// Waits for one key on the console keyboard only; the key is dropped.
void WaitConsoleKey() {
  while (!pc::KeyPressed()) {
    DoorCheckStop();
    pc::IdleWait(1000);
  }
  pc::ReadKey();
}

}  // namespace

// Letter keys have consecutive scan codes within each keyboard row, so the offset from the row's
// first code picks the letter: 23 is 16 + 7, which gives "I". The result 0 means the key is no
// letter.
char HotKeyLetter(uint8_t scan) {
  static constexpr char row1[] = "QWERTYUIOP";
  static constexpr char row2[] = "ASDFGHJKL";
  static constexpr char row3[] = "ZXCVBNM";
  if (scan >= 16 && scan <= 25) return row1[scan - 16];
  if (scan >= 30 && scan <= 38) return row2[scan - 30];
  if (scan >= 44 && scan <= 50) return row3[scan - 44];
  return 0;
}

void HotKeySetup() {
  for (size_t i = 0; i < 26; i++) {
    // Blocks from an earlier setup go back to the heap first, so setup can be repeated.
    if (door.hotkeyblock[i]) pc::FreeMem(door.hotkeyblock[i], HOTKEY_TITLE_BLOCK);
    door.hotkeyblock[i] = nullptr;
    door.hotkeyproc[i] = nullptr;
    door.hotkeyname[i].clear();
  }
  SetTitle('I', "System Info", SysopInfo);
  SetTitle('C', "Forced Chat", SysopChat);
  SetTitle('D', "Drop To Dos", SysopDos);
  SetTitle('H', "Help", SysopHelp);
}

void HotKey(uint8_t& scan) {
  char letter = HotKeyLetter(scan);
  if (letter == 0) return;
  hotkeyproctype proc = door.hotkeyproc[static_cast<size_t>(letter - 'A')];
  if (proc == nullptr) return;
  proc();
  door.hotkeysrun++;
  // A zeroed scan code tells the caller that the key was used up; an unbound key returns
  // unchanged.
  scan = 0;
}

std::string HelpBoxLine(int which) {
  auto c = [](uint8_t b) { return std::string(1, static_cast<char>(b)); };
  // The 30 bars match the 30 characters of the title, blanks included.
  std::string bars(30, static_cast<char>(BOX_H));
  switch (which) {
    case 0: return c(BOX_TL) + bars + c(BOX_TR);
    case 1: return c(BOX_V) + " Door Layer Hot-Key Help Info " + c(BOX_V);
    default: return c(BOX_BL) + bars + c(BOX_BR);
  }
}

void SysopHelp() {
  DoorWriteLn("");
  DoorWriteLn("Sysop using system, please stand-by....");
  // Saved after the notice to the caller, so the notice is still on the console when the help
  // closes.
  SaveScreen();
  pc::ClrScr();
  uint16_t oldfore = door.localfore, oldback = door.localback;
  LocalFore(14);
  for (int i = 0; i < 3; i++) LocalWriteLn(HelpBoxLine(i));
  LocalWriteLn("");
  LocalFore(11);
  LocalWrite("UP-ARR: ");
  LocalFore(7);
  LocalWriteLn("Time limit + 2");
  LocalFore(11);
  LocalWrite("DN-ARR: ");
  LocalFore(7);
  LocalWriteLn("Time limit - 2");
  for (size_t i = 0; i < 26; i++) {
    if (door.hotkeyname[i].empty()) continue;
    LocalFore(11);
    LocalWrite(std::string("ALT-") + static_cast<char>('A' + i) + ":  ");
    LocalFore(7);
    LocalWriteLn(door.hotkeyname[i]);
  }
  pc::GotoXY(1, 20);
  LocalFore(10);
  LocalWrite("- Any key to continue -");
  WaitConsoleKey();
  LocalFore(oldfore);
  LocalBack(oldback);
  RestoreScreen();
}

void SysopChat() {
  DoorWriteLn("");
  SetFore(12);
  DoorWriteLn("Chat mode enabled. ESC exits.");
  SetFore(9);
  // False stands for the sysop's side and matches colour 9 set above, so the first colour change
  // comes with the caller's first key.
  bool lastside = false;
  int wordstart = 0;
  std::string word;
  char k = 0;
  do {
    DoorGetKey(k);
    if (door.remotekey != lastside) {
      SetFore(door.remotekey ? 14 : 9);
      lastside = door.remotekey;
    }
    DoorWrite(std::string(1, k));
    if (k == 8) {
      // The echo above has already moved the cursor back; this blanks the character and steps back
      // again.
      DoorWrite(" \b");
      if (!word.empty()) word.pop_back();
    } else if (k == 13) {
      DoorWrite("\n");
      wordstart = 0;
      word.clear();
    } else if (k == ' ') {
      // Remembers the column after the blank, where the next word begins; 0 means that the line
      // has no blank yet.
      wordstart = pc::WhereX();
      word.clear();
    } else if (word.size() < DOOR_TEXT_MAX) {
      word += k;
    }
    if (pc::WhereX() > CHAT_WRAP_COLUMN) {
      // Without a blank there is no word to move, so the line simply breaks. Otherwise the
      // unfinished word is erased and written again on the next line: one begun at column 60 is
      // wiped back to column 60.
      if (wordstart == 0) {
        DoorWriteLn("");
      } else {
        // Each erase moves the console cursor one column back; bounded in
        // case the console does not move (no local echo).
        for (int guard = 0; pc::WhereX() > wordstart && guard < pc::CRT_COLS; guard++) DoorWrite("\b \b");
        DoorWriteLn("");
        DoorWrite(word);
      }
    }
  } while (k != 27);
  SetFore(door.deffore);
}

void SysopDos() {
  DoorWriteLn("");
  DoorWriteLn("Sysop dropping to Dos, please stand-by....");
  DosShell();
}

void DosShell() {
  SaveScreen();
  // A remote call's port is closed while the shell runs and opened again afterwards; a local
  // session has no port to release.
  if (!door.localmode) PortClose();
  std::string shell = pc::DosGetEnv("COMSPEC");
  if (shell.empty()) shell = "/bin/sh";
  pc::DosExecConsole(shell, "");
  if (!door.localmode) PortOpen(door.comport);
  // Comes last, so that the saved text covers what the shell left on the screen.
  RestoreScreen();
}

void SysopInfo() { ShowSysInfo(); }

// The sysop's keys at the console while the door waits for a key: Up and
// Down give or take two minutes (handled in the key wait), and Alt-letter hot
// keys run the actions of a 26-slot table (chat, drop to the shell, system
// information, help), each with the title the help box lists.
#pragma once
#include <cstdint>
#include <string>

constexpr size_t HOTKEY_TITLE_BLOCK = 256;  // heap block that holds one title

// The letter of an Alt-letter key's scan code, or 0 when the code has none.
char HotKeyLetter(uint8_t scan);

// Clears both tables and fills C, D, H and I.
void HotKeySetup();
// Runs the action of scan's letter and clears scan; leaves scan alone when
// the code has no letter or the letter no action.
void HotKey(uint8_t& scan);

void SysopChat();
void SysopHelp();
void SysopDos();
void SysopInfo();
// Runs the command interpreter ($COMSPEC, else /bin/sh) on the console's
// terminal with the serial port closed, then opens the port again.
void DosShell();

// Lines of the help box in code page 437 (top, middle, bottom).
std::string HelpBoxLine(int which);

// The chat's column past which a line is wrapped.
constexpr int CHAT_WRAP_COLUMN = 75;

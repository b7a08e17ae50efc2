// The three BBS kinds without a drop file (maintenance, local logon, sysop
// logon) and the "Current System Information" screen.  All of it is shown on
// the local console only.
#pragma once
#include <string>

void MaintLogon();   // kind 0: SYSTEM MAINT, 120 minutes
void LocalLogon();   // kind 1: the player types a name at the console
void SysopLogon();   // kind 2: the sysop's own name
void ShowSysInfo();  // the system-information screen, then a 250 ms pause

// Reads one line typed at the console, echoing it (Backspace edits, Enter
// ends, at most 255 characters).
std::string LogonReadLine();

// The door's start and end: DoorInit brings the door state to life (the
// configuration, the caller from the drop file or a local logon, the serial
// port, colours and the credit banner) and chains DoorExit into the program's
// exit procedures, which runs on every way out.
#pragma once
#include <string>

// The credit banner's two lines (between two empty lines).
extern const char* const DOOR_CREDIT1;
extern const char* const DOOR_CREDIT2;

void DoorInit(const std::string& configname);
// Exit procedure: closes a built-in driver's port, restores the console's
// text mode and the cursor, then hands on to the procedure installed before.
void DoorExit();
// Opens port comport with the selected driver and sets its speed and flow control.
void ReopenPort();

// A remote call without the caller's line: says why and what to do on the
// console (and its log) and on standard error, then stops with exit code 1.
[[noreturn]] void DoorNoLine();
// A local call that must wait for a console key on a console that has no
// keyboard and no key script: says so (prompt names the wait) on the console
// and standard error, then stops with exit code 1.
[[noreturn]] void DoorNoConsoleKeys(const std::string& prompt);

// What the idle wait (pc/idle.h) watches besides its pollers and timers:
// descriptors (sockets on Windows), handed to the host's sleep together
// (pc/host/hostidle.h).  The web page has none it can watch: its events end
// a sleep.
#pragma once

namespace pc {

// Descriptors whose readability ends a wait (console input, the line, ...).
void IdleAddFd(int fd);
void IdleRemoveFd(int fd);
// Descriptors whose writability ends a wait (the line while output it could
// not take yet is waiting).
void IdleAddWriteFd(int fd);
void IdleRemoveWriteFd(int fd);
// Sockets whose urgent (out-of-band) data ends a wait: only while the program
// takes that data whenever it reads the socket (an RLogin server's control
// byte), as urgent data nobody takes would end every wait at once.
void IdleAddUrgentFd(int fd);
void IdleRemoveUrgentFd(int fd);

}  // namespace pc

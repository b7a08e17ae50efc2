// What the Linux host's idle wait (pc/idle.h) watches besides its pollers and
// timers: descriptors, polled together in one poll(2).
#pragma once

namespace pc {

// Descriptors whose readability ends a wait (console input, the line, ...).
void IdleAddFd(int fd);
void IdleRemoveFd(int fd);
// Descriptors whose writability ends a wait (the line while output it could
// not take yet is waiting).
void IdleAddWriteFd(int fd);
void IdleRemoveWriteFd(int fd);

}  // namespace pc

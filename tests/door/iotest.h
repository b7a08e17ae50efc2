// Shared set-up of the door tests: a fresh door state, console, BIOS, heap
// and manual clock, and a console log captured into a string.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/doorrec.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/keyscript.h"
#include "pc/signals.h"
#include "pc/system.h"

namespace qbxtest {

// A local call at the console: no line, no status line, manual clock at noon.
inline void DoorTestReset() {
  DoorStateReset();
  pc::SystemReset();
  pc::HeapInit(600000);
  pc::CrtReset();
  pc::BiosReset();
  pc::BiosInstall();
  pc::KeyScriptReset();
  pc::StopClear();
  pc::ClockSetManual(12, 0, 0);
  door.localmode = true;
  door.statuson = false;
  door.moreprompt = false;
  pc::Window(1, 1, 80, 24);
}

// Types bytes on the console keyboard (0 then a scan code for an extended key).
inline void TypeConsole(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) pc::crt.keys.push_back(b);
}
inline void TypeText(const std::string& s) {
  for (char c : s) pc::crt.keys.push_back(static_cast<uint8_t>(c));
}

// Everything written to the console while the object lives.
class consolecapture {
 public:
  consolecapture() {
    std::snprintf(name_, sizeof name_, "/tmp/qbxconsole.XXXXXX");
    fd_ = mkstemp(name_);
    old_ = pc::crt.logfd;
    pc::crt.logfd = fd_;
  }
  ~consolecapture() {
    pc::crt.logfd = old_;
    if (fd_ >= 0) close(fd_);
    unlink(name_);
  }
  std::string text() const {
    std::string s;
    char buf[4096];
    for (off_t off = 0;;) {
      ssize_t r = pread(fd_, buf, sizeof buf, off);
      if (r <= 0) break;
      s.append(buf, static_cast<size_t>(r));
      off += r;
    }
    return s;
  }

 private:
  char name_[64];
  int fd_ = -1, old_ = -1;
};

// While it lives, every idle wait returns at once and moves the manual clock
// on by stepms instead of sleeping: long waits of PC time cost no wall-clock time.
class fastclock {
 public:
  explicit fastclock(int stepms) {
    id_ = pc::IdleAddPoller([stepms] {
      pc::ClockAdvance(stepms);
      return true;
    });
  }
  ~fastclock() { pc::IdleRemovePoller(id_); }

 private:
  int id_;
};

inline std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace qbxtest

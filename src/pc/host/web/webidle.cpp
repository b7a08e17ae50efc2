// The idle wait's sleep in the browser (pc/host/hostidle.h).  The program
// runs on the page's one thread, so a wait must give the browser its turn:
// it sleeps through the page (qbx_web_sleep, an Asyncify sleep) until the
// deadline, and every event the page takes (a key, the pointer, bytes or a
// close on the WebSocket) ends the sleep at once.  The page has no
// descriptors to watch: its events are what ends a sleep.
#include "pc/host/hostidle.h"
#include "pc/host/web/webapi.h"
#include "pc/idle.h"

namespace pc {
namespace {

bool woken = false;  // IdleWake came since the last wait ended (one thread: no lock)

}  // namespace

void IdleWake() { woken = true; }

namespace host {

bool IdleSleep(const std::vector<int>&, const std::vector<int>&, const std::vector<int>&, int ms) {
  if (woken) return true;
  return qbx_web_sleep(ms) != 0;
}

void IdleClearWake() { woken = false; }

}  // namespace host
}  // namespace pc

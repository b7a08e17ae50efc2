#include "pc/host/line.h"

#include <algorithm>
#include <cstring>

#include "pc/host/hostclock.h"
#include "pc/host/idlefd.h"
#include "pc/host/linehost.h"
#include "pc/idle.h"
#include "pc/signals.h"

namespace pc::host {

linerec hostline;
lineoptionsrec lineoptions;

namespace {

// The endpoint's urgent data is watched exactly while its input is: only then
// does a wake lead to a Read, which takes it.
void WatchUrgent(int fd) {
  linerec& l = hostline;
  if (fd == l.urgentwatchedfd) return;
  if (l.urgentwatchedfd >= 0) IdleRemoveUrgentFd(l.urgentwatchedfd);
  if (fd >= 0) IdleAddUrgentFd(fd);
  l.urgentwatchedfd = fd;
}

void Watch(bool on) {
  linerec& l = hostline;
  int fd = l.ep ? l.ep->ReadFd() : -1;
  if (on && fd >= 0) {
    if (!l.watched || l.watchedfd != fd) {
      if (l.watched) IdleRemoveFd(l.watchedfd);
      IdleAddFd(fd);
      l.watched = true;
      l.watchedfd = fd;
    }
    WatchUrgent(l.ep->UrgentFd());
  } else if (l.watched) {
    IdleRemoveFd(l.watchedfd);
    l.watched = false;
    l.watchedfd = -1;
    WatchUrgent(-1);
  }
}

// Output the endpoint could not take yet wakes the idle wait when the
// descriptor can take more, so a long wait does not hold it back.
void WatchWrite() {
  linerec& l = hostline;
  int fd = -1;
  if (l.ep && l.carrier && (l.txpos < l.tx.size() || l.ep->OutputPending())) fd = l.ep->WriteFd();
  if (fd == l.writewatchedfd) return;
  if (l.writewatchedfd >= 0) IdleRemoveWriteFd(l.writewatchedfd);
  if (fd >= 0) IdleAddWriteFd(fd);
  l.writewatchedfd = fd;
}

// Input an endpoint holds itself (what libssh already read off the socket)
// no longer shows on its descriptor: the line's poller takes it in before
// the idle wait sleeps, and ends the wait when it did.  Only while the line
// wants input (as its descriptor is watched), so a full buffer never spins.
bool InputWanted() {
  const linerec& l = hostline;
  return l.rxend < LINE_RXCAP || l.rxpos > 0;
}

bool TakeHeld() {
  const linerec& l = hostline;
  if (!l.ep || !l.carrier || !InputWanted() || !l.ep->InputHeld()) return false;
  return LinePoll();
}

// As when a modem's carrier drops: what the caller sent and the PC has not
// taken yet goes with the call, so neither driver hands out bytes after it
// (unless the program keeps them to read).
void Lost() {
  linerec& l = hostline;
  if (!l.carrier) return;
  l.carrier = false;
  l.tx.clear();
  l.txpos = 0;
  if (!lineoptions.keepinputonloss) l.rxpos = l.rxend = 0;
  Watch(false);
  WatchWrite();
}

void Flush() {
  linerec& l = hostline;
  l.lastflushus = MonotonicUs();
  if (l.ep && l.ep->OutputPending() && !l.ep->Push()) {
    Lost();
    return;
  }
  while (l.ep && l.txpos < l.tx.size()) {
    long w = l.ep->Write(l.tx.data() + l.txpos, l.tx.size() - l.txpos);
    if (w < 0) {
      Lost();
      return;
    }
    if (w == 0) break;
    l.txpos += static_cast<size_t>(w);
    l.sent += static_cast<uint64_t>(w);
  }
  if (l.txpos == l.tx.size()) {
    l.tx.clear();
    l.txpos = 0;
  } else if (l.txpos >= LINE_TXBATCH) {
    l.tx.erase(l.tx.begin(), l.tx.begin() + static_cast<long>(l.txpos));
    l.txpos = 0;
  }
  WatchWrite();
}

}  // namespace

void LineAddKind(const endpointkindrec& kind) {
  for (endpointkindrec& k : lineoptions.kinds) {
    if (k.prefix == kind.prefix) {
      k = kind;
      return;
    }
  }
  lineoptions.kinds.push_back(kind);
}

std::string LineOpen(const std::string& endpoint, bool telnet) {
  std::string err;
  std::unique_ptr<lineendpoint> ep = OpenEndpoint(endpoint, err);
  if (!ep) return err;
  if (telnet) ep = TelnetFraming(std::move(ep), false, lineoptions.telnet);
  LineAttach(std::move(ep));
  lineoptions.endpoint = endpoint;
  lineoptions.telnetframing = telnet;
  return std::string();
}

std::string LineCallAgain() {
  linerec& l = hostline;
  const std::string& e = lineoptions.endpoint;
  if (l.carrier) return std::string();
  if (e.rfind("tty:", 0) == 0 && l.ep) {
    // The modem was given back with DTR up: the caller dials again.
    LineHangupClear();
    l.carrier = true;
    l.carrierseen = false;
    l.rxpos = l.rxend = 0;
    Watch(true);
    return std::string();
  }
  bool callable = e.rfind("tcp:", 0) == 0;
  for (const endpointkindrec& k : lineoptions.kinds) callable = callable || e.rfind(k.prefix, 0) == 0;
  if (!callable) {
    return "This line (" + (e.empty() ? std::string("handed over") : e) +
           ") cannot be called again: start the terminal anew to call.";
  }
  const std::string endpoint = e;
  const bool telnet = lineoptions.telnetframing;
  std::string err = LineOpen(endpoint, telnet);
  if (!err.empty()) return "Calling again failed: " + err;
  return std::string();
}

void LineAttach(std::unique_ptr<lineendpoint> ep) {
  LineClose();
  LineSignalsOpen();
  LineHangupClear();
  linerec& l = hostline;
  l = linerec{};
  l.ep = std::move(ep);
  l.carrier = true;
  l.rx.assign(LINE_RXCAP, 0);
  l.heldpoller = IdleAddPoller(TakeHeld);
  Watch(true);
  LinePoll();
}

// Bytes still to be written, the endpoint's own included.
size_t Unsent() {
  const linerec& l = hostline;
  return l.tx.size() - l.txpos + (l.ep && l.ep->OutputPending() ? 1 : 0);
}

// What the UART or the FOSSIL driver has already sent is on its way to the
// caller: at the close it is written out while it keeps moving (a caller who
// stopped reading costs one pause, a slow line at most the close wait).
void Drain() {
  linerec& l = hostline;
  int64_t start = MonotonicUs(), moved = start;
  while (l.ep && l.carrier) {
    size_t before = Unsent();
    Flush();
    size_t after = Unsent();
    if (!l.carrier || after == 0) return;
    int64_t now = MonotonicUs();
    if (after < before) moved = now;
    if (now - moved >= LINE_STALL_MS * 1000 || now - start >= LINE_CLOSEWAIT_MS * 1000) return;
    if (!LineWaitWritable(l.ep->WriteFd(), 50)) return;
  }
}

void LineClose() {
  linerec& l = hostline;
  if (l.ep) {
    Drain();
    Watch(false);
    l.carrier = false;
    WatchWrite();
    l.ep->Close();
  }
  if (l.heldpoller >= 0) IdleRemovePoller(l.heldpoller);
  l = linerec{};
  LineSignalsClose();
}


uint8_t LineTake() {
  linerec& l = hostline;
  if (l.rxpos >= l.rxend) return 0;
  uint8_t b = l.rx[l.rxpos++];
  if (l.rxpos == l.rxend) l.rxpos = l.rxend = 0;
  return b;
}

size_t LineTakeBlock(uint8_t* out, size_t n) {
  linerec& l = hostline;
  size_t k = std::min(n, l.rxend - l.rxpos);
  std::copy(l.rx.begin() + static_cast<long>(l.rxpos), l.rx.begin() + static_cast<long>(l.rxpos + k), out);
  l.rxpos += k;
  if (l.rxpos == l.rxend) l.rxpos = l.rxend = 0;
  return k;
}

void LineSend(uint8_t b) {
  linerec& l = hostline;
  if (!l.ep || !l.carrier) return;
  bool first = l.tx.size() == l.txpos;
  l.tx.push_back(b);
  size_t pending = l.tx.size() - l.txpos;
  // A batch goes at once; a byte after a quiet spell too, and the rest of a
  // burst within about a millisecond.
  if (pending >= LINE_TXBATCH || ((first || (pending & 63) == 0) && MonotonicUs() - l.lastflushus >= 1000)) Flush();
}

bool LinePoll() {
  linerec& l = hostline;
  if (!l.ep) return false;
  l.lastpollus = MonotonicUs();
  bool changed = false;
  if (LineHangupSignalled() || StopRequested(STOP_HANGUP)) {
    LineHangupClear();
    if (l.carrier) {
      Lost();
      return true;
    }
  }
  if (!l.carrier) return false;
  if (l.txpos < l.tx.size() || l.ep->OutputPending()) Flush();
  if (!l.carrier) return true;
  // Input: read while there is room.
  if (l.rxpos > 0 && l.rxend > LINE_RXCAP / 2) {
    std::memmove(l.rx.data(), l.rx.data() + l.rxpos, l.rxend - l.rxpos);
    l.rxend -= l.rxpos;
    l.rxpos = 0;
  }
  size_t room = LINE_RXCAP - l.rxend;
  if (room > 0) {
    long r = l.ep->Read(l.rx.data() + l.rxend, room);
    if (r > 0) {
      l.received += static_cast<uint64_t>(r);
      size_t kept = static_cast<size_t>(r);
      if (l.inputfilter) kept = l.inputfilter(l.rx.data() + l.rxend, kept);
      l.rxend += kept;
      changed = true;
    } else if (r < 0) {
      Lost();
      return true;
    }
  }
  // A hang-up behind input still queued (here or in the system's buffer) is
  // seen now, not once the door has read its way to the end of it; a program
  // that keeps what came before a hang-up (the terminal) reads it all first,
  // and meets the hang-up at its end.
  if (l.rxend > l.rxpos && !lineoptions.keepinputonloss) {
    if (LineHungUpBehind(l.ep->ReadFd())) {
      Lost();
      return true;
    }
  }
  if (!l.ep->Carrier()) {
    if (!lineoptions.carrierafterup || l.carrierseen) {
      Lost();
      return true;
    }
  } else {
    l.carrierseen = true;
  }
  l.cts = l.ep->ClearToSend();
  Watch(InputWanted());
  return changed;
}

void LineTick() {
  linerec& l = hostline;
  if ((++l.ticks & 63u) == 0 && MonotonicUs() - l.lastpollus >= 1000) LinePoll();
}

bool LineRaiseDtr() { return hostline.ep && hostline.ep->SetDtr(true); }

void LineHangUp() {
  linerec& l = hostline;
  if (!l.ep || !l.carrier) return;
  if (l.ep->SetDtr(false)) {
    // A bounded pause, long enough for any modem to see DTR drop.
    SleepMs(LINE_DTRDROP_MS);
    l.ep->SetDtr(true);
    LinePoll();
    return;
  }
  // A connection we only inherited is ended all the same: the caller asked.
  LineShutdown(l.ep->WriteFd());
  Lost();
  l.ep->Close();
}

void LineSetSpeed(uint32_t bps) {
  if (hostline.ep) hostline.ep->SetSpeed(bps);
}

void LineSetHardwareFlow(bool on) {
  if (hostline.ep) hostline.ep->SetHardwareFlow(on);
}

}  // namespace pc::host

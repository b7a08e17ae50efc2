// The caller's line as the PC's serial hardware (the UART model, the FOSSIL
// driver) and the programs see it: a receive buffer the hardware takes bytes
// from, a send buffer that is flushed without blocking, the carrier, and
// opening, hanging up and calling again by the --line text.  Every host
// implements it over endpoints of its own (pc/host/line.h on Linux: stdio,
// fd:N, tcp:, listen:, tty:; sockets on Windows); what an endpoint is stays
// with the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc::host {

// One connection's bytes in and out (pc/host/line.h).
class lineendpoint;

// An endpoint kind of one program's own (the terminal's ssh: and rlogin:,
// which the door does not link): the text that starts its --line value, how
// it is written in messages, and how it is opened (nullptr and err set on
// failure).
using endpointopener = std::unique_ptr<lineendpoint> (*)(const std::string& endpoint, std::string& err);
struct endpointkindrec {
  std::string prefix;  // "ssh:"
  std::string usage;   // "ssh:USER@HOST[:PORT]"
  endpointopener open = nullptr;
};

// Which side of a telnet connection we are: the door is the server (offers
// ECHO and SGA, refuses the client's ECHO); a terminal is the client (asks
// for ECHO and SGA, answers TTYPE and NAWS).
struct telnetrolerec {
  bool client = false;
  std::string ttype = "ANSI";  // the client's terminal type
  int cols = 80, rows = 25;    // the client's window size (NAWS)
};

// Descriptors the BBS may hand over: NoteInheritedFds records, first thing at
// start-up, which descriptors are open; InheritedLineCheck says why a
// descriptor is not one of them or not of the kind asked for ("that
// descriptor is not a socket"; empty when it is); LineOpenInherited opens the line on it (--line=fd:N, with telnet
// framing in which binary counts as agreed when telnet is set).
enum class inheritedkind { socket, terminal };
void NoteInheritedFds();
std::string InheritedLineCheck(long fd, inheritedkind kind);
std::string LineOpenInherited(long fd, inheritedkind kind, bool telnet);

// The buffered line.
constexpr size_t LINE_RXCAP = 65536;   // received bytes held before the line stops reading
constexpr size_t LINE_TXCAP = 65536;   // unsent bytes before the line says it can take no more
constexpr size_t LINE_TXBATCH = 4096;  // unsent bytes that are written at once
constexpr int64_t LINE_STALL_MS = 1000;       // at the close: longest pause with nothing leaving
constexpr int64_t LINE_CLOSEWAIT_MS = 30000;  // and longest time spent writing out what is left

struct linerec {
  std::unique_ptr<lineendpoint> ep;  // nullptr: no line
  std::vector<uint8_t> rx;           // LINE_RXCAP bytes; rxpos..rxend received, not yet taken
  size_t rxpos = 0, rxend = 0;
  std::vector<uint8_t> tx;           // to send, from txpos on not yet written
  size_t txpos = 0;
  bool carrier = false;
  bool cts = true;                   // the endpoint's own CTS (serial devices)
  bool watched = false;              // the read descriptor is registered with the idle wait
  int watchedfd = -1;
  int urgentwatchedfd = -1;          // the endpoint's UrgentFd, registered with the read descriptor
  int writewatchedfd = -1;           // registered for writability while output waits, else -1
  int heldpoller = -1;               // the idle wait's look at input the endpoint holds itself
  int64_t lastflushus = 0;           // host monotonic time of the last write attempt
  int64_t lastpollus = 0;            // and of the last poll
  unsigned ticks = 0;
  uint64_t sent = 0, received = 0;   // totals, for tests and the benchmark
  bool carrierseen = false;          // the endpoint has reported its carrier up
  // Sees every byte as it arrives (a driver's XON/XOFF on output): keeps the
  // first of the n bytes it lets through at buf and returns how many.
  size_t (*inputfilter)(uint8_t* buf, size_t n) = nullptr;
};
extern linerec hostline;

// What a carrier loss does with input received and not yet taken.  The door
// drops it, as when a modem's carrier drops (the default); a program that
// shows what the far end sent last before hanging up (the terminal) keeps it
// to read.  Kept across opens of the line.
struct lineoptionsrec {
  bool keepinputonloss = false;
  telnetrolerec telnet;  // which side of a --telnet line we are (the door: the server)
  // A terminal dials first: the carrier counts as lost only once it has been
  // up (a modem's DCD is low until the call is made).
  bool carrierafterup = false;
  // Endpoint kinds the program added (LineAddKind).
  std::vector<endpointkindrec> kinds;
  // The last line LineOpen opened (for LineCallAgain).
  std::string endpoint;
  bool telnetframing = false;
};
extern lineoptionsrec lineoptions;

// Adds (or replaces) an endpoint kind of the program's own.
void LineAddKind(const endpointkindrec& kind);
// The endpoint kinds --line takes, the program's own included, for usage texts.
std::string LineKindsUsage();

// Opens the line (--line=endpoint, --telnet).  Returns an empty string or what is wrong.
std::string LineOpen(const std::string& endpoint, bool telnet);
// Opens the line on an endpoint made elsewhere (tests).
void LineAttach(std::unique_ptr<lineendpoint> ep);
// Writes out what is left while it keeps moving (bounded) and closes the
// line; terminal modes are restored.
void LineClose();

inline bool LinePresent() { return hostline.ep != nullptr; }
inline bool LineCarrier() { return hostline.carrier; }
// Bytes received and not yet taken.
inline size_t LineAvail() { return hostline.rxend - hostline.rxpos; }
uint8_t LineTake();  // only when LineAvail() > 0
// Takes up to n received bytes into out; returns how many.
size_t LineTakeBlock(uint8_t* out, size_t n);
// True while the line can take more output (send buffer below its cap, CTS up).
inline bool LineCanSend() { return hostline.tx.size() - hostline.txpos < LINE_TXCAP && hostline.cts; }
// Queues one byte (dropped without carrier); written in batches.
void LineSend(uint8_t b);
// Writes what it can, reads what is there, follows the carrier and keeps the
// idle wait watching the descriptor only while input is wanted, and for
// writability only while output the line could not take yet is waiting.  Returns true
// when something changed (bytes arrived, carrier went).
bool LinePoll();
// A cheap call for the hardware's every step: polls about once a millisecond.
void LineTick();
// Hangs up: on a serial device DTR is lowered for LINE_DTRDROP_MS (the modem
// ends the call; the carrier loss follows from DCD), anywhere else the
// connection is closed and the carrier is gone at once.
constexpr int LINE_DTRDROP_MS = 1000;
void LineHangUp();
// Raises DTR on a serial device: true when the line is one (so it has a
// modem to hang up), false on any other line or without one.
bool LineRaiseDtr();
// After a hang-up, the same line once more: a serial device (kept open, DTR
// up) waits for its carrier again while the caller dials; a tcp: line, or
// one of a kind the program added (ssh:, rlogin:), is connected anew.  A line
// that cannot be called again (an inherited descriptor, stdio, listen:) stays
// as it is.  Returns "" or what is wrong.
std::string LineCallAgain();
// Serial device settings, passed to the endpoint.
void LineSetSpeed(uint32_t bps);
void LineSetHardwareFlow(bool on);

}  // namespace pc::host

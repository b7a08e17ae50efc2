// The caller's line on the Linux host (--line, --telnet).
//
// An endpoint is one small interface (bytes in, bytes out, carrier, close);
// the kinds are stdio, fd:N, tcp:HOST:PORT, listen:PORT and tty:PATH, and the
// telnet framing wraps any of them.  Above the endpoint sits the buffered line
// the PC's serial hardware (the UART model and the FOSSIL driver) uses: a
// receive buffer the hardware takes bytes from, a send buffer that is flushed
// without blocking, and the carrier.  The hardware never knows which endpoint
// it has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc::host {

class lineendpoint {
 public:
  virtual ~lineendpoint() = default;
  // Reads up to n bytes without blocking: the count, 0 when nothing is there
  // now, -1 when the peer has gone (EOF, EIO, hang-up).
  virtual long Read(uint8_t* buf, size_t n) = 0;
  // Writes up to n bytes without blocking: the count taken (0 when the line
  // can take nothing now), -1 when the peer has gone.
  virtual long Write(const uint8_t* buf, size_t n) = 0;
  // False once the peer has gone or (on a serial device) DCD is low.
  virtual bool Carrier() = 0;
  // The descriptor whose readability means input (or hang-up) is waiting.
  virtual int ReadFd() const = 0;
  // The descriptor whose writability means the endpoint can take more output
  // (-1: none to watch).
  virtual int WriteFd() const { return -1; }
  // Output the endpoint holds itself (a framing's own buffer): whether there
  // is some, and writing what it can of it (false when the peer has gone).
  virtual bool OutputPending() const { return false; }
  virtual bool Push() { return true; }
  // A serial device's DTR line: lowered (false) or raised.  False when the
  // endpoint has no such line (a socket, a pipe, a pty).
  virtual bool SetDtr(bool up) {
    (void)up;
    return false;
  }
  // A serial device's clear-to-send line (others: always true).
  virtual bool ClearToSend() { return true; }
  // Line speed and hardware flow control (serial devices only).
  virtual void SetSpeed(uint32_t bps) { (void)bps; }
  virtual void SetHardwareFlow(bool on) { (void)on; }
  // Gives the descriptors back (terminal modes restored).  Safe to call twice.
  virtual void Close() = 0;
};

// Opens an endpoint from its --line text.  nullptr and err set on failure.
// Kinds a program adds (lineoptions.kinds) are looked at first.
std::unique_ptr<lineendpoint> OpenEndpoint(const std::string& endpoint, std::string& err);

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
// Wraps an endpoint in telnet framing (binary negotiated both ways).  With
// binaryagreed the client is taken to be in binary already (a socket the BBS
// negotiated on): a NUL after its CR is data from the start.
// role says which side of the connection we are: the door is the server
// (offers ECHO and SGA, refuses the client's ECHO); a terminal is the client
// (asks for ECHO and SGA, answers TTYPE and NAWS).
struct telnetrolerec {
  bool client = false;
  std::string ttype = "ANSI";  // the client's terminal type
  int cols = 80, rows = 25;    // the client's window size (NAWS)
};
std::unique_ptr<lineendpoint> TelnetFraming(std::unique_ptr<lineendpoint> inner, bool binaryagreed = false,
                                            const telnetrolerec& role = telnetrolerec{});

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
  int writewatchedfd = -1;           // registered for writability while output waits, else -1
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
// In a child between fork and exec: the signal dispositions the line changed
// (SIGPIPE, ignored while the line is open) as the door found them.
void LineSignalsInChild();
// Hangs up: on a serial device DTR is lowered for LINE_DTRDROP_MS (the modem
// ends the call; the carrier loss follows from DCD), anywhere else the
// connection is closed and the carrier is gone at once.
constexpr int LINE_DTRDROP_MS = 1000;
void LineHangUp();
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

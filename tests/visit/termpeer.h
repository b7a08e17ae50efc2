// A scripted remote terminal for the link tests: the far end of the caller's
// line, speaking the terminal's side of the protocol (greeting, answers,
// ACK/NAK with chosen faults, command blocks).  A script runs on its own
// thread; every read has a generous safety timeout so a broken door fails
// the test instead of hanging it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

using bytes = std::vector<uint8_t>;

// Faults the peer plays on chosen tries (numbered from 1) of one block.
struct faults {
  std::set<int> nak;                // receiving: answer NAK although the sum matched
  std::map<int, uint8_t> answer;    // receiving: answer this byte instead
  std::set<int> badsum;             // sending: damage the checksum of this try
  int closeafter = -1;              // sending/receiving: close the line after this many bytes of try 1
};

faults NakTries(std::initializer_list<int> tries);
faults BadSumTries(std::initializer_list<int> tries);
faults FailAll();  // every try fails (NAK when receiving, bad sum when sending)

// One block as the peer received it.
struct rxblock {
  bytes data;                 // the data of the last try
  std::vector<bool> sumok;    // per try: the checksum matched the data
  std::vector<uint8_t> answers;  // per try: what the peer answered
};

struct peerabort {};  // thrown inside the peer thread when the line fails
struct peerdone {};   // thrown after a planned hang-up: the script ends there

class termpeer {
 public:
  explicit termpeer(int fd) : fd_(fd) {}
  ~termpeer();

  // Raw bytes.
  void Send(const bytes& b);
  void SendText(const std::string& s);
  uint8_t Get();
  // Reads until the text has arrived; returns everything read, the text included.
  std::string ReadUntil(const std::string& text);
  // Reads exactly n bytes, as fast as they come (a caller's receiver).
  std::string ReadN(size_t n);
  // After the door is done: everything left until the door closes its end.
  bytes Drain();
  // Ends the peer's sending side: the door sees the carrier drop.
  void HangUp();
  // Line noise: sends digits until most bytes went or the line has taken
  // nothing for a while (everything on the way is full); returns the count.
  size_t Flood(size_t most);

  // The door sends a block of n bytes; the peer answers each try (ACK when the
  // sum matches, unless a fault says otherwise) until it has answered ACK or
  // six tries were made.
  rxblock RecvBlock(size_t n, const faults& f = {});
  // The peer sends a block; true when the door answered ACK within six tries.
  bool SendBlock(const bytes& data, const faults& f = {});
  int lasttries = 0;           // tries made by the last SendBlock
  std::vector<uint8_t> lastanswers;

  // The blocks in the text framing: RecvBlock and SendBlock speak its code
  // and its answers, which they report as ACK (6) and NAK (21); a fault's
  // answer byte other than those goes out as it is, and closeafter counts
  // the code's characters.
  bool text = false;

  // Runs a script on the peer's thread.
  void Run(std::function<void(termpeer&)> script);
  // Waits for the script, keeping the door's side of the line going meanwhile
  // (the built-in driver moves bytes only while the program calls the PC
  // layer); true when the script finished without a line failure.
  bool Join();
  std::string error;

 private:
  rxblock RecvTextBlock(size_t n, const faults& f);
  int fd_;
  std::thread thread_;
  bool ok_ = true;
  std::atomic<bool> done_{false};
};

}  // namespace linktest

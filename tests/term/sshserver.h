// An SSH server of the tests' own on libssh's server side, in the test
// process: it listens on 127.0.0.1 (a port of the system's choosing) and
// serves one connection at a time in a thread: the key exchange with its
// host key, a password (or keyboard-interactive) login, a session channel
// with a pty and a shell, whose bytes it relays to a descriptor (a socket
// pair's end: a scripted BBS or the door's line).
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sshtest {

// A fresh host key (Ed25519) as the base64 text of its private key.
std::string NewHostKey();

struct serverconfig {
  std::string hostkey;           // NewHostKey()
  std::string user = "JOHN SMITH", password = "cheddar";
  bool interactive = false;      // offer keyboard-interactive only
  bool silent = false;           // take the connection and never say a word
  // With interactive: the rounds of keyboard-interactive questions (a
  // prompt and whether its answer echoes), every answer recorded; the login
  // succeeds after the last round when one of the answers is the password.  Empty: one round of one "Password: ".
  std::vector<std::vector<std::pair<std::string, bool>>> rounds;
};

class sshserver {
 public:
  explicit sshserver(const serverconfig& cfg);
  ~sshserver();
  int port() const { return port_; }
  // Serves the next connection; the shell's bytes go to and from relayfd
  // (which the server closes at the end).
  void Serve(int relayfd);
  void Join();  // waits for the connection served to end

  // What the client did (read after Join, or while it runs under the lock).
  std::mutex lock;
  std::string ttype;   // the pty's terminal type
  int cols = 0, rows = 0;
  int badpasswords = 0;
  std::vector<std::string> kbdanswers;  // the keyboard-interactive answers, in order (with rounds)
  bool shell = false;

 private:
  void Run(int relayfd);
  serverconfig cfg_;
  int listen_ = -1, port_ = 0;
  int stop_[2] = {-1, -1};  // a pipe that ends a silent wait
  std::thread thread_;
};

}  // namespace sshtest

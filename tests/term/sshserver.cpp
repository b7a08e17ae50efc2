/*
 * Plays the server's part of one SSH call per Serve, on a thread, so that a client can be tested
 * in the same process. The constructor opens the port; Run then accepts a connection, exchanges
 * keys, answers login and channel requests message by message, and copies bytes between the
 * channel and relayfd until a side ends. What the client did is recorded under the lock as it
 * happens. The destructor wakes a waiting thread through the stop pipe and the listening socket
 * before it joins.
 */
#include "term/sshserver.h"

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// libssh marks its message API deprecated in favour of server callbacks;
// for a scripted server of a few steps it is still the plainest.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace sshtest {

// Gives an empty string when the key can't be made or exported. The exported text is libssh's
// allocation, so it is copied and then freed by libssh's own call.
std::string NewHostKey() {
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) return std::string();
  char* text = nullptr;
  std::string out;
  if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) == SSH_OK) {
    out = text;
    ssh_string_free_char(text);
  }
  ssh_key_free(key);
  return out;
}

// Binding to port 0 lets the system choose, and getsockname reads the choice back. port_ stays 0
// if any of the steps fails.
sshserver::sshserver(const serverconfig& cfg) : cfg_(cfg) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 4) == 0 &&
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
  // Nothing is ever written to this pipe: closing its write end is the signal, seen as a hangup by
  // a poll on the read end.
  if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
}

// The order matters: the thread is woken first, then joined, and only then are the descriptors it
// polls and accepts on closed.
sshserver::~sshserver() {
  if (stop_[1] >= 0) close(stop_[1]);
  stop_[1] = -1;
  if (listen_ >= 0) shutdown(listen_, SHUT_RDWR);  // a connection still awaited: none comes
  Join();
  if (stop_[0] >= 0) close(stop_[0]);
  if (listen_ >= 0) close(listen_);
}

// Waits for the previous connection to end first, since assigning to a thread that is still
// joinable would terminate the program.
void sshserver::Serve(int relayfd) {
  Join();
  thread_ = std::thread([this, relayfd] { Run(relayfd); });
}

void sshserver::Join() {
  if (thread_.joinable()) thread_.join();
}

namespace {

// Writes all of buf (the relay's far end is a local socket).
void WriteAll(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, buf, n);
    if (w <= 0) return;
    buf += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void sshserver::Run(int relayfd) {
  int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) {
    // Closed on each way out of Run, so the far end of the pair reads an end of file instead of
    // waiting.
    close(relayfd);
    return;
  }
  if (cfg_.silent) {
    // Holds the connection without a word until the client goes (or the test ends).
    char b[256];
    for (;;) {
      pollfd p[2] = {{stop_[0], POLLIN, 0}, {c, POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || p[0].revents || (p[1].revents && read(c, b, sizeof b) <= 0)) break;
    }
    close(c);
    close(relayfd);
    return;
  }
  // The bind never listens here; it only carries the host key, and is handed a connection already
  // accepted.
  ssh_bind b = ssh_bind_new();
  ssh_session s = ssh_new();
  ssh_key key = nullptr;
  ssh_channel chan = nullptr;
  // The steps stop at the first failure, and ok then skips the login loop and the relay, going
  // straight to the cleanup.
  bool ok = ssh_pki_import_privkey_base64(cfg_.hostkey.c_str(), nullptr, nullptr, nullptr, &key) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_IMPORT_KEY, key) == SSH_OK &&  // the bind owns it now
            ssh_bind_accept_fd(b, s, c) == SSH_OK && ssh_handle_key_exchange(s) == SSH_OK;
  const int methods = cfg_.interactive ? SSH_AUTH_METHOD_INTERACTIVE : SSH_AUTH_METHOD_PASSWORD;
  ssh_set_auth_methods(s, methods);
  bool authed = false, shell = false;
  size_t round = 0;  // of keyboard-interactive
  while (ok && !shell) {
    ssh_message m = ssh_message_get(s);
    if (!m) break;
    const int type = ssh_message_type(m), sub = ssh_message_subtype(m);
    // Stays false for a request that is refused or not understood, which then gets the default
    // reply below.
    bool replied = false;
    if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_PASSWORD && !cfg_.interactive) {
      const char* u = ssh_message_auth_user(m);
      const char* pw = ssh_message_auth_password(m);
      if (u && pw && cfg_.user == u && cfg_.password == pw) {
        ssh_message_auth_reply_success(m, 0);
        authed = replied = true;
      } else {
        std::lock_guard<std::mutex> g(lock);
        badpasswords++;
      }
    } else if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_INTERACTIVE && cfg_.interactive &&
               !cfg_.rounds.empty()) {
      // A response moves on to the next round, while a fresh request starts over. With two rounds,
      // the request is sent round 0, the first response round 1, and the second makes round 2,
      // past the end, so the answers are judged.
      if (ssh_message_auth_kbdint_is_response(m)) {
        std::lock_guard<std::mutex> g(lock);
        for (int i = 0; i < ssh_userauth_kbdint_getnanswers(s); i++)
          kbdanswers.push_back(ssh_userauth_kbdint_getanswer(s, static_cast<unsigned>(i)));
        round++;
      } else {
        round = 0;
      }
      if (round < cfg_.rounds.size()) {
        // These pointers lead into cfg_'s own strings, which outlive the call.
        std::vector<const char*> prompts;
        std::vector<char> echo;
        for (const auto& [prompt, echoes] : cfg_.rounds[round]) {
          prompts.push_back(prompt.c_str());
          echo.push_back(echoes ? 1 : 0);
        }
        ssh_message_auth_interactive_request(m, "", "", static_cast<unsigned>(prompts.size()), prompts.data(),
                                             echo.data());
        replied = true;
      } else {
        std::lock_guard<std::mutex> g(lock);
        // The password may have been given in any round, not just the last.
        if (std::find(kbdanswers.begin(), kbdanswers.end(), cfg_.password) != kbdanswers.end()) {
          ssh_message_auth_reply_success(m, 0);
          authed = replied = true;
        } else {
          badpasswords++;
        }
      }
    } else if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_INTERACTIVE && cfg_.interactive) {
      if (!ssh_message_auth_kbdint_is_response(m)) {
        const char* prompts[] = {"Password: "};
        char echo[] = {0};
        ssh_message_auth_interactive_request(m, "", "", 1, prompts, echo);
        replied = true;
      } else if (ssh_userauth_kbdint_getnanswers(s) == 1 && cfg_.password == ssh_userauth_kbdint_getanswer(s, 0)) {
        ssh_message_auth_reply_success(m, 0);
        authed = replied = true;
      } else {
        std::lock_guard<std::mutex> g(lock);
        badpasswords++;
      }
    } else if (type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_SESSION && authed) {
      chan = ssh_message_channel_request_open_reply_accept(m);
      replied = chan != nullptr;
    } else if (type == SSH_REQUEST_CHANNEL && sub == SSH_CHANNEL_REQUEST_PTY && chan) {
      std::lock_guard<std::mutex> g(lock);
      ttype = ssh_message_channel_request_pty_term(m);
      cols = ssh_message_channel_request_pty_width(m);
      rows = ssh_message_channel_request_pty_height(m);
      ssh_message_channel_request_reply_success(m);
      replied = true;
    } else if (type == SSH_REQUEST_CHANNEL && sub == SSH_CHANNEL_REQUEST_SHELL && chan) {
      ssh_message_channel_request_reply_success(m);
      replied = shell = true;
      std::lock_guard<std::mutex> g(lock);
      // The local shell ends this loop and starts the relay; the member is what a test reads.
      this->shell = true;
    }
    if (!replied) {
      // A refused login names the one method on offer, so the client knows what to try next.
      if (type == SSH_REQUEST_AUTH) ssh_message_auth_set_methods(m, methods);
      ssh_message_reply_default(m);
    }
    ssh_message_free(m);
  }
  // The shell: bytes both ways until either side ends.
  fcntl(relayfd, F_SETFL, fcntl(relayfd, F_GETFL) | O_NONBLOCK);
  char buf[16384];
  while (shell) {
    int n = ssh_channel_read_nonblocking(chan, buf, sizeof buf, 0);
    // A read of 0 can mean merely that nothing has come yet, so the end of the channel is asked
    // for separately.
    if (n == SSH_ERROR || (n == 0 && (ssh_channel_is_eof(chan) || ssh_channel_is_closed(chan)))) break;
    if (n > 0) WriteAll(relayfd, buf, static_cast<size_t>(n));
    // relayfd doesn't block: 0 means its far end closed, a negative result that there is nothing
    // to read now.
    ssize_t r = read(relayfd, buf, sizeof buf);
    if (r == 0) break;
    if (r > 0 && ssh_channel_write(chan, buf, static_cast<uint32_t>(r)) == SSH_ERROR) break;
    // Waits only when neither side had data, as libssh may already hold bytes that a poll of the
    // socket would not show.
    if (n > 0 || r > 0) continue;
    pollfd p[3] = {{ssh_get_fd(s), POLLIN, 0}, {relayfd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    poll(p, 3, 100);  // the relay's own pace; nothing the test checks hangs on it
    if (p[2].revents) break;
  }
  // The channel belongs to the session, so it is closed and freed before the session is.
  if (chan) {
    ssh_channel_send_eof(chan);
    ssh_channel_close(chan);
    ssh_channel_free(chan);
  }
  ssh_disconnect(s);
  ssh_free(s);
  ssh_bind_free(b);
  close(relayfd);
}

}  // namespace sshtest

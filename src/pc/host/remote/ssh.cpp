// ssh:USER@HOST[:PORT] on libssh: the key exchange, the host key checked
// against known_hosts (a key seen for the first time is shown and asked
// about; a changed key is refused), the login (none first, then the
// password: the list's or one typed, by "password" or "keyboard-interactive"),
// then a session channel with a pty and a shell.  The channel is 8-bit
// clean, so the terminal's blocks and downloads pass as over telnet.
//
// libssh runs non-blocking throughout: a call that would wait says so, and
// the wait is ours (bounded, the program's hot keys running).  The password
// is held only for the login and wiped; it is never shown or written.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/host/remote/remote.h"

namespace pc::host {
namespace {

constexpr int SSH_DEFAULT_PORT = 22;
constexpr int PASSWORD_TRIES = 3;
constexpr int KBDINT_PROMPTS_MAX = 16;      // questions in one round of a keyboard-interactive login
constexpr size_t KBDINT_PROMPT_MAX = 60;    // characters of a prompt shown
constexpr size_t SSH_WRITE_MAX = 32768;  // at most one packet's worth at a time
constexpr size_t SSH_HELD_MAX = 65536;   // channel data the endpoint holds before libssh keeps the rest

// The session and its socket (libssh leaves a socket it was given open).
struct sessiondel {
  int fd = -1;
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
    SocketClose(fd);
  }
};
struct channeldel {
  void operator()(ssh_channel c) const {
    if (c) ssh_channel_free(c);
  }
};
using sessionptr = std::unique_ptr<ssh_session_struct, sessiondel>;
using channelptr = std::unique_ptr<ssh_channel_struct, channeldel>;

// Runs a libssh call until it no longer says "again", waiting for what it
// needs in between.  False (err set) when the step timed out or was given up.
bool Step(ssh_session s, const std::function<int()>& call, int again, int& rc, const std::string& what,
          std::string& err) {
  const int64_t deadline = ClockMs() + callwait.stepms;
  for (bool retried = false;; retried = true) {
    rc = call();
    if (rc != again) return true;
    // What libssh already read in may be all the call needs: once more
    // before waiting on the socket.
    if (!retried) continue;
    const short events = static_cast<short>(POLLIN | ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) ? POLLOUT : 0));
    const int w = CallWaitFd(ssh_get_fd(s), events, deadline);
    if (w == CALL_GIVENUP) {
      err = "the call was given up";
      return false;
    }
    if (w == CALL_TIMEOUT) {
      err = "the BBS did not answer within " + std::to_string(callwait.stepms / 1000) + " seconds (" + what + ")";
      return false;
    }
  }
}

std::string Fingerprint(ssh_session s) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) return "(no key)";
  unsigned char* hash = nullptr;
  size_t len = 0;
  std::string fp = "(no key)";
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0) {
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
    if (text) {
      fp = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + text;
      ssh_string_free_char(text);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return fp;
}

void Say(const std::string& text) {
  if (remoteline.say) remoteline.say(text);
}

// The host key against known_hosts.  False (err set) when the call must not go on.
bool CheckHostKey(ssh_session s, const remoteaddrrec& addr, std::string& err) {
  const std::string where = addr.port == SSH_DEFAULT_PORT ? addr.host : addr.host + ":" + std::to_string(addr.port);
  const std::string fp = Fingerprint(s);
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK: return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      err = "the host key of " + where + " has changed (it is now " + fp + "): someone may be listening in, " +
            "so QBX-TERM does not connect.  If the BBS's sysop confirms a new key, remove the line of " + where +
            " from " + remoteline.knownhosts + " and call again";
      return false;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
      Say("The host key of " + where + " is not known yet: " + fp);
      // One key, at once: a BBS may give a login up within seconds.
      char key = 0;
      if (!remoteline.askkey || !remoteline.askkey("Trust this host key and remember it? (y/n) ", "yn", key) ||
          key != 'y') {
        err = "the host key of " + where + " was not trusted; not connected";
        return false;
      }
      if (ssh_session_update_known_hosts(s) != SSH_OK) {
        err = "cannot write " + remoteline.knownhosts + ": " + ssh_get_error(s);
        return false;
      }
      Say("Host key of " + where + " added to " + remoteline.knownhosts + ".");
      return true;
    }
    default:
      err = "cannot check the host key against " + remoteline.knownhosts + ": " + ssh_get_error(s);
      return false;
  }
}

// A prompt of the BBS's as a question on the status line: printable
// characters only, cut to what fits.
std::string PromptText(const char* prompt) {
  std::string q;
  for (const char* p = prompt ? prompt : ""; *p && q.size() < KBDINT_PROMPT_MAX; p++)
    if (*p >= 0x20 && *p < 0x7f) q += *p;
  if (q.empty()) q = "The BBS asks";
  if (q.back() != ' ') q += ' ';
  return q;
}

// keyboard-interactive: the password (the list's or the one typed) answers
// only the first prompt of the first round that does not echo; every other
// prompt is asked of the caller on the status line (hidden when it does not
// echo).  A round of more than KBDINT_PROMPTS_MAX prompts is refused.
bool Kbdint(ssh_session s, const std::string& pw, int& rc, std::string& err) {
  auto next = [s] { return ssh_userauth_kbdint(s, nullptr, nullptr); };
  if (!Step(s, next, SSH_AUTH_AGAIN, rc, "logging in", err)) return false;
  bool pwgiven = false;
  for (int rounds = 0; rc == SSH_AUTH_INFO && rounds < 8; rounds++) {
    const int n = ssh_userauth_kbdint_getnprompts(s);
    if (n > KBDINT_PROMPTS_MAX) {
      err = "the BBS asked more than " + std::to_string(KBDINT_PROMPTS_MAX) +
            " questions at login; the call was given up";
      return false;
    }
    for (int i = 0; i < n; i++) {
      char echo = 0;
      const char* prompt = ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
      std::string answer;
      if (rounds == 0 && !echo && !pwgiven) {
        answer = pw;
        pwgiven = true;
      } else if (!remoteline.ask || !remoteline.ask(PromptText(prompt), !echo, answer)) {
        WipeSecret(answer);
        err = "a question of the BBS's login was not answered; not connected";
        return false;
      }
      ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answer.c_str());
      WipeSecret(answer);
    }
    if (!Step(s, next, SSH_AUTH_AGAIN, rc, "logging in", err)) return false;
  }
  return true;
}

bool Login(ssh_session s, const remoteaddrrec& addr, std::string& err) {
  int rc = 0;
  if (!Step(s, [s] { return ssh_userauth_none(s, nullptr); }, SSH_AUTH_AGAIN, rc, "logging in", err)) return false;
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) {
    err = std::string("the login failed: ") + ssh_get_error(s);
    return false;
  }
  if (!remoteline.sendpassword) {
    err = "the BBS wants a password, and this call sends none";
    return false;
  }
  const int methods = ssh_userauth_list(s, nullptr);
  if (!(methods & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE))) {
    err = "the BBS takes no password login (only keys), which QBX-TERM does not have";
    return false;
  }
  std::string pw;
  pw.swap(remoteline.password);
  for (int t = 0; t < PASSWORD_TRIES; t++) {
    if (pw.empty() && (!remoteline.ask || !remoteline.ask("Password for " + addr.user + "@" + addr.host + ": ", true, pw))) {
      WipeSecret(pw);
      err = "no password given; not connected";
      return false;
    }
    bool ok = true;
    if (methods & SSH_AUTH_METHOD_PASSWORD)
      ok = Step(s, [s, &pw] { return ssh_userauth_password(s, nullptr, pw.c_str()); }, SSH_AUTH_AGAIN, rc,
                "logging in", err);
    else
      ok = Kbdint(s, pw, rc, err);
    WipeSecret(pw);
    if (!ok) return false;
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) {
      err = std::string("the login failed: ") + ssh_get_error(s);
      return false;
    }
    Say("The BBS did not take the password for " + addr.user + ".");
  }
  err = "the BBS did not take the password for " + addr.user + " (" + std::to_string(PASSWORD_TRIES) + " tries)";
  return false;
}

// The channel's data is taken from libssh as its packets are read, by
// whichever call reads them (a write's flush reads too): held here, the line
// sees it (InputHeld) although the socket no longer shows it.  Past
// SSH_HELD_MAX libssh keeps the rest, and the window the BBS may fill stays
// closed until it is read.
class sshendpoint : public lineendpoint {
 public:
  sshendpoint(sessionptr s, channelptr ch) : s_(std::move(s)), ch_(std::move(ch)) {
    ssh_callbacks_init(&cb_);
    cb_.userdata = this;
    cb_.channel_data_function = &sshendpoint::OnData;
    ssh_set_channel_callbacks(ch_.get(), &cb_);
  }
  ~sshendpoint() override { Close(); }

  long Read(uint8_t* buf, size_t n) override {
    if (!ch_ || gone_) return -1;
    if (Held() < n) Pull();
    if (gone_) return -1;
    const size_t k = std::min(n, Held());
    if (k > 0) {
      std::copy(in_.begin() + static_cast<long>(inpos_), in_.begin() + static_cast<long>(inpos_ + k), buf);
      inpos_ += k;
      if (inpos_ == in_.size()) {
        in_.clear();
        inpos_ = 0;
      }
      return static_cast<long>(k);
    }
    if (ssh_channel_is_eof(ch_.get()) || ssh_channel_is_closed(ch_.get()) || !ssh_is_connected(s_.get()))
      return Gone();
    return 0;
  }

  long Write(const uint8_t* buf, size_t n) override {
    if (!ch_ || gone_) return -1;
    if (!Push()) return -1;
    // Never more than the BBS's window: libssh would wait for it to grow.
    const size_t k = std::min<size_t>({n, ssh_channel_window_size(ch_.get()), SSH_WRITE_MAX});
    if (k == 0) return 0;
    int w = ssh_channel_write(ch_.get(), buf, static_cast<uint32_t>(k));
    if (w == SSH_ERROR) return Gone();
    if (!Push()) return -1;
    return w;
  }

  // What the BBS sent before it closed is read first.
  bool Carrier() override {
    return ch_ && !gone_ && (Held() > 0 || (ssh_is_connected(s_.get()) && !ssh_channel_is_closed(ch_.get())));
  }
  int ReadFd() const override { return ch_ && !gone_ ? ssh_get_fd(s_.get()) : -1; }
  bool InputHeld() const override { return ch_ && !gone_ && (Held() > 0 || kept_); }
  // Writability matters only while libssh holds output the socket did not
  // take; a full window is waited out on the read side (its adjustment is input).
  int WriteFd() const override { return OutputPending() ? ssh_get_fd(s_.get()) : -1; }
  bool OutputPending() const override { return ch_ && !gone_ && pending_; }
  // Writes what libssh holds, without waiting: whether some is left is what
  // its flush says (its poll flags keep asking for writability long after).
  bool Push() override {
    if (!ch_ || gone_) return false;
    const int rc = ssh_blocking_flush(s_.get(), 0);
    if (rc == SSH_ERROR) {
      Gone();
      return false;
    }
    pending_ = rc == SSH_AGAIN;
    return true;
  }
  void Close() override {
    if (ch_ && !gone_) ssh_channel_close(ch_.get());
    ch_.reset();
    s_.reset();
  }

 private:
  long Gone() {
    gone_ = true;
    return -1;
  }
  size_t Held() const { return in_.size() - inpos_; }

  // libssh hands over a data packet (of either stream: what the BBS writes
  // to standard error is shown too); what is not taken it keeps.
  static int OnData(ssh_session, ssh_channel, void* data, uint32_t len, int, void* self) {
    auto* ep = static_cast<sshendpoint*>(self);
    if (ep->inpos_ > 0 && ep->inpos_ >= ep->in_.size() / 2) {
      ep->in_.erase(ep->in_.begin(), ep->in_.begin() + static_cast<long>(ep->inpos_));
      ep->inpos_ = 0;
    }
    const size_t k = std::min<size_t>(len, SSH_HELD_MAX - std::min(ep->Held(), SSH_HELD_MAX));
    const auto* p = static_cast<const uint8_t*>(data);
    ep->in_.insert(ep->in_.end(), p, p + k);
    if (k < len) ep->kept_ = true;
    return static_cast<int>(k);
  }

  // Takes in what libssh kept (and any packets waiting on the socket, which
  // OnData takes as they are read): libssh reads its buffers before the
  // socket, so what it kept comes after what is held here.
  void Pull() {
    kept_ = false;
    uint8_t tmp[16384];
    for (int stream : {0, 1}) {
      for (;;) {
        const size_t room = SSH_HELD_MAX - std::min(Held(), SSH_HELD_MAX);
        if (room == 0) {
          kept_ = true;  // libssh may hold more
          return;
        }
        const int r = ssh_channel_read_nonblocking(ch_.get(), tmp, static_cast<uint32_t>(std::min(room, sizeof tmp)),
                                                   stream);
        if (r == SSH_ERROR) {
          Gone();
          return;
        }
        if (r <= 0) break;  // nothing kept (SSH_EOF: and the BBS sends no more)
        in_.insert(in_.end(), tmp, tmp + r);
      }
    }
  }

  ssh_channel_callbacks_struct cb_{};  // before the channel, which refers to it
  sessionptr s_;
  channelptr ch_;
  std::vector<uint8_t> in_;  // channel data taken from libssh, from inpos_ on not read yet
  size_t inpos_ = 0;
  bool kept_ = false;  // libssh kept data OnData had no room for
  bool gone_ = false;
  bool pending_ = false;  // libssh holds output the socket did not take yet
};

}  // namespace

std::unique_ptr<lineendpoint> SshOn(int fd, const remoteaddrrec& addr, std::string& err) {
  ssh_session raw = ssh_new();
  if (!raw) {
    SocketClose(fd);
    err = "cannot start an SSH session";
    return nullptr;
  }
  sessionptr s(raw, sessiondel{fd});
  socket_t sock = fd;
  const int port = addr.port;
  const int no = 0;
  ssh_options_set(s.get(), SSH_OPTIONS_FD, &sock);  // closed with the session (sessiondel)
  ssh_options_set(s.get(), SSH_OPTIONS_HOST, addr.host.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_PORT, &port);
  ssh_options_set(s.get(), SSH_OPTIONS_USER, addr.user.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_KNOWNHOSTS, remoteline.knownhosts.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);  // the user's ~/.ssh/config plays no part
  ssh_set_blocking(s.get(), 0);
  int rc = 0;
  if (!Step(s.get(), [&s] { return ssh_connect(s.get()); }, SSH_AGAIN, rc, "the key exchange", err)) return nullptr;
  if (rc != SSH_OK) {
    err = std::string("the SSH connection failed: ") + ssh_get_error(s.get());
    return nullptr;
  }
  if (!CheckHostKey(s.get(), addr, err) || !Login(s.get(), addr, err)) {
    WipeSecret(remoteline.password);
    return nullptr;
  }
  channelptr ch(ssh_channel_new(s.get()));
  if (!ch) {
    err = "cannot open an SSH channel";
    return nullptr;
  }
  ssh_channel c = ch.get();
  const std::string ttype = remoteline.ttype;
  const int cols = remoteline.cols, rows = remoteline.rows;
  if (!Step(s.get(), [c] { return ssh_channel_open_session(c); }, SSH_AGAIN, rc, "opening the session", err) ||
      (rc == SSH_OK && !Step(s.get(), [&] { return ssh_channel_request_pty_size(c, ttype.c_str(), cols, rows); },
                             SSH_AGAIN, rc, "the terminal", err)) ||
      (rc == SSH_OK && !Step(s.get(), [c] { return ssh_channel_request_shell(c); }, SSH_AGAIN, rc, "the shell", err)))
    return nullptr;
  if (rc != SSH_OK) {
    err = std::string("the BBS refused the session: ") + ssh_get_error(s.get());
    return nullptr;
  }
  err.clear();
  return std::make_unique<sshendpoint>(std::move(s), std::move(ch));
}

std::unique_ptr<lineendpoint> OpenSshLine(const std::string& endpoint, std::string& err) {
  remoteaddrrec addr;
  if (!ParseRemoteAddr(endpoint.substr(4), SSH_DEFAULT_PORT, addr, err)) {
    err = "--line=ssh:" + err;
    return nullptr;
  }
  int fd = CallConnect(addr.host, addr.port, false, err);
  if (fd < 0) return nullptr;
  return SshOn(fd, addr, err);
}

}  // namespace pc::host

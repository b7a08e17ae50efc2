// The page's line: a WebSocket to a gateway in front of the BBS's telnet
// port (ws://HOST:PORT/ or wss://...; the page's ?line=).  These are the
// kinds of line the web terminal adds (RemoteLinesAdd), in place of the
// Linux terminal's SSH and RLogin.  The bytes are the telnet stream as is
// (--telnet frames it); the page queues what arrives and wakes the wait.
#include <string>

#include "pc/callwait.h"
#include "pc/clock.h"
#include "pc/host/remote/remote.h"
#include "pc/host/web/webapi.h"

namespace pc::host {
namespace {

class wsendpoint : public lineendpoint {
 public:
  long Read(uint8_t* buf, size_t n) override {
    if (closed_) return -1;
    const int r = qbx_ws_read(buf, static_cast<int>(std::min<size_t>(n, 1 << 20)));
    if (r < 0) closed_ = true;
    return r;
  }
  long Write(const uint8_t* buf, size_t n) override {
    if (closed_) return -1;
    const int r = qbx_ws_write(buf, static_cast<int>(std::min<size_t>(n, 1 << 20)));
    if (r < 0) closed_ = true;
    return r;
  }
  bool Carrier() override { return !closed_ && qbx_ws_state() != 2; }
  int ReadFd() const override { return -1; }
  void Close() override {
    qbx_ws_close();
    closed_ = true;
  }

 private:
  bool closed_ = false;
};

// Takes the URL as the page gives it; the browser checks the rest.
bool UrlOk(const std::string& url) {
  if (url.size() > 2048) return false;
  for (unsigned char c : url)
    if (c <= ' ' || c >= 0x7f) return false;
  const size_t start = url.rfind("wss://", 0) == 0 ? 6 : 5;
  return url.size() > start && url[start] != '/';
}

std::unique_ptr<lineendpoint> OpenWebSocketLine(const std::string& url, std::string& err) {
  if (!UrlOk(url) || qbx_ws_open(url.c_str()) != 0) {
    err = "\"" + url + "\" is not a WebSocket address (ws://HOST:PORT/ or wss://HOST:PORT/PATH)";
    return nullptr;
  }
  // The call's one bounded wait, with the terminal's hot keys (the page wakes
  // it when the socket opens or fails).
  const int w = CallWaitFor([] { return qbx_ws_state() != 0; }, ClockMs() + callwait.stepms);
  if (w == CALL_GIVENUP) {
    qbx_ws_close();
    err = "the call to " + url + " was given up";
    return nullptr;
  }
  if (qbx_ws_state() != 1) {
    char why[256] = "";
    qbx_ws_why(why, sizeof why);
    qbx_ws_close();
    err = "cannot reach the gateway " + url + (why[0] ? std::string(" (") + why + ")" : std::string()) +
          "; check the address, and that the BBS's WebSocket service is running";
    return nullptr;
  }
  return std::make_unique<wsendpoint>();
}

}  // namespace

void RemoteLinesAdd() {
  LineAddKind({"ws://", "ws://HOST:PORT/", OpenWebSocketLine});
  LineAddKind({"wss://", "wss://HOST:PORT/", OpenWebSocketLine});
}

}  // namespace pc::host

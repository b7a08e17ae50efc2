// The window front-end of the web page: the console (text and graphics
// modes) drawn on the page's canvas, the keyboard as PC keys, the pointer as
// the mouse driver's device and the speaker as a square wave.  The page
// queues the browser's events (qbxterm.html); the program takes them at its
// waits, so the PC models are only touched by the program.
#include "pc/bgi.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/host/displayhost.h"
#include "pc/host/screenimage.h"
#include "pc/host/web/webapi.h"
#include "pc/idle.h"
#include "pc/mousedrv.h"

namespace pc::host {
namespace {

constexpr size_t kMaxQueued = 256;

class CanvasFrontend : public crtfrontend {
 public:
  CanvasFrontend() { poller_ = IdleAddPoller([this] { return Pump(); }); }
  ~CanvasFrontend() override {
    IdleRemovePoller(poller_);
    qbx_web_tone(0);
  }

  void changed() override { frame_.dirty = true; }
  void poll() override { Pump(); }
  void tone(int hz) override { qbx_web_tone(hz); }

 private:
  // Shows what changed, takes the queued input: true when input came.
  bool Pump() {
    if (frame_.Due()) {
      screenimage img;
      RenderScreen(img, frame_.blinkoff);
      qbx_web_frame(img.rgb.data(), img.width, img.height);
    }
    bool any = false;
    int in[3 * 64];
    for (int n; (n = qbx_web_take_input(in, 3 * 64)) > 0;) {
      for (int i = 0; i + 2 < n; i += 3) {
        const int a = in[i + 1], b = in[i + 2];
        switch (in[i]) {
          case web::INPUT_KEY:
            if (crt.keys.size() < kMaxQueued) CrtPushKey(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
            break;
          case web::INPUT_CHAR: {
            const int c = UnicodeToCp437(static_cast<uint32_t>(a));
            if (c > 0 && crt.keys.size() < kMaxQueued) CrtPushKey(static_cast<uint8_t>(c), 0);
            break;
          }
          case web::INPUT_MOTION: MouseDrvMotion(a, b); break;
          case web::INPUT_BUTTONS: MouseDrvButtons(static_cast<uint8_t>(a)); break;
          default: break;
        }
        any = true;
      }
    }
    return any;
  }

  int poller_ = 0;
  framewatch frame_;
};

}  // namespace

crtfrontend* MakeWindowFrontendOrNull(std::string& err) {
  err.clear();
  return new CanvasFrontend;
}

}  // namespace pc::host

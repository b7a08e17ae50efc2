// The window front-end (SDL2, opened on the first window): one window showing the console's text mode and
// its graphics mode (scaled to the window, 4:3 kept), the keyboard as PC keys,
// the pointer as the mouse driver's device and the speaker as a square wave.
//
// SDL runs on a thread of its own, which blocks in SDL_WaitEvent: the program's
// thread hands it finished frames and takes the input it queued, both through
// one locked record, so the PC models are only ever touched by the program.
//
// Closing the window asks the program to end, as SIGTERM does (the request's
// answer saves what was played); closed again while that request is still
// unanswered, it switches the PC off.  A key script types into the console's
// window through SDL's own event queue, as the keyboard does, so its keys meet
// the same translation as keys pressed there; <close> closes the window.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "pc/bgi.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/host/displayhost.h"
#include "pc/host/hostclock.h"
#include "pc/host/screenimage.h"
#include "pc/host/sdlapi.h"
#include "pc/idle.h"
#include "pc/keyscript.h"
#include "pc/mousedrv.h"
#include "pc/signals.h"
#include "pc/system.h"

namespace pc::host {
namespace {

enum class inkind { key, motion, buttons, close, scripted };
struct inevent {
  inkind kind;
  uint8_t a = 0, b = 0;  // key: ascii, scan; buttons: held in a
  int dx = 0, dy = 0;
};

// Shared between the program's thread and the window's thread.
struct windowshared {
  std::mutex lock;
  std::condition_variable started;
  bool ready = false;
  std::string error;
  screenimage frame;          // the latest frame handed over
  bool newframe = false;
  std::deque<inevent> input;  // taken by the program's thread
  std::atomic<int> tonehz{0};
  uint32_t phase = 0;  // the square wave's, touched only by the audio callback
  bool quit = false;
};

constexpr int kMaxQueued = 256;

// The user event's codes: a wake-up (new frame or tone), and the mark that
// follows the events of one key typed by the key script.
constexpr Sint32 kWakeCode = 0, kScriptedCode = 1;

uint8_t AltScan(SDL_Keycode k) {
  static constexpr uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  return (k >= SDLK_a && k <= SDLK_z) ? scans[k - SDLK_a] : 0;
}

// The PC key of a key press that does not come as text, or false.
bool SpecialKey(const SDL_KeyboardEvent& e, uint8_t& ascii, uint8_t& scan) {
  SDL_Keycode k = e.keysym.sym;
  SDL_Keymod m = static_cast<SDL_Keymod>(e.keysym.mod);
  ascii = 0;
  scan = 0;
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: ascii = 13; return true;
    case SDLK_ESCAPE: ascii = 27; return true;
    case SDLK_TAB: ascii = 9; return true;
    case SDLK_BACKSPACE: ascii = 8; return true;
    case SDLK_UP: scan = 0x48; return true;
    case SDLK_DOWN: scan = 0x50; return true;
    case SDLK_LEFT: scan = 0x4B; return true;
    case SDLK_RIGHT: scan = 0x4D; return true;
    case SDLK_HOME: scan = 0x47; return true;
    case SDLK_END: scan = 0x4F; return true;
    case SDLK_PAGEUP: scan = 0x49; return true;
    case SDLK_PAGEDOWN: scan = 0x51; return true;
    case SDLK_INSERT: scan = 0x52; return true;
    case SDLK_DELETE: scan = 0x53; return true;
    default: break;
  }
  if (k >= SDLK_F1 && k <= SDLK_F10) {
    scan = static_cast<uint8_t>(0x3B + (k - SDLK_F1));
    return true;
  }
  if ((m & KMOD_ALT) && AltScan(k)) {
    scan = AltScan(k);
    return true;
  }
  if ((m & KMOD_CTRL) && k >= SDLK_a && k <= SDLK_z) {
    ascii = static_cast<uint8_t>(k - SDLK_a + 1);
    return true;
  }
  return false;
}

// The key press that SpecialKey turns into the PC key (ascii, scan), found by
// asking it of every key code with no modifier, Alt and Ctrl; false for a key
// that comes as text or that no press makes.
bool PressFor(uint8_t ascii, uint8_t scan, SDL_KeyboardEvent& out) {
  for (SDL_Keymod mod : {KMOD_NONE, KMOD_LALT, KMOD_LCTRL}) {
    for (int i = 0; i < 128 + SDL_NUM_SCANCODES; i++) {
      SDL_KeyboardEvent e{};
      e.type = SDL_KEYDOWN;
      e.state = SDL_PRESSED;
      const int scancode = i - 128;
      e.keysym.sym =
          i < 128 ? static_cast<SDL_Keycode>(i) : static_cast<SDL_Keycode>(SDL_SCANCODE_TO_KEYCODE(scancode));
      e.keysym.mod = static_cast<Uint16>(mod);
      uint8_t a = 0, s = 0;
      if (SpecialKey(e, a, s) && a == ascii && s == scan) {
        out = e;
        return true;
      }
    }
  }
  return false;
}

void AudioCallback(void* user, Uint8* stream, int len) {
  auto* sh = static_cast<windowshared*>(user);
  static_assert(sizeof(int16_t) == 2);
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  int n = len / 2;
  int hz = sh->tonehz.load();
  uint32_t& phase = sh->phase;
  for (int i = 0; i < n; i++) {
    if (hz <= 0) {
      out[i] = 0;
      continue;
    }
    uint32_t period = static_cast<uint32_t>(22050 / std::max(hz, 1));
    if (period < 2) period = 2;
    out[i] = (phase % period) < period / 2 ? 3000 : -3000;
    phase++;
  }
}

class WindowFrontend : public crtfrontend {
 public:
  explicit WindowFrontend(const sdlapi* sdl) : sdl_(sdl) { thread_ = std::thread([this] { Run(); }); }
  ~WindowFrontend() override {
    if (scripted_ == this) {
      scripted_ = nullptr;
      keyscript.onkey = nullptr;
      keyscript.onclose = nullptr;
      keyscript.underway = 0;  // a key still on its way is lost with the window
    }
    {
      std::lock_guard<std::mutex> g(sh_.lock);
      sh_.quit = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    if (poller_) IdleRemovePoller(poller_);
  }

  // Waits until the window is up; false with the reason when it could not be opened.
  bool Started(std::string& err) {
    std::unique_lock<std::mutex> g(sh_.lock);
    sh_.started.wait(g, [this] { return sh_.ready || !sh_.error.empty(); });
    err = sh_.error;
    if (!sh_.ready) return false;
    poller_ = IdleAddPoller([this] { return Pump(); });
    scripted_ = this;
    keyscript.onkey = ScriptKey;
    keyscript.onclose = ScriptClose;
    return true;
  }

  void changed() override { frame_.dirty = true; }
  void poll() override { Pump(); }
  void tone(int hz) override {
    sh_.tonehz = hz;
    Wake();
  }

 private:
  void Wake() { PushUser(kWakeCode); }
  bool PushUser(Sint32 code) {
    if (!usereventtype_) return false;
    SDL_Event e{};
    e.type = usereventtype_;
    e.user.code = code;
    return sdl_->PushEvent(&e) > 0;
  }

  // The key script's hooks (on the program's thread).  A key goes in as its
  // key press, and a printable one as the text that follows the press; the
  // mark after them tells the program's thread when they have arrived.
  // Only the window that is the console takes keys (a tty console's
  // graphics window leaves them to the tty's queue).
  static bool ScriptKey(uint8_t ascii, uint8_t scan) {
    WindowFrontend* w = scripted_;
    if (!w || crt.frontend != w) return false;
    SDL_Event e{};
    if (!PressFor(ascii, scan, e.key)) {
      if (ascii < 0x20 || ascii == 0x7F) return false;
      e.key.type = SDL_KEYDOWN;  // an ordinary key: its text follows
      e.key.state = SDL_PRESSED;
      SDL_Event t{};
      t.type = SDL_TEXTINPUT;
      const std::string utf8 = Cp437ToUtf8(ascii);
      std::memcpy(t.text.text, utf8.data(),
                  std::min(utf8.size(), sizeof t.text.text - 1));  // at most 3 bytes
      if (w->sdl_->PushEvent(&e) <= 0) return false;
      w->sdl_->PushEvent(&t);
    } else if (w->sdl_->PushEvent(&e) <= 0) {
      return false;
    }
    return w->PushUser(kScriptedCode);
  }
  static void ScriptClose() {
    WindowFrontend* w = scripted_;
    if (!w) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    w->sdl_->PushEvent(&e);
  }

  // On the program's thread: hand over a new frame, take the queued input.
  bool Pump() {
    if (frame_.Due()) {
      screenimage img;
      RenderScreen(img, frame_.blinkoff);
      {
        std::lock_guard<std::mutex> g(sh_.lock);
        sh_.frame = std::move(img);
        sh_.newframe = true;
      }
      Wake();
    }
    std::deque<inevent> in;
    {
      std::lock_guard<std::mutex> g(sh_.lock);
      in.swap(sh_.input);
    }
    bool any = false;
    for (const inevent& e : in) {
      switch (e.kind) {
        case inkind::key:
          if (crt.keys.size() < kMaxQueued) CrtPushKey(e.a, e.b);
          any = true;
          break;
        case inkind::motion: MouseDrvMotion(e.dx, e.dy); any = true; break;
        case inkind::buttons: MouseDrvButtons(e.a); any = true; break;
        case inkind::close:
          if (!StopRequested(STOP_TERMINATE)) {
            StopRaise(STOP_TERMINATE);
            any = true;
          } else if (!sys.halting) {
            Halt(0);  // asked before and not answered: the program ends through its exit procedures
          }
          break;
        case inkind::scripted:
          if (keyscript.underway > 0) keyscript.underway--;
          any = true;
          break;
      }
    }
    return any;
  }

  void Queue(const inevent& e) {
    {
      std::lock_guard<std::mutex> g(sh_.lock);
      // A full queue drops input, never the marks the key script counts on.
      if (sh_.input.size() < kMaxQueued || e.kind == inkind::scripted) sh_.input.push_back(e);
    }
    IdleWake();
  }

  // The window's thread.
  void Run() {
    if (sdl_->Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      Fail(std::string("cannot open the console window: ") + sdl_->GetError());
      return;
    }
    SDL_Window* win = sdl_->CreateWindow("Quibrix 93", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 960, 720,
                                       SDL_WINDOW_RESIZABLE);
    SDL_Renderer* ren = win ? sdl_->CreateRenderer(win, -1, 0) : nullptr;
    if (!ren) {
      std::string why = sdl_->GetError();
      if (win) sdl_->DestroyWindow(win);
      sdl_->Quit();
      Fail("cannot open the console window: " + why);
      return;
    }
    usereventtype_ = sdl_->RegisterEvents(1);
    sdl_->StartTextInput();
    SDL_AudioDeviceID audio = 0;
    bool audiotried = false;  // the sound device is opened at the first tone
    {
      std::lock_guard<std::mutex> g(sh_.lock);
      sh_.ready = true;
    }
    sh_.started.notify_all();

    SDL_Texture* tex = nullptr;
    int texw = 0, texh = 0;
    bool textpending = true, audioon = false;
    screenimage frame;
    for (;;) {
      SDL_Event ev;
      bool redraw = false;
      if (sdl_->WaitEvent(&ev)) {
        do {
          switch (ev.type) {
            case SDL_QUIT: Queue(inevent{inkind::close}); break;
            case SDL_WINDOWEVENT: redraw = true; break;
            case SDL_KEYDOWN: {
              uint8_t a, s;
              if (SpecialKey(ev.key, a, s)) {
                Queue(inevent{inkind::key, a, s});
                textpending = false;
              } else {
                textpending = true;
              }
              break;
            }
            case SDL_TEXTINPUT: {
              if (!textpending) break;
              const uint8_t* t = reinterpret_cast<const uint8_t*>(ev.text.text);
              size_t n = std::strlen(ev.text.text);
              while (n > 0) {
                uint32_t cp = 0;
                int used = DecodeUtf8(t, n, cp);
                if (used <= 0) break;
                int c = UnicodeToCp437(cp);
                if (c > 0) Queue(inevent{inkind::key, static_cast<uint8_t>(c), 0});
                t += used;
                n -= static_cast<size_t>(used);
              }
              break;
            }
            case SDL_MOUSEMOTION: Queue(inevent{inkind::motion, 0, 0, ev.motion.xrel, ev.motion.yrel}); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
              Uint32 st = sdl_->GetMouseState(nullptr, nullptr);
              uint8_t held = static_cast<uint8_t>(((st & SDL_BUTTON_LMASK) ? 1 : 0) | ((st & SDL_BUTTON_RMASK) ? 2 : 0) |
                                                  ((st & SDL_BUTTON_MMASK) ? 4 : 0));
              Queue(inevent{inkind::buttons, held});
              break;
            }
            default:
              if (ev.type == usereventtype_ && ev.user.code == kScriptedCode)
                Queue(inevent{inkind::scripted});
              break;
          }
        } while (sdl_->PollEvent(&ev));
      }
      bool quit;
      {
        std::lock_guard<std::mutex> g(sh_.lock);
        quit = sh_.quit;
        if (sh_.newframe) {
          frame = std::move(sh_.frame);
          sh_.frame = screenimage{};
          sh_.newframe = false;
          redraw = true;
        }
      }
      if (quit) break;
      if (!audiotried && sh_.tonehz.load() > 0) {
        audiotried = true;
        audio = OpenAudio();  // none: a silent PC
      }
      if (audio) {
        bool want = sh_.tonehz.load() > 0;
        if (want != audioon) {
          sdl_->PauseAudioDevice(audio, want ? 0 : 1);
          audioon = want;
        }
      }
      if (!redraw || frame.width <= 0) continue;
      if (!tex || texw != frame.width || texh != frame.height) {
        if (tex) sdl_->DestroyTexture(tex);
        tex = sdl_->CreateTexture(ren, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        texw = frame.width;
        texh = frame.height;
      }
      if (!tex) continue;
      sdl_->UpdateTexture(tex, nullptr, frame.rgb.data(), frame.width * 4);
      int ow = 0, oh = 0;
      sdl_->GetRendererOutputSize(ren, &ow, &oh);
      // A PC monitor shows every mode at 4:3: fit that into the window.
      SDL_Rect dst{0, 0, ow, oh};
      if (ow * 3 > oh * 4) {
        dst.w = oh * 4 / 3;
        dst.x = (ow - dst.w) / 2;
      } else {
        dst.h = ow * 3 / 4;
        dst.y = (oh - dst.h) / 2;
      }
      sdl_->SetRenderDrawColor(ren, 0, 0, 0, 255);
      sdl_->RenderClear(ren);
      sdl_->RenderCopy(ren, tex, nullptr, &dst);
      sdl_->RenderPresent(ren);
    }
    if (audio) sdl_->CloseAudioDevice(audio);
    if (tex) sdl_->DestroyTexture(tex);
    sdl_->DestroyRenderer(ren);
    sdl_->DestroyWindow(win);
    sdl_->Quit();
  }

  SDL_AudioDeviceID OpenAudio() {
    if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want{}, have{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = AudioCallback;
    want.userdata = &sh_;
    return sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }

  void Fail(const std::string& why) {
    {
      std::lock_guard<std::mutex> g(sh_.lock);
      sh_.error = why;
    }
    sh_.started.notify_all();
  }

  static inline WindowFrontend* scripted_ = nullptr;  // the window the key script types into
  const sdlapi* sdl_;
  windowshared sh_;
  std::thread thread_;
  std::atomic<Uint32> usereventtype_{0};
  int poller_ = 0;
  framewatch frame_;
};

}  // namespace

crtfrontend* MakeWindowFrontendOrNull(std::string& err) {
  std::string why;
  const sdlapi* sdl = SdlLoad(why);
  if (!sdl) {
    err = "cannot open the console window: " + why;
    return nullptr;
  }
  auto* w = new WindowFrontend(sdl);
  if (!w->Started(err)) {
    delete w;
    return nullptr;
  }
  return w;
}

}  // namespace pc::host

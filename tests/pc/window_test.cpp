// The window front-end needs a display: these tests skip without one (run them
// under Xvfb: xvfb-run -a build/tests/test_pc --gtest_filter='WindowConsole*').
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/bgi.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/host/displayhost.h"
#include "pc/idle.h"
#include "pc/keyscript.h"
#include "pc/mousedrv.h"
#include "pc/signals.h"
#include "support/halting.h"

namespace {

int Mode0() { return 0; }

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// Waits (without spinning) until cond holds or about two seconds have passed.
template <class F>
bool WaitFor(F cond) {
  for (int i = 0; i < 200 && !cond(); i++) {
    pc::IdleWait(10);
    pc::CrtPoll();
  }
  return cond();
}

TEST(WindowConsole, OpensShowsGraphicsAndTurnsHostKeysAndPointerIntoPcInput) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  pc::CrtReset();
  pc::BgiReset();
  pc::BiosReset();
  pc::HeapInit(600000);
  pc::MouseDrvInstall(true);
  std::string err;
  pc::crtfrontend* fe = pc::host::MakeWindowFrontendOrNull(err);
  ASSERT_NE(fe, nullptr) << err;
  pc::crt.frontend = fe;
  pc::CrtWrite("text mode first");
  pc::CrtPoll();

  qbxtest::ScratchDir dir;
  std::ofstream("SVGA256.BGI") << "QBXBGI 1\ndriver SVGA256\nmode 0 320 200 256 2 x\n";
  pc::InstallUserDriver("SVGA256", Mode0);
  int driver = pc::Detect, mode = 0;
  pc::InitGraph(driver, mode, "");
  ASSERT_EQ(pc::GraphResult(), pc::grOk);
  pc::SetFillStyle(pc::SolidFill, 9);
  pc::Bar(0, 0, 319, 199);
  pc::SetColor(15);
  pc::OutTextXY(100, 96, "Quibrix 93");
  pc::CrtPoll();
  // QBX_WINDOW_HOLD_MS keeps the picture up for a look (or a screen grab).
  if (const char* hold = std::getenv("QBX_WINDOW_HOLD_MS"))
    for (int64_t end = pc::ClockMs() + std::atoi(hold); pc::ClockMs() < end;) pc::IdleWait(50);

  // Host input as SDL delivers it.
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "a\xc3\xa9", sizeof e.text.text);  // "a", then e acute (82h)
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_UP;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_x;
  e.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 16;
  e.motion.yrel = -32;
  SDL_PushEvent(&e);
  int x0 = pc::mousedrv.x, y0 = pc::mousedrv.y;
  ASSERT_TRUE(WaitFor([] { return pc::crt.keys.size() >= 6; }));
  EXPECT_EQ(std::vector<uint8_t>(pc::crt.keys.begin(), pc::crt.keys.end()),
            (std::vector<uint8_t>{'a', 0x82, 0, 0x48, 0, 0x2D}));
  ASSERT_TRUE(WaitFor([&] { return pc::mousedrv.x != x0; }));
  EXPECT_EQ(pc::mousedrv.x, x0 + 16);
  EXPECT_EQ(pc::mousedrv.y, y0 - 16);

  pc::Sound(440);  // no sound device under Xvfb: must not fail
  pc::NoSound();
  pc::CloseGraph();
  pc::crt.frontend = nullptr;
  delete fe;
  pc::MouseDrvInstall(false);
  pc::CrtReset();
}

// The key script types into the window through SDL's event queue, as the
// keyboard does: every kind of key arrives as its PC code, one at a time
// (each on its way before the next is typed), the hot keys among them.
// <close> closes the window as its close button does: a request to end, as
// SIGTERM makes; closed again while that is unanswered, the PC is switched off.
TEST(WindowConsole, TheKeyScriptTypesThroughTheWindowAndClosesIt) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  pc::CrtReset();
  pc::StopClear();
  std::string err;
  pc::crtfrontend* fe = pc::host::MakeWindowFrontendOrNull(err);
  ASSERT_NE(fe, nullptr) << err;
  pc::crt.frontend = fe;
  // Counts the keys the window took (and did not leave to the key queue).
  static bool (*windowkey)(uint8_t, uint8_t);
  static size_t typed;
  windowkey = pc::keyscript.onkey;
  typed = 0;
  ASSERT_NE(windowkey, nullptr);
  pc::keyscript.onkey = [](uint8_t a, uint8_t s) {
    const bool took = windowkey(a, s);
    typed += took;
    return took;
  };
  ASSERT_EQ(pc::KeyScriptLoad("<Alt-X><Alt-H>6q\xC3\xA9<Up><F10><Ctrl-C><Esc><Enter><close>", "keys"), "");
  const std::vector<std::vector<uint8_t>> want = {{0, 0x2D}, {0, 0x23}, {'6'}, {'q'}, {0x82},
                                                  {0, 0x48}, {0, 0x44}, {3},   {27},  {13}};
  for (size_t i = 0; i < want.size(); i++) {
    const std::vector<uint8_t>& key = want[i];
    SCOPED_TRACE(i);
    ASSERT_TRUE(WaitFor([] { return !pc::crt.keys.empty() && pc::keyscript.underway == 0; }));
    EXPECT_EQ(typed, i + 1) << "typed through the window";
    EXPECT_EQ(std::vector<uint8_t>(pc::crt.keys.begin(), pc::crt.keys.end()), key);
    pc::crt.keys.clear();  // read: the script types the next
  }
  ASSERT_TRUE(WaitFor([] { return pc::StopRequested(pc::STOP_TERMINATE); }))
      << "the window closed by the script";
  EXPECT_TRUE(pc::KeyScriptDone());
  // Closed again: the PC is switched off.
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  const int code = qbxtest::ExitCodeOf([] { WaitFor([] { return false; }); });
  EXPECT_EQ(code, 0) << "halted by the second close";
  pc::StopClear();
  pc::KeyScriptReset();
  pc::crt.frontend = nullptr;
  delete fe;
  EXPECT_EQ(pc::keyscript.onkey, nullptr) << "the hooks go with the window";
  pc::CrtReset();
}

}  // namespace

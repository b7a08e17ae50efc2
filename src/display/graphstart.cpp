#include "display/graphstart.h"

#include "pc/bgi.h"
#include "pc/crt.h"
#include "pc/random.h"

graphrec graph;

namespace {

constexpr size_t kPathMax = 255;

// Reads one line from the console keyboard with echo: Enter ends it, BS takes
// back a character, extended keys are dropped, Ctrl-C (Ctrl-Break) ends the program.
std::string ReadConsoleLine(size_t maxlen) {
  std::string s;
  for (;;) {
    uint8_t k = pc::ReadKey();
    if (k == 0) {
      pc::ReadKey();
      continue;
    }
    if (k == 13) break;
    if (k == 3) pc::Halt(255);
    if (k == 8) {
      if (!s.empty()) {
        s.pop_back();
        pc::CrtWrite("\b \b");
      }
      continue;
    }
    if (k < 32 || s.size() >= maxlen) continue;
    s += static_cast<char>(k);
    pc::CrtWriteChar(k);
  }
  pc::CrtWriteLn("");
  return s;
}

}  // namespace

void GraphReset() { graph = graphrec{}; }

int DetectMode0() { return 0; }

uint16_t WhiteColor() { return pc::GetMaxColor() <= 256 ? 15 : 32767; }

uint16_t MapColor(uint16_t color) {
  if (pc::GetMaxColor() > 256) pc::SetRGBPalette(pc::RGBDrawColor, (color >> 10) & 31, (color >> 5) & 31, color & 31);
  return color;
}

void GraphExit() {
  pc::sys.ExitProc = graph.oldexit;
  graph.installed = false;
  pc::CloseGraph();
}

void GraphStart() {
  // Text written to the local screen goes through the BIOS from now on.
  pc::crt.directvideo = false;
  graph.oldexit = pc::sys.ExitProc;
  pc::sys.ExitProc = GraphExit;
  graph.installed = true;
  for (;;) {
    graph.grdriver = pc::InstallUserDriver("SVGA256", DetectMode0);
    graph.grdriver = pc::Detect;
    pc::InitGraph(graph.grdriver, graph.grmode, graph.driverpath);
    int code = pc::GraphResult();
    if (code == pc::grOk) break;
    pc::CrtWriteLn("Graphics error: " + pc::GraphErrorMsg(code));
    if (code != pc::grFileNotFound) pc::Halt(1);
    pc::CrtWriteLn("Enter full path to BGI driver or type <Ctrl-Break> to quit:");
    graph.driverpath = ReadConsoleLine(kPathMax);
  }
  pc::SetColor(MapColor(WhiteColor()));
  // The maze and the cats' moves draw from the generator: seed it from the clock.
  pc::randomize();
}

void GraphLeave() { pc::RestoreCrtMode(); }

void GraphReturn() {
  pc::SetGraphMode(graph.grmode);
  pc::SetColor(MapColor(WhiteColor()));
}

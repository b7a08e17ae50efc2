/*
 * Keeps a 256-colour graphics screen in memory, one byte per pixel, behind BGI-style calls.
 * InstallUserDriver registers a driver name, InitGraph reads that driver's text file for its
 * modes, and SetGraphMode allocates the pages. Drawing goes to the active page, while
 * BgiVisiblePixels hands out the visual page, whose bytes index bgi.palette. The shared state sits
 * in bgi: failures are left in bgi.result until GraphResult fetches them, and changes to the
 * picture raise bgi.serial. RestoreCrtMode only leaves the graphics screen; CloseGraph also drops
 * the pages, the modes and the driver memory.
 */
#include "pc/bgi.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/font8x8.h"

namespace pc {

// Two flags matter: initialized means a driver and its modes are loaded, graphics means the
// graphics screen is up. After RestoreCrtMode the first is still set and the second is not.
bgirec bgi;

namespace {

// Widens a 6-bit level to 8 bits by repeating its top two bits at the bottom, so both ends of the
// range are reached: 0 gives 0, 42 gives 170, 63 gives 255.
constexpr uint8_t Scale6(int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

constexpr std::array<rgb8, 256> MakeVgaPalette() {
  std::array<rgb8, 256> p{};
  // 0..15: the sixteen text colours.
  constexpr int ega[16][3] = {{0, 0, 0},       {0, 0, 42},      {0, 42, 0},     {0, 42, 42},
                              {42, 0, 0},      {42, 0, 42},     {42, 21, 0},    {42, 42, 42},
                              {21, 21, 21},    {21, 21, 63},    {21, 63, 21},   {21, 63, 63},
                              {63, 21, 21},    {63, 21, 63},    {63, 63, 21},   {63, 63, 63}};
  for (int i = 0; i < 16; i++) p[i] = rgb8{Scale6(ega[i][0]), Scale6(ega[i][1]), Scale6(ega[i][2])};
  // 16..31: a grey ramp.
  constexpr int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; i++) p[16 + i] = rgb8{Scale6(grey[i]), Scale6(grey[i]), Scale6(grey[i])};
  // 32..247: nine rings of 24 hues (three intensities, three saturations each), the
  // levels running from the ring's low value to its high value.
  constexpr int levels[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (int ring = 0; ring < 9; ring++) {
    const int* l = levels[ring];
    for (int h = 0; h < 24; h++) {
      // Six segments of four steps make a ring. k stops at 3 because the full level belongs to the
      // next segment's first hue. Ring 0, h = 5 is segment 1, k = 1: red 63, green 0, blue l[3] =
      // 47, stored at entry 37.
      int seg = h / 4, k = h % 4;
      int r = 0, g = 0, b = 0;
      switch (seg) {
        case 0: r = l[k], g = l[0], b = l[4]; break;      // blue to magenta
        case 1: r = l[4], g = l[0], b = l[4 - k]; break;  // magenta to red
        case 2: r = l[4], g = l[k], b = l[0]; break;      // red to yellow
        case 3: r = l[4 - k], g = l[4], b = l[0]; break;  // yellow to green
        case 4: r = l[0], g = l[4], b = l[k]; break;      // green to cyan
        default: r = l[0], g = l[4 - k], b = l[4]; break; // cyan to blue
      }
      p[32 + ring * 24 + h] = rgb8{Scale6(r), Scale6(g), Scale6(b)};
    }
  }
  // 248..255 stay black.
  return p;
}

constexpr std::array<rgb8, 256> kVgaPalette = MakeVgaPalette();

int Width() { return bgi.cur.width; }
int Height() { return bgi.cur.height; }

// Null outside graphics mode, which turns the drawing routines into no-ops that set no error. The
// index needs no check here: SetActivePage refuses bad pages and SetGraphMode goes back to page 0
// when it replaces them.
uint8_t* Active() {
  if (!bgi.graphics || bgi.pages.empty()) return nullptr;
  return bgi.pages[static_cast<size_t>(bgi.activepage)].data();
}

void Touched() { bgi.serial++; }

// Clips to the screen, so callers may pass coordinates that lie outside it. Rows follow one
// another without padding: in a mode 320 wide, (5, 2) is byte 645.
void Plot(uint8_t* fb, int x, int y, uint8_t c) {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  fb[static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)] = c;
}

// Limits a coordinate to the signed 16-bit range, which keeps the sums in the drawing routines
// within int and bounds the number of steps Line can take.
int Clamp16(int v) { return std::clamp(v, -32768, 32767); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Parses a driver file.  Returns grOk, or grInvalidDriver when it is not one of ours
// or names another driver.
int ParseDriverFile(const std::string& text, const std::string& name, std::vector<bgimode>& modes) {
  // The first line that counts must be "QBXBGI 1". After it come "driver NAME" and "mode NUMBER
  // WIDTH HEIGHT COLORS PAGES TEXT" lines in either order; blank lines and those starting with ";"
  // are skipped. Keywords are case-sensitive, the driver name is not.
  std::istringstream in(text);
  std::string line;
  bool header = false, named = false;
  modes.clear();
  while (std::getline(in, line)) {
    // getline leaves the CR of a CR LF line end in place; without this it would end up in a mode's
    // name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word) || word[0] == ';') continue;
    if (!header) {
      int version = 0;
      if (word != "QBXBGI" || !(ls >> version) || version != 1) return grInvalidDriver;
      header = true;
    } else if (word == "driver") {
      std::string n;
      if (!(ls >> n) || Upper(n) != Upper(name)) return grInvalidDriver;
      named = true;
    } else if (word == "mode") {
      bgimode m;
      if (!(ls >> m.number >> m.width >> m.height >> m.colors >> m.pages)) return grInvalidDriver;
      // Only 256 colours are accepted because a page holds one byte per pixel. The size and page
      // limits also bound what SetGraphMode will allocate.
      if (m.number < 0 || m.number > 15 || m.width < 1 || m.width > kMaxWidth || m.height < 1 ||
          m.height > kMaxHeight || m.colors != 256 || m.pages < 1 || m.pages > kMaxPages)
        return grInvalidDriver;
      std::getline(ls >> std::ws, m.name);
      if (m.name.size() > 40) m.name.resize(40);
      modes.push_back(m);
    } else {
      return grInvalidDriver;
    }
    if (modes.size() > 16) return grInvalidDriver;
  }
  return header && named && !modes.empty() ? grOk : grInvalidDriver;
}

// Clearing the pointer makes a second call harmless; the size is kept beside it because FreeMem
// needs it.
void FreeDriver() {
  if (bgi.drivermem) FreeMem(bgi.drivermem, bgi.drivermemsize);
  bgi.drivermem = nullptr;
  bgi.drivermemsize = 0;
}

// Back in text mode the console shows its cells again.  They are not cleared:
// text written while graphics was on (a run-time error report, say) stays
// readable, and the callers that want a clean screen clear it themselves.
void ShowTextScreen() {
  if (crt.frontend) crt.frontend->changed();
}

// The BIOS teletype in a graphics mode: the character's 8 x 8 cell on the shown
// page, in the attribute's foreground colour on black.
void BiosGlyph(int x, int y, uint8_t ch, uint8_t attr) {
  if (!bgi.graphics || bgi.pages.empty()) return;
  // Uses the visual page, not the active one. Text cells count from 1, so column 2 of row 1 starts
  // at pixel (8, 0).
  uint8_t* fb = bgi.pages[static_cast<size_t>(bgi.visualpage)].data();
  const glyph8& g = FontGlyph8x8(ch);
  for (int r = 0; r < 8; r++)
    for (int b = 0; b < 8; b++)
      Plot(fb, (x - 1) * 8 + b, (y - 1) * 8 + r, (g[static_cast<size_t>(r)] & (0x80 >> b)) ? (attr & 0x0F) : 0);
  Touched();
}

}  // namespace

const std::array<rgb8, 256>& VgaDefaultPalette() { return kVgaPalette; }

// The driver memory goes first, since the fresh record would overwrite the only pointer to it.
// Registered drivers are forgotten too, unlike in CloseGraph.
void BgiReset() {
  FreeDriver();
  bgi = bgirec{};
  bgi.palette = kVgaPalette;
}

// The number returned is FirstUserDriver plus the list position, which InitGraph turns back into
// an index. Registering a listed name again, in whatever case, replaces its detect routine and
// keeps its number.
int InstallUserDriver(const std::string& name, DetectProc detect) {
  for (size_t i = 0; i < bgi.drivers.size(); i++) {
    if (Upper(bgi.drivers[i].name) == Upper(name)) {
      bgi.drivers[i].detect = detect;
      return FirstUserDriver + static_cast<int>(i);
    }
  }
  if (bgi.drivers.size() >= 10) {
    bgi.result = grError;
    return grError;
  }
  bgi.drivers.push_back(bgiuserdriver{name.substr(0, 8), detect});
  return FirstUserDriver + static_cast<int>(bgi.drivers.size()) - 1;
}

// driver and mode are in-out parameters. On failure driver receives the same error code as
// bgi.result; on success it holds the driver's number, and with Detect, mode holds what the detect
// routine chose.
void InitGraph(int& driver, int& mode, const std::string& path) {
  if (bgi.initialized) CloseGraph();
  int index = -1;
  if (driver == Detect) {
    for (size_t i = 0; i < bgi.drivers.size() && index < 0; i++) {
      // A driver without a detect routine can only be started by its number. The first routine to
      // return 0 or more wins, and the later ones are not called.
      if (!bgi.drivers[i].detect) continue;
      int m = bgi.drivers[i].detect();
      if (m >= 0) {
        index = static_cast<int>(i);
        mode = m;
      }
    }
    if (index < 0) {
      bgi.result = driver = grNotDetected;
      return;
    }
  } else {
    index = driver - FirstUserDriver;
    if (index < 0 || index >= static_cast<int>(bgi.drivers.size())) {
      bgi.result = driver = grInvalidDriver;
      return;
    }
  }
  const std::string& name = bgi.drivers[static_cast<size_t>(index)].name;
  std::string file = name + ".BGI";
  // A separator is added only when path lacks one: path C:\BGI and driver VGA give C:\BGI\VGA.BGI.
  if (!path.empty())
    file = (path.back() == '\\' || path.back() == '/') ? path + file : path + "\\" + file;
  else
    file = DosDataFile(file);  // the current directory, then the program's data directories
  std::string text;
  int err = DosReadFile(file, text, 65536);
  if (err != 0) {
    bgi.result = driver = grFileNotFound;
    return;
  }
  std::vector<bgimode> modes;
  if (text.size() > 65535 || ParseDriverFile(text, name, modes) != grOk) {
    bgi.result = driver = grInvalidDriver;
    return;
  }
  // The file's text also occupies a GetMem block while the driver is loaded. Testing MaxAvail
  // first turns a shortage into grNoLoadMem.
  size_t need = std::max<size_t>(text.size(), 1);
  if (MaxAvail() < need) {
    bgi.result = driver = grNoLoadMem;
    return;
  }
  bgi.drivermem = GetMem(need);
  bgi.drivermemsize = need;
  std::copy(text.begin(), text.end(), static_cast<char*>(bgi.drivermem));
  bgi.modes = modes;
  bgi.driver = FirstUserDriver + index;
  bgi.savedtextmode = crt.mode;
  // Must be set before SetGraphMode, which otherwise refuses with grNoInitGraph.
  bgi.initialized = true;
  SetGraphMode(mode);
  if (bgi.result != grOk) {
    // A mode number the file does not list ends here: the driver just loaded is released again and
    // the code handed to the caller.
    int code = bgi.result;
    CloseGraph();
    bgi.result = driver = code;
    return;
  }
  driver = bgi.driver;
}

// Reading clears the error, so a second call returns grOk; a caller that needs the code twice must
// keep it.
int GraphResult() {
  int r = bgi.result;
  bgi.result = grOk;
  return r;
}

std::string GraphErrorMsg(int code) {
  switch (code) {
    case grOk: return "No error";
    case grNoInitGraph: return "Graphics not started";
    case grNotDetected: return "No graphics hardware found";
    case grFileNotFound: return "Graphics driver file not found";
    case grInvalidDriver: return "Graphics driver file is damaged or not ours";
    case grNoLoadMem: return "Not enough memory for the graphics driver";
    case grNoScanMem: return "Not enough memory for a scan fill";
    case grNoFloodMem: return "Not enough memory for a flood fill";
    case grFontNotFound: return "Font file not found";
    case grNoFontMem: return "Not enough memory for the font";
    case grInvalidMode: return "The graphics driver has no such mode";
    case grError: return "Graphics operation failed";
    case grIOerror: return "Graphics input/output error";
    case grInvalidFont: return "Font file is damaged";
    case grInvalidFontNum: return "No such font";
    default: return "Graphics error " + std::to_string(code);
  }
}

void SetGraphMode(int mode) {
  if (!bgi.initialized) {
    bgi.result = grNoInitGraph;
    return;
  }
  // The mode is looked up before anything changes, so an unknown number leaves the current screen
  // as it was. If a file lists a number twice, the first entry is used.
  auto it = std::find_if(bgi.modes.begin(), bgi.modes.end(), [&](const bgimode& m) { return m.number == mode; });
  if (it == bgi.modes.end()) {
    bgi.result = grInvalidMode;
    return;
  }
  bgi.cur = *it;
  bgi.mode = mode;
  // The pages start out all zero, even when the same mode is set again. Pointers obtained earlier
  // from BgiVisiblePixels are no longer valid after this.
  bgi.pages.assign(static_cast<size_t>(bgi.cur.pages),
                   std::vector<uint8_t>(static_cast<size_t>(bgi.cur.width) * static_cast<size_t>(bgi.cur.height), 0));
  bgi.activepage = bgi.visualpage = 0;
  bgi.palette = kVgaPalette;
  bgi.color = static_cast<uint16_t>(bgi.cur.colors - 1);
  bgi.fillpattern = SolidFill;
  bgi.fillcolor = bgi.color;
  // Saved only when coming from text. On a switch between two graphics modes this would store the
  // graphics mode, and RestoreCrtMode would put that back instead of the text mode.
  if (!bgi.graphics) bgi.savedbiosmode = bios.videomode;
  bios.videomode = VIDEO_MODE_VGA256;
  bgi.graphics = true;
  crt.biosglyph = BiosGlyph;
  Touched();
  if (crt.frontend) crt.frontend->changed();
}

// Still answers after RestoreCrtMode, so SetGraphMode(GetGraphMode()) returns to graphics, with
// cleared pages and default colours. Without a driver the error code is the return value and
// bgi.result stays untouched.
int GetGraphMode() { return bgi.initialized ? bgi.mode : grNoInitGraph; }

// The pages and the driver stay loaded, but drawing does nothing until SetGraphMode is called
// again. Does nothing when already in text mode.
void RestoreCrtMode() {
  if (!bgi.graphics) return;
  bgi.graphics = false;
  bios.videomode = bgi.savedbiosmode;
  // Removes the hook only if it is still the one set here, leaving another routine in place.
  if (crt.biosglyph == BiosGlyph) crt.biosglyph = nullptr;
  Touched();
  ShowTextScreen();
}

void CloseGraph() {
  RestoreCrtMode();
  FreeDriver();
  bgi.pages.clear();
  bgi.modes.clear();
  bgi.cur = bgimode{};
  bgi.initialized = false;
}

int GetMaxX() { return bgi.initialized ? bgi.cur.width - 1 : 0; }
int GetMaxY() { return bgi.initialized ? bgi.cur.height - 1 : 0; }
int GetMaxColor() { return bgi.initialized ? bgi.cur.colors - 1 : 0; }
// The highest mode number, not a count: a file with modes 0 and 2 gives 2.
int GetMaxMode() {
  int m = 0;
  for (const bgimode& md : bgi.modes) m = std::max(m, md.number);
  return m;
}

// Does not raise the serial, since the picture shown stays the same. A bad page number keeps the
// old page.
void SetActivePage(int page) {
  if (page < 0 || page >= static_cast<int>(bgi.pages.size())) {
    bgi.result = grError;
    return;
  }
  bgi.activepage = page;
}

void SetVisualPage(int page) {
  if (page < 0 || page >= static_cast<int>(bgi.pages.size())) {
    bgi.result = grError;
    return;
  }
  bgi.visualpage = page;
  Touched();
}

void SetRGBPalette(int colornum, int red, int green, int blue) {
  if (colornum == RGBDrawColor) {
    // Packs five bits per channel, red highest: red 31, green 0, blue 1 become 31745.
    bgi.rgbcolor = static_cast<uint16_t>(((red & 31) << 10) | ((green & 31) << 5) | (blue & 31));
    return;
  }
  if (colornum < 0 || colornum > 255) {
    bgi.result = grError;
    return;
  }
  // Only the low six bits of each level count, so 64 acts as 0. Pixels already drawn change colour
  // too, because pages hold palette indexes.
  bgi.palette[static_cast<size_t>(colornum)] = rgb8{Scale6(red & 63), Scale6(green & 63), Scale6(blue & 63)};
  Touched();
}

// Sixteen bits are kept, but the drawing routines use only the low byte: 300 draws as colour 44.
void SetColor(int color) { bgi.color = static_cast<uint16_t>(color); }
int GetColor() { return bgi.color; }

void SetFillStyle(int pattern, int color) {
  bgi.fillpattern = pattern;
  bgi.fillcolor = static_cast<uint16_t>(color);
}

void ClearDevice() {
  if (uint8_t* fb = Active()) {
    std::fill(fb, fb + static_cast<size_t>(Width()) * static_cast<size_t>(Height()), 0);
    Touched();
  }
}

void PutPixel(int x, int y, int color) {
  if (uint8_t* fb = Active()) {
    Plot(fb, x, y, static_cast<uint8_t>(color));
    Touched();
  }
}

// Returns 0 off the screen and outside graphics mode, which cannot be told from a pixel of colour
// 0.
int GetPixel(int x, int y) {
  uint8_t* fb = Active();
  if (!fb || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  return fb[static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)];
}

void Line(int x1, int y1, int x2, int y2) {
  uint8_t* fb = Active();
  if (!fb) return;
  x1 = Clamp16(x1), y1 = Clamp16(y1), x2 = Clamp16(x2), y2 = Clamp16(y2);
  uint8_t c = static_cast<uint8_t>(bgi.color);
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  // Bresenham's error term, with dy held negative so that one loop serves all directions. From (0,
  // 0) to (3, 1) it starts at 3 - 1 = 2 and plots (0, 0), (1, 0), (2, 1), (3, 1).
  int e = dx + dy;
  for (;;) {
    Plot(fb, x1, y1, c);
    if (x1 == x2 && y1 == y2) break;
    // Taken once before either update, so both tests see the same error; when both pass, the step
    // is diagonal.
    int e2 = 2 * e;
    if (e2 >= dy) {
      e += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      e += dx;
      y1 += sy;
    }
  }
  Touched();
}

// Corners may come in any order and both belong to the bar: (0, 0) to (9, 9) fills 100 pixels.
void Bar(int x1, int y1, int x2, int y2) {
  uint8_t* fb = Active();
  if (!fb) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The rows are filled directly, without Plot's clipping, so the rectangle must be cut to the
  // screen first.
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, Width() - 1), y2 = std::min(y2, Height() - 1);
  if (x1 > x2 || y1 > y2) return;  // wholly off the screen
  // EmptyFill paints colour 0; any other pattern is drawn as a solid fill.
  uint8_t c = bgi.fillpattern == EmptyFill ? 0 : static_cast<uint8_t>(bgi.fillcolor);
  for (int y = y1; y <= y2; y++)
    std::fill(fb + static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x1),
              fb + static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x2) + 1, c);
  Touched();
}

// Sets only the glyphs' own pixels, so the background shows through, unlike in BiosGlyph.
// Characters advance 8 pixels and do not wrap: the third one of a text at x = 10 starts at 26.
void OutTextXY(int x, int y, const std::string& text) {
  uint8_t* fb = Active();
  if (!fb) return;
  x = Clamp16(x), y = Clamp16(y);
  uint8_t c = static_cast<uint8_t>(bgi.color);
  for (size_t i = 0; i < text.size(); i++) {
    int gx = x + static_cast<int>(i) * 8;
    if (gx >= Width()) break;
    const glyph8& g = FontGlyph8x8(static_cast<uint8_t>(text[i]));
    for (int r = 0; r < 8; r++)
      for (int b = 0; b < 8; b++)
        if (g[static_cast<size_t>(r)] & (0x80 >> b)) Plot(fb, gx + b, y + r, c);
  }
  Touched();
}

int TextWidth(const std::string& text) { return static_cast<int>(text.size()) * 8; }
int TextHeight(const std::string&) { return 8; }

// Counts a 4-byte header plus one byte per pixel, both corners included: (0, 0) to (9, 9) needs
// 104. Above 65535 it sets grError and returns 0.
uint32_t ImageSize(int x1, int y1, int x2, int y2) {
  uint64_t w = static_cast<uint64_t>(std::abs(static_cast<int64_t>(x2) - x1)) + 1;
  uint64_t h = static_cast<uint64_t>(std::abs(static_cast<int64_t>(y2) - y1)) + 1;
  uint64_t size = 4 + w * h;
  if (size > 65535) {
    bgi.result = grError;
    return 0;
  }
  return static_cast<uint32_t>(size);
}

// The caller must provide at least ImageSize bytes for the same corners, as the buffer's size is
// not passed in. Parts off the screen are stored as 0.
void GetImage(int x1, int y1, int x2, int y2, void* bitmap) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (ImageSize(x1, y1, x2, y2) == 0 || !bitmap) return;
  uint8_t* out = static_cast<uint8_t*>(bitmap);
  int w = x2 - x1 + 1, h = y2 - y1 + 1;
  // Width and height are stored less one, low byte first, the form PutImage reads back: a width of
  // 320 is 319, bytes 63 and 1.
  out[0] = static_cast<uint8_t>((w - 1) & 0xFF);
  out[1] = static_cast<uint8_t>((w - 1) >> 8);
  out[2] = static_cast<uint8_t>((h - 1) & 0xFF);
  out[3] = static_cast<uint8_t>((h - 1) >> 8);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) out[4 + static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
        static_cast<uint8_t>(GetPixel(x1 + x, y1 + y));
}

void PutImage(int x, int y, const void* bitmap, size_t size, int writemode) {
  uint8_t* fb = Active();
  if (!fb) return;
  x = Clamp16(x), y = Clamp16(y);
  const uint8_t* in = static_cast<const uint8_t*>(bitmap);
  if (!in || size < 4) {
    bgi.result = grError;
    return;
  }
  size_t w = static_cast<size_t>(in[0] | (in[1] << 8)) + 1;
  size_t h = static_cast<size_t>(in[2] | (in[3] << 8)) + 1;
  // The header's dimensions are checked against the buffer's size before a pixel is read, so a bad
  // image or write mode draws nothing at all.
  if (4 + w * h > size || ((writemode < CopyPut || writemode > NotPut) && writemode != TransPut)) {
    bgi.result = grError;
    return;
  }
  for (size_t r = 0; r < h; r++) {
    int sy = y + static_cast<int>(r);
    // Rows above the screen are skipped one by one, while the first row below it ends the loop;
    // columns are treated the same way.
    if (sy < 0) continue;
    if (sy >= Height()) break;
    for (size_t col = 0; col < w; col++) {
      int sx = x + static_cast<int>(col);
      if (sx < 0) continue;
      if (sx >= Width()) break;
      uint8_t s = in[4 + r * w + col];
      uint8_t& d = fb[static_cast<size_t>(sy) * static_cast<size_t>(Width()) + static_cast<size_t>(sx)];
      switch (writemode) {
        case CopyPut: d = s; break;
        // Putting the same image twice restores the background: 10 XOR 12 is 6, and 6 XOR 12 is 10
        // again.
        case XORPut: d ^= s; break;
        case OrPut: d |= s; break;
        case AndPut: d &= s; break;
        case NotPut: d = static_cast<uint8_t>(~s); break;
        case TransPut:
          if (s != 0) d = s;
          break;
      }
    }
  }
  Touched();
}

// Null in text mode. The pointer refers to the live page, cur.width times cur.height bytes, and
// lasts only until the pages are replaced or released.
const uint8_t* BgiVisiblePixels() {
  if (!bgi.graphics || bgi.pages.empty()) return nullptr;
  return bgi.pages[static_cast<size_t>(bgi.visualpage)].data();
}

}  // namespace pc

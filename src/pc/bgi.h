// The graphics library: a BGI-style interface on a framebuffer of our own.
//
// Drivers are registered with a detection routine (InstallUserDriver) and
// loaded by InitGraph from their driver file "<NAME>.BGI" in the driver path.
// The driver file is a small text file of our own describing the driver's
// modes (data/SVGA256.BGI is the one we ship):
//
//   QBXBGI 1
//   driver SVGA256
//   mode 0 320 200 256 2 320 x 200 x 256
//
// ("mode" number width height colours pages name).  Mode 0 of SVGA256 is
// 320 x 200 with 256 colours, two pages and the standard VGA default palette.
//
// Image blocks (GetImage/PutImage, the .BIT files): 16-bit width - 1, 16-bit
// height - 1, little-endian, then width x height bytes, top row first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// GraphResult codes.
constexpr int grOk = 0;
constexpr int grNoInitGraph = -1;
constexpr int grNotDetected = -2;
constexpr int grFileNotFound = -3;
constexpr int grInvalidDriver = -4;
constexpr int grNoLoadMem = -5;
constexpr int grNoScanMem = -6;
constexpr int grNoFloodMem = -7;
constexpr int grFontNotFound = -8;
constexpr int grNoFontMem = -9;
constexpr int grInvalidMode = -10;
constexpr int grError = -11;
constexpr int grIOerror = -12;
constexpr int grInvalidFont = -13;
constexpr int grInvalidFontNum = -14;

constexpr int Detect = 0;       // InitGraph: ask the detection routines
constexpr int FirstUserDriver = 11;  // InstallUserDriver numbers its drivers from here

// Write modes of PutImage.
constexpr int CopyPut = 0;
constexpr int XORPut = 1;
constexpr int OrPut = 2;
constexpr int AndPut = 3;
constexpr int NotPut = 4;
constexpr int TransPut = 8;  // colour 0 leaves the screen as it is

// Fill patterns.
constexpr int EmptyFill = 0;
constexpr int SolidFill = 1;

// The colour SetRGBPalette takes for the drawing colour of modes with more than 256 colours.
constexpr int RGBDrawColor = 1024;

constexpr int kMaxWidth = 1024, kMaxHeight = 768, kMaxPages = 4;

using DetectProc = int (*)();

struct bgimode {
  int number = 0;
  int width = 0, height = 0, colors = 0, pages = 0;
  std::string name;
};

struct bgiuserdriver {
  std::string name;
  DetectProc detect = nullptr;
};

struct rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const rgb8&) const = default;
};

struct bgirec {
  std::vector<bgiuserdriver> drivers;  // InstallUserDriver order
  int result = grOk;                   // what GraphResult answers (and then clears)
  bool initialized = false;            // InitGraph succeeded and CloseGraph not yet called
  bool graphics = false;               // the screen is in graphics mode now
  int driver = 0, mode = 0;
  bgimode cur;                         // the mode in use
  std::vector<bgimode> modes;          // the loaded driver's modes
  void* drivermem = nullptr;           // the driver file as loaded on the heap
  size_t drivermemsize = 0;
  std::vector<std::vector<uint8_t>> pages;  // framebuffers, width x height each
  int activepage = 0, visualpage = 0;
  std::array<rgb8, 256> palette{};     // 8-bit components (the DAC's 6 bits scaled up)
  uint16_t color = 15;                 // SetColor (lines, pixels, text)
  int fillpattern = SolidFill;
  uint16_t fillcolor = 15;
  uint16_t rgbcolor = 0;               // last SetRGBPalette(RGBDrawColor, ...) as 15-bit colour
  int savedtextmode = -1;              // text mode to go back to
  uint8_t savedbiosmode = 3;
  uint32_t serial = 0;                 // counts changes of what is visible, for front-ends
};
extern bgirec bgi;

// Forgets every driver, closes graphics without touching the console (for tests).
void BgiReset();

// The standard VGA default palette (6-bit DAC values scaled to 8 bits).
const std::array<rgb8, 256>& VgaDefaultPalette();

int InstallUserDriver(const std::string& name, DetectProc detect);
void InitGraph(int& driver, int& mode, const std::string& path);
int GraphResult();
std::string GraphErrorMsg(int code);
void CloseGraph();
void RestoreCrtMode();
void SetGraphMode(int mode);
int GetGraphMode();
int GetMaxX();
int GetMaxY();
int GetMaxColor();
int GetMaxMode();

void SetActivePage(int page);
void SetVisualPage(int page);
void SetRGBPalette(int colornum, int red, int green, int blue);
void SetColor(int color);
int GetColor();
void SetFillStyle(int pattern, int color);
void ClearDevice();

void PutPixel(int x, int y, int color);
int GetPixel(int x, int y);
void Line(int x1, int y1, int x2, int y2);
void Bar(int x1, int y1, int x2, int y2);
void OutTextXY(int x, int y, const std::string& text);
int TextWidth(const std::string& text);
int TextHeight(const std::string& text);

// Bytes an image block of the rectangle takes (4 + width x height); 0 when above 65,535.
uint32_t ImageSize(int x1, int y1, int x2, int y2);
// Copies the rectangle into bitmap (ImageSize bytes); the part off the screen reads 0.
void GetImage(int x1, int y1, int x2, int y2, void* bitmap);
// Puts an image block of size bytes at (x, y), clipped to the screen.  A block
// whose header claims more pixels than size holds is not drawn (GraphResult grError).
void PutImage(int x, int y, const void* bitmap, size_t size, int writemode);

// The page being shown (width x height bytes) or nullptr in text mode.
const uint8_t* BgiVisiblePixels();

}  // namespace pc

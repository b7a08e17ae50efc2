/*
 * Decodes the 128-byte PCBoard record into the shared door record, with one reader for each of two
 * layouts. Both readers fetch the record into a local buffer through ReadRecord and then pick
 * fields by fixed offset. The layouts keep time differently: one holds the minutes left, the other
 * holds three figures in seconds, from which ReadPcb12 works out the minutes with MbfToReal.
 */
#include "door/pcboard.h"

#include <cmath>
#include <string>

#include "door/config.h"
#include "door/doorrec.h"
#include "door/dropfile.h"
#include "pc/dos.h"

namespace {

// Reads the first 128 bytes of the record; a missing or short file fails the
// start-up with the reader's own message.
void ReadRecord(const std::string& name, const std::string& failtext, uint8_t* rec) {
  std::string bytes;
  const std::string path = DropFilePath(name);
  ReadDropBytes(path, failtext, bytes, PCB_RECORD);
  if (bytes.size() < PCB_RECORD)
    DropFail(failtext, failtext + ": " + path + " holds " + std::to_string(bytes.size()) + " bytes, not the " +
                           std::to_string(PCB_RECORD) + " of its record.");
  for (size_t i = 0; i < PCB_RECORD; i++) rec[i] = static_cast<uint8_t>(bytes[i]);
}

std::string Field(const uint8_t* rec, size_t at, size_t size) {
  return std::string(reinterpret_cast<const char*>(rec + at), size);
}

bool Pad(char c) { return c == ' ' || c == '\0'; }

// Blanks and NULs removed from both ends, keeping at least one character.
std::string TrimName(std::string s) {
  while (s.size() > 1 && Pad(s.front())) s.erase(0, 1);
  while (s.size() > 1 && Pad(s.back())) s.pop_back();
  return s;
}

}  // namespace

// Byte 3 is the exponent, biased by 129, and the low 23 bits are the fraction after an implied
// leading 1. For the bytes 00 00 61 8C, e is 140 and f is 610000h, so v is 1.7578125 times 2 to
// the 11th, or 3600.
double MbfToReal(const uint8_t* b) {
  int e = b[3];
  if (e == 0) return 0.0;
  uint32_t f = (static_cast<uint32_t>(b[2] & 0x7F) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[0];
  double v = std::ldexp(1.0 + static_cast<double>(f) / 8388608.0, e - 129);
  if (b[2] & 0x80) v = -v;
  return std::trunc(v);
}

void ReadPcb14() {
  uint8_t rec[PCB_RECORD];
  ReadRecord("PCBoard.Sys", "... Unable to open pcboard.sys file...", rec);

  door.firstname = TrimName(Field(rec, PCB14_FIRSTNAME, 15));
  std::string full = Field(rec, PCB14_FULLNAME, 25);
  // The last name is all that follows the first blank: JOHN VAN DAM gives VAN DAM. Without a blank
  // the whole field is used.
  size_t b = full.find(' ');
  door.lastname = TrimName(b == std::string::npos ? full : full.substr(b + 1));

  door.comport = static_cast<uint8_t>(DropNumber(Field(rec, PCB14_PORT, 1), 0, 255));
  std::string speed = Field(rec, PCB14_SPEED, 5);
  while (!speed.empty() && speed.back() == ' ') speed.pop_back();
  door.baudrate = static_cast<uint16_t>(DropNumber(speed, 0, 65535));
  if (door.baudrate == 0) door.comport = 0;

  // "Y" is ANSI; "N", "7" and any other flag are plain text.
  int level = rec[PCB14_GRAPHICS] == 'Y' ? 2 : 0;
  door.graphics = static_cast<uint8_t>(level + 1);

  // Minutes left; a negative count (the record is damaged) gives 0.
  int16_t minutes = static_cast<int16_t>(rec[PCB14_MINUTES] | (rec[PCB14_MINUTES + 1] << 8));
  door.timelimit = minutes < 0 ? 0 : minutes;
  door.accesslevel = 50;
  // A port of 0 makes the call local even when the record gives a speed.
  door.localmode = door.baudrate == 0 || door.comport == 0;
}

void ReadPcb12() {
  door.accesslevel = 0;
  door.localmode = false;
  uint8_t rec[PCB_RECORD];
  ReadRecord("PCBOARD.SYS", "Can't read system file PCBOARD.SYS", rec);

  door.firstname.clear();
  door.lastname.clear();
  // The first pad ends the first name, and later pads are skipped, so the fill after the name
  // never reaches lastname.
  bool infirst = true;
  for (size_t i = 0; i < 25; i++) {
    char c = static_cast<char>(rec[PCB12_FULLNAME + i]);
    if (Pad(c)) infirst = false;
    else if (infirst) door.firstname += c;
    else door.lastname += c;
  }

  char s0 = static_cast<char>(rec[PCB12_SPEED]), s1 = static_cast<char>(rec[PCB12_SPEED + 1]);
  // 300 stays for any text not matched below, a local call's L included. A leading 1 fits two
  // speeds, so there the second character decides.
  door.baudrate = 300;
  if (s0 == '1' && s1 == '2') door.baudrate = 1200;
  if (s0 == '2') door.baudrate = 2400;
  if (s0 == '4') door.baudrate = 4800;
  if (s0 == '9') door.baudrate = 9600;
  if (s0 == '1' && s1 == '9') door.baudrate = 19200;
  if (s0 == 'L') door.localmode = true;

  door.graphics = rec[PCB12_GRAPHICS] == '0' ? 1 : 3;

  double a = MbfToReal(rec + PCB12_LOGGEDON);
  double c = MbfToReal(rec + PCB12_ALLOWED);
  double bb = MbfToReal(rec + PCB12_ATDOOR);
  // A logon at 36000, a door start at 36600 and 3600 seconds allowed leave 3600 - 600 = 3000
  // seconds, which is 50 minutes.
  double seconds = c - (bb - a);
  double minutes = std::round(seconds / 60.0);  // halves away from zero
  // More than 255 minutes gives 255; a negative time (a damaged record) gives 0.
  if (minutes > 255.0) minutes = 255.0;
  // Both clamps must come before the cast: an MBF single can reach about 1.7e38, and converting a
  // double outside the range of int16_t is undefined.
  if (!(minutes >= 0.0)) minutes = 0.0;
  door.timelimit = static_cast<int16_t>(minutes);
}

// Shared pieces of the fuzz targets: a scratch directory for the files a
// reader opens, running code that may halt, the door's clock on manual, and a
// check that stops the run with the input kept when a promise is broken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qbxfuzz {

// Changes into a fresh scratch directory the first time it is called; the
// directory is removed when the program ends.
void EnterScratchDir();

// Runs fn; returns -1 when it returned normally, else the halt's exit code.
int ExitCodeOf(const std::function<void()>& fn);

// Writes bytes to a file (created or truncated).
void WriteFile(const std::string& name, const void* data, size_t size);
inline void WriteFile(const std::string& name, const std::string& bytes) {
  WriteFile(name, bytes.data(), bytes.size());
}
void RemoveFile(const std::string& name);

// Reads a whole file (empty when it is missing).
std::vector<uint8_t> ReadFile(const std::string& name);

// The PC layer as the tests leave it: run-time system, console (no log),
// idle sources dropped, a 600,000-byte heap, the clock on manual.
void ResetPc();

// Prints what went wrong and aborts, so libFuzzer saves the input.
[[noreturn]] void Broken(const char* what, const char* file, int line);

// Takes the input apart: bytes, numbers and the rest, never past its end.
class reader {
 public:
  reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t Byte() { return n_ ? (n_--, *p_++) : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  // Up to n bytes.
  std::string Bytes(size_t n) {
    if (n > n_) n = n_;
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    n_ -= n;
    return s;
  }
  // The bytes up to (not including) the next `end`, which is skipped; all
  // the rest when there is none.
  std::string Until(uint8_t end) {
    size_t k = 0;
    while (k < n_ && p_[k] != end) k++;
    std::string s = Bytes(k);
    if (n_) Byte();
    return s;
  }
  std::string Rest() { return Bytes(n_); }
  size_t left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace qbxfuzz

// A promise the code under test makes about any input.
#define QBX_FUZZ_CHECK(cond) \
  do {                       \
    if (!(cond)) ::qbxfuzz::Broken(#cond, __FILE__, __LINE__); \
  } while (0)

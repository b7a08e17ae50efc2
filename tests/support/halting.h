// Test helpers: run code that may halt, in a scratch directory.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "pc/system.h"

namespace qbxtest {

// Runs fn; returns -1 when it returned normally, else the halt's exit code.
inline int ExitCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const pc::HaltSignal& h) {
    return h.code;
  }
  return -1;
}

// Makes a fresh empty directory and changes into it for the life of the object.
class ScratchDir {
 public:
  ScratchDir() {
    old_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/qbxtest.XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

}  // namespace qbxtest

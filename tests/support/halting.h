// Test helpers: run code that may halt, in a scratch directory.
#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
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
    dir_ = Fresh();
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  // A new directory of a name nobody else took, under the system's temporary
  // directory (/tmp, or TMPDIR; on Windows, TEMP).
  static std::filesystem::path Fresh() {
    std::random_device rd;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int tries = 0; tries < 100; tries++) {
      char name[32];
      std::snprintf(name, sizeof name, "qbxtest.%08x", static_cast<unsigned>(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(base / name, ec)) return base / name;
    }
    throw std::runtime_error("cannot make a scratch directory in " + base.string());
  }

  std::filesystem::path old_, dir_;
};

}  // namespace qbxtest

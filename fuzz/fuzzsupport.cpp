#include "fuzzsupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/clock.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/idle.h"
#include "pc/system.h"

namespace qbxfuzz {
namespace {

struct scratchdir {
  std::filesystem::path path;
  void Remove() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(path, ec);
    path.clear();
  }
  ~scratchdir() { Remove(); }
};
scratchdir scratch;

}  // namespace

void EnterScratchDir() {
  if (!scratch.path.empty()) return;
  // In memory where there is a RAM disk: the readers write and read a file
  // for every input.
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/qbxfuzz.XXXXXX" : "/tmp/qbxfuzz.XXXXXX";
  if (!mkdtemp(tmpl.data())) Broken("a scratch directory in /dev/shm or /tmp", __FILE__, __LINE__);
  scratch.path = tmpl;
  std::filesystem::current_path(scratch.path);
}

int ExitCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const pc::HaltSignal& h) {
    return h.code;
  }
  return -1;
}

void WriteFile(const std::string& name, const void* data, size_t size) {
  std::ofstream out(pc::DosHostPath(name), std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void RemoveFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(pc::DosHostPath(name), ec);
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::vector<uint8_t> out;
  std::error_code ec;
  const std::string path = pc::DosHostPath(name);
  const auto n = std::filesystem::file_size(path, ec);
  if (ec) return out;
  std::ifstream in(path, std::ios::binary);
  out.resize(static_cast<size_t>(n));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

void ResetPc() {
  pc::SystemReset();
  pc::crt.logfd = -1;
  pc::CrtReset();
  pc::IdleReset();
  pc::HeapInit(600000);
  pc::ClockSetManual(12, 0, 0);
}

void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
  std::fflush(stderr);
  scratch.Remove();  // abort() runs no destructors
  std::abort();
}

}  // namespace qbxfuzz

// Before libFuzzer reads its arguments: the paths among them are made
// absolute, then the program moves into its scratch directory, so the files
// the readers open never mix with the corpus.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> keep;
  static std::vector<char*> args;
  const char* const pathflags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-seed_inputs="};
  for (int i = 0; i < *argc; i++) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-') {
      a = std::filesystem::absolute(a).string();
    } else {
      for (const char* f : pathflags) {
        const std::string flag = f;
        if (a.rfind(flag, 0) == 0 && a.size() > flag.size() && a[flag.size()] != '/') {
          a = flag + std::filesystem::absolute(a.substr(flag.size())).string();
        }
      }
    }
    keep.push_back(a);
  }
  // Without a prefix libFuzzer writes a finding into the current directory:
  // the one the program was started in, not the scratch directory.
  bool prefixed = false;
  for (const std::string& a : keep) prefixed = prefixed || a.rfind("-artifact_prefix=", 0) == 0;
  if (!prefixed) keep.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
  for (std::string& a : keep) args.push_back(a.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(keep.size());
  *argv = args.data();
  qbxfuzz::EnterScratchDir();
  return 0;
}

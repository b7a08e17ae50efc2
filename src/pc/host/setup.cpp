/*
 * Fills a game directory with the files of the installed data directory, leaving files that are
 * already there alone. RunSetup finds the source with InstalledDataDir, hands it to SetupGameDir
 * and turns the result into a report and an exit status. SetupGameDir compares names without
 * regard to case and passes each file that is not there to CopyNew, which creates it exclusively.
 * Errors travel upward as text, while the names handled so far collect in setupresult.
 */
#include "pc/host/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef QBX_INSTALL_DATADIR
// Fallback for a build that does not define the installation's data directory itself.
#define QBX_INSTALL_DATADIR "/usr/local/share/qbx93"
#endif

namespace fs = std::filesystem;

namespace pc::host {

setuprec gamesetup;

namespace {

// Changes ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool IsDir(const fs::path& p) {
  std::error_code ec;
  // The error_code form makes a missing or unreadable path count as "no directory" instead of
  // throwing.
  return fs::is_directory(p, ec);
}

// Copies one file into a new file at to; never replaces a file that is there.
// Returns 0, EEXIST when to exists, or the errno of what failed.
int CopyNew(const fs::path& from, const fs::path& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (fstat(in, &st) != 0) {
    int e = errno;
    close(in);
    return e;
  }
  // O_EXCL makes the check and the creation one step, so a file that appears after the directory
  // was listed is not overwritten. The source's permission bits are taken over, less the umask.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  int err = 0;
  char buf[65536];
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      err = errno;
      break;
    }
    if (r == 0) break;
    // write may take fewer bytes than asked, so the rest is offered again from off until the block
    // is out.
    for (ssize_t off = 0; off < r;) {
      ssize_t w = write(out, buf + off, static_cast<size_t>(r - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = errno;
        break;
      }
      off += w;
    }
    if (err) break;
  }
  // fsync brings out write errors that the system delayed, while the copy can still be reported as
  // failed and removed.
  if (!err && fsync(out) != 0) err = errno;
  // A failing close counts as a failed copy, but does not hide an earlier error.
  if (close(out) != 0 && !err) err = errno;
  close(in);
  if (err) unlink(to.c_str());  // no half-copied file left behind to be "kept" next time
  return err;
}

}  // namespace

std::string InstalledDataDir(std::vector<std::string>* looked) {
  std::vector<fs::path> places;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Two parent steps drop the program's name and its directory: /opt/x/bin/qbx93 gives
  // /opt/x/share/qbx93.
  if (!ec) places.push_back((self.parent_path().parent_path() / "share" / "qbx93").lexically_normal());
  places.push_back(fs::path(QBX_INSTALL_DATADIR));
  for (const fs::path& p : places) {
    if (looked) looked->push_back(p.string());
    if (IsDir(p)) return p.string();
  }
  return std::string();
}

std::vector<std::string> ProgramDataDirs() {
  std::vector<std::string> dirs;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) dirs.push_back(self.parent_path().string());
  std::string share = InstalledDataDir();
  if (!share.empty()) dirs.push_back(share);
  return dirs;
}

std::string SetupGameDir(const std::string& from, const std::string& dir, setupresult& res) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  if (ec) return "cannot read the installed files in " + from + ": " + ec.message();
  if (files.empty()) return "the installed data directory " + from + " holds no files; reinstall the package";
  // Directory order is arbitrary; sorting makes the copying order and the report repeatable.
  std::sort(files.begin(), files.end());
  if (!IsDir(dir)) {
    fs::create_directories(dir, ec);
    if (ec) return "cannot make the game directory " + dir + ": " + ec.message();
  }
  // What is there already, by its name in capitals: the door finds its files whatever their case.
  std::vector<std::pair<std::string, std::string>> present;  // upper-case name, name on disk
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    present.emplace_back(Upper(n), n);
  }
  if (ec) return "cannot read the game directory " + dir + ": " + ec.message();
  for (const fs::path& f : files) {
    std::string name = f.filename().string();
    auto there = std::find_if(present.begin(), present.end(),
                              [&](const auto& p) { return p.first == Upper(name); });
    if (there != present.end()) {
      // The name as it stands on disk is reported, which may differ in case from the installed
      // one.
      res.kept.push_back(there->second);
      continue;
    }
    int e = CopyNew(f, fs::path(dir) / name);
    // The name was not in the listing but exists now, so it counts as kept and not as an error.
    if (e == EEXIST) {
      res.kept.push_back(name);
      continue;
    }
    if (e != 0) return "cannot copy " + f.string() + " into " + dir + ": " + std::strerror(e);
    res.copied.push_back(name);
  }
  return std::string();
}

int RunSetup(const std::string& dir, std::string& out, std::string& err) {
  std::vector<std::string> looked;
  std::string from = InstalledDataDir(&looked);
  if (from.empty()) {
    err = "cannot find the installed game files (looked in";
    for (size_t i = 0; i < looked.size(); i++) err += (i ? " and " : " ") + looked[i];
    err += "); install the qbx93 package, or run cmake --install for this build\n";
    return 2;
  }
  setupresult res;
  std::string e = SetupGameDir(from, dir, res);
  std::error_code ec;
  fs::path full = fs::absolute(dir, ec);
  // The report is written before the error is looked at, so after a failure halfway the user still
  // sees what was copied.
  out += "Game directory " + (ec ? dir : full.lexically_normal().string()) + ", from " + from + ":\n";
  for (const std::string& n : res.copied) out += "  copied  " + n + "\n";
  for (const std::string& n : res.kept) out += "  kept    " + n + " (already there, left as it is)\n";
  if (!e.empty()) {
    err = e + "\n";
    return 2;
  }
  out += "Edit QBX93.CTL there for your BBS, then start the door in that directory (for a local game: qbx93 /L).\n";
  return 0;
}

}  // namespace pc::host

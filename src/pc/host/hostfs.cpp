#include "pc/host/hostfs.h"

#include "pc/host/line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pc/host/line.h"

namespace pc::host {

int DosErrorOf(int e, int fallback) {
  switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    default: return fallback;
  }
}

namespace {

// Finds an entry of dir whose name equals name ignoring case; exact match first.
std::string MatchInDir(const std::string& dir, const std::string& name) {
  std::string probe = (dir.empty() ? std::string(".") : dir);
  struct stat st{};
  std::string exact = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  if (lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = opendir(probe.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string ResolvePath(const std::string& dosname) {
  std::string p = dosname;
  for (char& c : p)
    if (c == '\\') c = '/';
  // A drive letter has no meaning here: "C:/X" is taken as "/X", "C:X" as "X".
  if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')) p = p.substr(2);
  std::string out;
  bool absolute = !p.empty() && p[0] == '/';
  if (absolute) out = "/";
  size_t i = absolute ? 1 : 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (!comp.empty()) {
      std::string dir = out;
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      std::string m = (comp == "." || comp == "..") ? comp : MatchInDir(dir, comp);
      if (!out.empty() && out.back() != '/') out += '/';
      out += m;
    }
    if (j == p.size()) break;
    i = j + 1;
  }
  if (out.empty()) out = ".";
  if (!p.empty() && p.back() == '/' && out.back() != '/') out += '/';
  return out;
}

int FileAttr(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) return 0;
  return errno == ENOTDIR ? 3 : (errno == ENOENT ? 2 : DosErrorOf(errno, 2));
}

int ReadExact(const std::string& path, uint8_t* buf, size_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosErrorOf(errno, 2);
  size_t got = 0;
  while (got < size) {
    ssize_t r = read(fd, buf + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  return got == size ? 0 : 100;
}

namespace {

std::string DirOf(const std::string& path) {
  size_t k = path.rfind('/');
  if (k == std::string::npos) return ".";
  return k == 0 ? "/" : path.substr(0, k);
}

std::string BaseOf(const std::string& path) {
  size_t k = path.rfind('/');
  return k == std::string::npos ? path : path.substr(k + 1);
}

// A name no other save uses: the process, a count and the clock.
std::string UniqueToken() {
  static unsigned count = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  char buf[64];
  snprintf(buf, sizeof buf, "%ld-%u-%lx", static_cast<long>(getpid()), ++count,
           static_cast<unsigned long>(ts.tv_nsec ^ (ts.tv_sec << 20)));
  return buf;
}

std::string TempName(const std::string& real, const std::string& token) { return real + "." + token + ".tmp~"; }

// The mode and group a new version of the file at real gets: the old file's,
// or for a new file what the umask leaves of 0666 and the directory's group.
void NewFileMode(const std::string& real, mode_t& mode, gid_t& gid, bool& keepgid) {
  struct stat st{};
  keepgid = false;
  if (stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    gid = st.st_gid;
    keepgid = true;
    return;
  }
  mode_t mask = umask(0);
  umask(mask);
  mode = 0666 & ~mask;
  gid = 0;
}

// Writes buf to a new temporary file beside real with real's mode and group,
// flushed to the disk.  0 or the DOS error.
int WriteTemp(const std::string& real, const std::string& tmp, const uint8_t* buf, size_t size) {
  mode_t mode = 0;
  gid_t gid = 0;
  bool keepgid = false;
  NewFileMode(real, mode, gid, keepgid);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return DosErrorOf(errno, 5);
  // The group first: changing it may clear set-id bits that fchmod then sets.
  if (keepgid && fchown(fd, static_cast<uid_t>(-1), gid) != 0) {
    // Not a member of the old file's group: the file takes ours.
  }
  if (fchmod(fd, mode) != 0) {
    // A file system without modes keeps its own.
  }
  size_t put = 0;
  while (put < size) {
    ssize_t r = write(fd, buf + put, size - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return 101;
    }
    put += static_cast<size_t>(r);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    unlink(tmp.c_str());
    return 101;
  }
  return 0;
}

void SyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Whether token is one that UniqueToken makes (digits, a-f, "-"): a journal
// is a file of the game directory and may say anything.
bool TokenValid(const std::string& token) {
  if (token.empty() || token.size() > 48) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

constexpr const char* JOURNAL_MAGIC = "QBXREPLACE ";

}  // namespace

std::string RealPath(const std::string& path) {
  std::string p = path.empty() ? std::string(".") : path;
  // Follow the file's own links (dangling ones included) up to a limit.
  for (int hops = 0; hops < 40; hops++) {
    char target[4096];
    ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) break;
    target[n] = 0;
    std::string t(target);
    p = (!t.empty() && t[0] == '/') ? t : DirOf(p) + "/" + t;
  }
  char dir[PATH_MAX];
  if (realpath(DirOf(p).c_str(), dir) == nullptr) return p;
  std::string d(dir);
  return (d == "/" ? d : d + "/") + BaseOf(p);
}

std::string RealDir(const std::string& path) { return DirOf(RealPath(path)); }

int WriteAtomic(const std::string& path, const uint8_t* buf, size_t size) {
  const std::string real = RealPath(path);
  const std::string tmp = TempName(real, UniqueToken());
  int err = WriteTemp(real, tmp, buf, size);
  if (err != 0) return err;
  if (rename(tmp.c_str(), real.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return DosErrorOf(e, 101);
  }
  return 0;
}

int ReplaceTogether(const std::vector<replacement>& files, const std::string& journal, void (*between)()) {
  const std::string token = UniqueToken();
  std::vector<std::string> reals, temps;
  for (const replacement& f : files) {
    reals.push_back(RealPath(f.path));
    temps.push_back(TempName(reals.back(), token));
    int err = WriteTemp(reals.back(), temps.back(), f.buf, f.size);
    if (err != 0) {
      for (const std::string& t : temps) unlink(t.c_str());
      return err;
    }
  }
  // The journal is the point of no return: once it is in place the set is
  // finished, by this process or by the next one that finds it.
  const std::string line = std::string(JOURNAL_MAGIC) + token + "\n";
  int err = WriteAtomic(journal, reinterpret_cast<const uint8_t*>(line.data()), line.size());
  if (err != 0) {
    for (const std::string& t : temps) unlink(t.c_str());
    return err;
  }
  SyncDir(RealDir(journal));
  for (size_t i = 0; i < files.size(); i++) {
    if (i > 0 && between) between();
    if (rename(temps[i].c_str(), reals[i].c_str()) != 0) return DosErrorOf(errno, 101);
  }
  std::vector<std::string> dirs;
  for (const std::string& r : reals)
    if (std::find(dirs.begin(), dirs.end(), DirOf(r)) == dirs.end()) dirs.push_back(DirOf(r));
  for (const std::string& dir : dirs) SyncDir(dir);
  unlink(RealPath(journal).c_str());
  return 0;
}

int FinishReplace(const std::vector<replacement>& files, const std::string& journal) {
  const std::string jreal = RealPath(journal);
  std::string text;
  int rd = ReadWhole(jreal, text, 256);
  std::string token;
  if (rd == 0 && text.rfind(JOURNAL_MAGIC, 0) == 0) {
    token = text.substr(std::strlen(JOURNAL_MAGIC));
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  }
  if (rd == 0 && TokenValid(token)) {
    for (const replacement& f : files) {
      const std::string real = RealPath(f.path);
      const std::string tmp = TempName(real, token);
      struct stat st{};
      if (stat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // already in place
      if (static_cast<size_t>(st.st_size) != f.size) {
        unlink(tmp.c_str());
        continue;
      }
      if (rename(tmp.c_str(), real.c_str()) != 0) return DosErrorOf(errno, 101);
      SyncDir(DirOf(real));
    }
  }
  if (rd == 0 && unlink(jreal.c_str()) != 0 && errno != ENOENT) return DosErrorOf(errno, 5);
  // Temporary files of a set that never reached its journal (the journal's
  // own among them) are left-overs of a save that stopped half way; the files
  // themselves are still the old ones.
  std::vector<std::string> reals{jreal};
  for (const replacement& f : files) reals.push_back(RealPath(f.path));
  for (const std::string& real : reals) {
    const std::string dir = DirOf(real), prefix = BaseOf(real) + ".";
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> stale;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() <= prefix.size() + 5 || n.compare(0, prefix.size(), prefix) != 0) continue;
      if (n.compare(n.size() - 5, 5, ".tmp~") != 0) continue;
      if (TokenValid(n.substr(prefix.size(), n.size() - prefix.size() - 5))) stale.push_back(dir + "/" + n);
    }
    closedir(d);
    for (const std::string& s : stale) unlink(s.c_str());
  }
  return 0;
}

int ReadWhole(const std::string& path, std::string& out, size_t maxbytes) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosErrorOf(errno, 2);
  char chunk[4096];
  while (out.size() < maxbytes) {
    ssize_t r = read(fd, chunk, std::min(sizeof chunk, maxbytes - out.size()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      close(fd);
      return 100;
    }
    if (r == 0) break;
    out.append(chunk, static_cast<size_t>(r));
  }
  close(fd);
  return 0;
}

std::vector<std::string> ExecArgs(const std::string& program, const std::string& tail) {
  std::string t = tail;
  size_t k = 0;
  while (k < t.size() && t[k] == ' ') k++;
  t = t.substr(k);
  std::vector<std::string> args{program};
  if (t.size() >= 2 && t[0] == '/' && (t[1] == 'C' || t[1] == 'c')) {
    std::string rest = t.substr(2);
    size_t s = 0;
    while (s < rest.size() && rest[s] == ' ') s++;
    args.push_back("-c");
    args.push_back(rest.substr(s));
  } else if (!t.empty()) {
    args.push_back(t);
  }
  return args;
}

int CreateNew(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  return -(errno == EEXIST ? 80 : DosErrorOf(errno, 5));
}

int WriteAll(int fd, const uint8_t* buf, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t r = write(fd, buf + put, size - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 101;
    put += static_cast<size_t>(r);
  }
  return 0;
}

void CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

int RegularFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 2 : errno == ENOTDIR ? 3 : 5;
  return S_ISREG(st.st_mode) ? 0 : 5;
}

std::string FullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return path;
  std::string cwd(buf);
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

childsignals::childsignals() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &int_);
  sigaction(SIGQUIT, &ign, &quit_);
}

childsignals::~childsignals() {
  sigaction(SIGINT, &int_, nullptr);
  sigaction(SIGQUIT, &quit_, nullptr);
}

void childsignals::InChild() const {
  sigaction(SIGINT, &int_, nullptr);
  sigaction(SIGQUIT, &quit_, nullptr);
  LineSignalsInChild();
}

int RunProgram(const std::string& program, const std::string& tail, int stdiofd) {
  std::vector<std::string> args = ExecArgs(program, tail);
  childsignals keys;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    keys.InChild();
    if (stdiofd != STDIO_INHERIT) {
      int fd = stdiofd >= 0 ? stdiofd : open("/dev/null", O_RDWR);
      if (fd < 0) _exit(127);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pc::host

#include "pc/host/hostfs.h"
#include "pc/host/childexec.h"
#include "pc/host/childsignals.h"

#include "pc/crt.h"
#include "pc/host/line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

hostfsrec hostfs;

namespace {
constexpr int DOSERR_REFUSED = 5;  // access denied, as the kernel's own link rule answers
}  // namespace

bool LinkTrusted(unsigned linkowner, unsigned dirowner, unsigned self) {
  return linkowner == self || linkowner == 0 || linkowner == dirowner;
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

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

int Refuse(const std::string& why) {
  hostfs.refused = why;
  hostfs.refusedkind.clear();
  return DOSERR_REFUSED;
}

int RefuseKind(const std::string& path, mode_t mode) {
  if (S_ISLNK(mode))
    return Refuse(path + " is a symbolic link, and this file is never used through one: remove the link");
  const int rc = Refuse(path + " is " + KindOf(mode) + ", not a regular file: remove it (the program makes the file again)");
  hostfs.refusedkind = KindOf(mode);
  return rc;
}

// What lies at path (not followed) may be opened or replaced: nothing, or a
// regular file.
int CheckTarget(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return 0;
  return RefuseKind(path, st.st_mode);
}

}  // namespace

int FollowLinks(const std::string& path, linkrule rule, std::string& real) {
  std::string p = path.empty() ? std::string(".") : path;
  if (rule != linkrule::owned) {
    real = p;
    return 0;
  }
  // The file's own links, each by the rule (dangling ones included), up to a limit.
  int hops = 0;
  for (;; hops++) {
    struct stat ls{};
    if (lstat(p.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) break;
    if (hops == 40) {
      real = p;
      return Refuse(path + " leads through too many symbolic links: make it a link to the file itself");
    }
    struct stat ds{};
    const bool dirknown = stat(DirOf(p).c_str(), &ds) == 0;
    const unsigned self = static_cast<unsigned>(geteuid());
    if (!dirknown || !LinkTrusted(ls.st_uid, ds.st_uid, self)) {
      real = p;
      return Refuse(p + " is a symbolic link of user " + std::to_string(ls.st_uid) + " in a directory of user " +
                    (dirknown ? std::to_string(ds.st_uid) : std::string("?")) + "; a link is followed only when it "
                    "belongs to this program's user (" + std::to_string(self) + "), root or the directory's owner: "
                    "remove it, or let the directory's owner make the link");
    }
    char target[4096];
    ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) break;
    target[n] = 0;
    std::string t(target);
    p = (!t.empty() && t[0] == '/') ? t : DirOf(p) + "/" + t;
  }
  char dir[PATH_MAX];
  if (realpath(DirOf(p).c_str(), dir) == nullptr) {
    real = p;
    return 0;
  }
  std::string d(dir);
  real = (d == "/" ? d : d + "/") + BaseOf(p);
  return 0;
}

int OpenRegular(const std::string& path, int flags, linkrule rule, int& err) {
  err = 0;
  std::string real = path;
  if (rule == linkrule::owned && (err = FollowLinks(path, rule, real)) != 0) return -1;
  // Looked at before the open, so that opening a device or a FIFO has no
  // effect at all; the open itself never follows a link that was put in
  // meanwhile, never waits, and is checked once more on its descriptor.
  const int nofollow = rule == linkrule::given ? 0 : O_NOFOLLOW;
  if (rule != linkrule::given && (err = CheckTarget(real)) != 0) return -1;
  int fd = open(real.c_str(), flags | nofollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    struct stat st{};
    if ((e == ELOOP || e == ENXIO || e == EISDIR) && lstat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      err = RefuseKind(real, st.st_mode);
    else
      err = DosErrorOf(e, 2);
    return -1;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = RefuseKind(real, st.st_mode);
    close(fd);
    return -1;
  }
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int ReadExact(const std::string& path, uint8_t* buf, size_t size, linkrule rule) {
  int err = 0;
  int fd = OpenRegular(path, O_RDONLY, rule, err);
  if (fd < 0) return err;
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
  if (lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Read and write bits only: a game file is never a program, whatever
    // mode the file it replaces had.
    mode = st.st_mode & 0666;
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
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

// The temporary files of earlier replacements of real whose writer no longer
// runs (a process killed while writing): UniqueToken's names begin with the
// writer's process number.  A writer still running, or one of another name,
// is left alone.  (A file written without the lock may have a writer at work
// on this very host; one that is gone leaves its file to nobody.)
void RemoveDeadTemps(const std::string& real) {
  const std::string dir = DirOf(real), prefix = BaseOf(real) + ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> dead;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() <= prefix.size() + 5 || n.compare(0, prefix.size(), prefix) != 0) continue;
    if (n.compare(n.size() - 5, 5, ".tmp~") != 0) continue;
    const std::string token = n.substr(prefix.size(), n.size() - prefix.size() - 5);
    if (!TokenValid(token)) continue;
    long pid = 0;
    size_t k = 0;
    for (; k < token.size() && token[k] >= '0' && token[k] <= '9' && pid < 100000000; k++)
      pid = pid * 10 + (token[k] - '0');
    if (k == 0 || k >= token.size() || token[k] != '-' || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) dead.push_back(dir + "/" + n);
  }
  closedir(d);
  for (const std::string& f : dead) unlink(f.c_str());
}

}  // namespace

std::string RealPath(const std::string& path) {
  const hostfsrec keep = hostfs;
  std::string real;
  FollowLinks(path, linkrule::owned, real);
  hostfs = keep;  // only the file's own open says why it is refused
  return real;
}

std::string RealDir(const std::string& path) { return DirOf(RealPath(path)); }

namespace {

// The file that a replacement of path by the rule puts in place: where the
// rule leads, and only where nothing or a regular file lies.
int ReplaceTarget(const std::string& path, linkrule rule, std::string& real) {
  int err = FollowLinks(path, rule, real);
  if (err == 0 && rule != linkrule::given) err = CheckTarget(real);
  return err;
}

}  // namespace

int WriteAtomic(const std::string& path, const uint8_t* buf, size_t size, linkrule rule) {
  std::string real;
  int err = ReplaceTarget(path, rule, real);
  if (err != 0) return err;
  const std::string tmp = TempName(real, UniqueToken());
  err = WriteTemp(real, tmp, buf, size);
  if (err != 0) return err;
  if (rename(tmp.c_str(), real.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return DosErrorOf(e, 101);
  }
  RemoveDeadTemps(real);
  return 0;
}

int ReplaceTogether(const std::vector<replacement>& files, const std::string& journal, void (*between)()) {
  const std::string token = UniqueToken();
  std::vector<std::string> reals, temps;
  for (const replacement& f : files) {
    std::string real;
    int err = ReplaceTarget(f.path, linkrule::owned, real);
    if (err == 0) {
      reals.push_back(real);
      temps.push_back(TempName(real, token));
      err = WriteTemp(real, temps.back(), f.buf, f.size);
    }
    if (err != 0) {
      for (const std::string& t : temps) unlink(t.c_str());
      return err;
    }
  }
  // The journal is the point of no return: once it is in place the set is
  // finished, by this process or by the next one that finds it.
  const std::string line = std::string(JOURNAL_MAGIC) + token + "\n";
  int err = WriteAtomic(journal, reinterpret_cast<const uint8_t*>(line.data()), line.size(), linkrule::never);
  if (err != 0) {
    for (const std::string& t : temps) unlink(t.c_str());
    return err;
  }
  SyncDir(DirOf(journal));
  for (size_t i = 0; i < files.size(); i++) {
    if (i > 0 && between) between();
    if (rename(temps[i].c_str(), reals[i].c_str()) != 0) return DosErrorOf(errno, 101);
  }
  std::vector<std::string> dirs;
  for (const std::string& r : reals)
    if (std::find(dirs.begin(), dirs.end(), DirOf(r)) == dirs.end()) dirs.push_back(DirOf(r));
  for (const std::string& dir : dirs) SyncDir(dir);
  unlink(journal.c_str());
  return 0;
}

int FinishReplace(const std::vector<replacement>& files, const std::string& journal) {
  // The journal is ours alone: never read or removed through a link.
  const std::string& jreal = journal;
  std::string text;
  int rd = ReadWhole(jreal, text, 256, linkrule::never);
  if (rd != 0 && rd != 2) return rd;
  std::vector<std::string> reals{jreal};
  for (const replacement& f : files) {
    std::string real;
    int err = FollowLinks(f.path, linkrule::owned, real);
    if (err != 0) return err;
    reals.push_back(real);
  }
  std::string token;
  if (rd == 0 && text.rfind(JOURNAL_MAGIC, 0) == 0) {
    token = text.substr(std::strlen(JOURNAL_MAGIC));
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  }
  if (rd == 0 && TokenValid(token)) {
    for (size_t i = 0; i < files.size(); i++) {
      const replacement& f = files[i];
      const std::string& real = reals[i + 1];
      const std::string tmp = TempName(real, token);
      struct stat st{};
      if (lstat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // already in place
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

int ReadWhole(const std::string& path, std::string& out, size_t maxbytes, linkrule rule) {
  out.clear();
  int fd = -1;
  if (rule == linkrule::given) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DosErrorOf(errno, 2);
  } else {
    int err = 0;
    fd = OpenRegular(path, O_RDONLY, rule, err);
    if (fd < 0) return err;
  }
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

int OpenLog(const std::string& path) {
  if (path.empty()) return fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
  const childexec run(ExecArgs(program, tail));
  childsignals keys;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    keys.InChild();
    if (stdiofd != STDIO_INHERIT) {
      int fd = stdiofd >= 0 ? stdiofd : open("/dev/null", O_RDWR);
      if (fd < 0) _exit(EXEC_FAILED);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
    }
    run.Exec();
    _exit(EXEC_FAILED);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t FreeBytes(const std::string& path) {
  struct statvfs v {};
  if (statvfs(path.c_str(), &v) != 0) return -1;
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

}  // namespace pc::host

long pc::HostLogWrite(int fd, const char* data, size_t n) { return ::write(fd, data, n); }

#include "pc/host/hostfs.h"

#include "pc/host/line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pc/host/line.h"

namespace pc::host {
namespace {

int DosErrFromErrno(int e, int fallback) {
  switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    default: return fallback;
  }
}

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
  return errno == ENOTDIR ? 3 : (errno == ENOENT ? 2 : DosErrFromErrno(errno, 2));
}

int ReadExact(const std::string& path, uint8_t* buf, size_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosErrFromErrno(errno, 2);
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

int WriteAtomic(const std::string& path, const uint8_t* buf, size_t size) {
  std::string tmp = path + ".tmp~";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return DosErrFromErrno(errno, 5);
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
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return DosErrFromErrno(e, 101);
  }
  return 0;
}

int ReadWhole(const std::string& path, std::string& out, size_t maxbytes) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosErrFromErrno(errno, 2);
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

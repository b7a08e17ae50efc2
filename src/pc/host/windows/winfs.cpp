// Files on Windows (pc/host/hostfs.h), through Win32 with descriptors of the
// C runtime.  Names are case-insensitive on Windows' own file systems, so a
// DOS name is the path as it stands.  The "never through a link" rule for the
// program's own files: a symbolic link, junction or other reparse point at
// the name is refused, never followed (linkrule::given, a path the user
// typed, is taken as Windows takes it).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/crt.h"
#include "pc/host/hostfs.h"
#include "pc/host/windows/wintext.h"

namespace pc::host {

// The field refused keeps the words of the last refusal. Refuse sets it beside the bare DOS error
// 5, and a later success does not clear it here.
hostfsrec hostfs;

namespace {

constexpr int DOSERR_REFUSED = 5;

std::string DirOf(const std::string& path) {
  size_t k = path.find_last_of("/\\");
  if (k == std::string::npos) return ".";
  return k == 0 ? path.substr(0, 1) : path.substr(0, k);
}

int Refuse(const std::string& why) {
  hostfs.refused = why;
  return DOSERR_REFUSED;
}

// 0 when nothing or a regular file lies at path (not followed), else the
// refusal.
int CheckTarget(const std::string& path) {
  DWORD a = GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT)
    return Refuse(path + " is a link, and this file is never used through one: remove the link");
  if (a & FILE_ATTRIBUTE_DIRECTORY)
    return Refuse(path + " is a folder, not a regular file: remove it (the program makes the file again)");
  return 0;
}

// A handle turned into a C runtime descriptor (the handle then belongs to it).
int Descriptor(HANDLE h, bool write) {
  // Binary mode keeps the C runtime from translating line ends, so byte counts match the file.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (write ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  // A failed conversion leaves the handle with us, so it is closed here and callers have nothing
  // to release.
  if (fd < 0) CloseHandle(h);
  return fd;
}

// Sharing for delete lets another process rename over or delete the file while it is open here,
// which Rename relies on. With nofollow a reparse point is itself opened, so the caller can
// recognise it by its attributes.
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, bool nofollow, DWORD& error) {
  HANDLE h = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | (nofollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return h;
}

// Process id, a count within the process and the clock's low half in hex, such as 1234-1-a1b2c3d4.
// It must keep to the characters and length TokenValid accepts, or FinishReplace would ignore the
// journal that carries it.
std::string UniqueToken() {
  static unsigned count = 0;
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  char buf[64];
  snprintf(buf, sizeof buf, "%lu-%u-%lx", static_cast<unsigned long>(GetCurrentProcessId()), ++count,
           static_cast<unsigned long>(ft.dwLowDateTime));
  return buf;
}

std::string TempName(const std::string& real, const std::string& token) {
  return real + "." + token + ".tmp~";
}

// Leaves a complete file at tmp or, after a failed write, none. CREATE_NEW makes a name already in
// use an error, so a file lying there is not overwritten.
int WriteTemp(const std::string& tmp, const uint8_t* buf, size_t size) {
  DWORD e = 0;
  HANDLE h = OpenHandle(tmp, GENERIC_WRITE, CREATE_NEW, true, e);
  if (h == INVALID_HANDLE_VALUE) return DosErrorOfWin32(e, 5);
  size_t put = 0;
  bool ok = true;
  while (ok && put < size) {
    DWORD n = 0;
    // At most 1 MiB goes out per call, which keeps the count within a DWORD. A success that wrote
    // nothing counts as a failure, since the loop would otherwise not end.
    ok = WriteFile(h, buf + put, static_cast<DWORD>(std::min<size_t>(size - put, 1 << 20)), &n, nullptr) &&
         n > 0;
    put += n;
  }
  // The data must be on the disk before the caller renames the file into place; otherwise a power
  // loss could leave the final name with incomplete contents.
  ok = ok && FlushFileBuffers(h);
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(Wide(tmp).c_str());
    return 101;
  }
  return 0;
}

int Rename(const std::string& from, const std::string& to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return DosErrorOfWin32(GetLastError(), 101);
}

// The journal is this prefix, a token and a newline. FinishReplace needs the same prefix to find
// the token.
constexpr const char* JOURNAL_MAGIC = "QBXREPLACE ";

// The token read from a journal becomes part of file names that are renamed and deleted, so
// separators, dots and anything else UniqueToken does not produce are refused.
bool TokenValid(const std::string& token) {
  if (token.empty() || token.size() > 48) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

}  // namespace

int DosErrorOf(int e, int fallback) {
  switch (e) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return 5;
    default:
      return fallback;
  }
}

std::string ResolvePath(const std::string& dosname) {
  // Windows matches names whatever their case; the name returned takes each
  // existing component's case from the disk, as on Linux.  The separators
  // stay as given (Windows takes "\\" and "/" alike).
  std::string out;
  size_t i = 0;
  // The bound includes the size itself so that a name ending in a separator still gets its last,
  // empty component. Empty components are copied as they are, which keeps doubled separators.
  while (i <= dosname.size()) {
    size_t j = dosname.find_first_of("/\\", i);
    if (j == std::string::npos) j = dosname.size();
    std::string comp = dosname.substr(i, j - i);
    // A drive such as C: and the dot names have no disk spelling to fetch, and * or ? would make
    // FindFirstFileW search by pattern and return some other name.
    const bool plain = !comp.empty() && comp != "." && comp != ".." && comp.back() != ':' &&
                       comp.find_first_of("*?") == std::string::npos;
    if (plain) {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW(Wide(out + comp).c_str(), &fd);
      if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        std::string disk = Narrow(fd.cFileName);
        // The search also matches short names: PROGRA~1 can find Program Files. Only a name that
        // differs in nothing but case is taken over, so that one stays as given.
        if (disk.size() == comp.size() && _stricmp(disk.c_str(), comp.c_str()) == 0) comp = disk;
      }
    }
    out += comp;
    if (j == dosname.size()) break;
    out += dosname[j];
    i = j + 1;
  }
  return out.empty() ? std::string(".") : out;
}

// Gives 0 for anything that exists, folders included, 3 for a missing path and 2 for every other
// failure.
int FileAttr(const std::string& path) {
  if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
  int e = DosErrorOfWin32(GetLastError(), 2);
  return e == 3 ? 3 : 2;
}

// Resolves nothing here: real is the path itself, or "." for an empty one. It is set even when a
// link is refused, which RealPath depends on.
int FollowLinks(const std::string& path, linkrule rule, std::string& real) {
  real = path.empty() ? std::string(".") : path;
  if (rule == linkrule::given) return 0;
  DWORD a = GetFileAttributesW(Wide(real).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return Refuse(real + " is a link, and this file is never used through one: remove the link");
  return 0;
}

// Returns a descriptor the caller must close, or -1 with a DOS error in err. Existing contents are
// kept, as neither disposition used here truncates.
int OpenRegular(const std::string& path, int flags, linkrule rule, int& err) {
  err = 0;
  std::string real = path;
  if ((err = FollowLinks(path, rule, real)) != 0) return -1;
  if (rule != linkrule::given && (err = CheckTarget(real)) != 0) return -1;
  const bool write = (flags & (_O_RDWR | _O_WRONLY)) != 0;
  DWORD e = 0;
  HANDLE h = OpenHandle(real, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                        (flags & _O_CREAT) ? OPEN_ALWAYS : OPEN_EXISTING, rule != linkrule::given, e);
  if (h == INVALID_HANDLE_VALUE) {
    err = DosErrorOfWin32(e, 2);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The opened handle is checked as well, because the name may have come to mean something else
  // since CheckTarget. For linkrule::given this is the only check of the file's kind.
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    err = Refuse(real + " is not a regular file: remove it (the program makes the file again)");
    return -1;
  }
  int fd = Descriptor(h, write);
  if (fd < 0) err = 4;
  return fd;
}

// A file shorter than size gives 100, with the bytes that were read left in buf. Bytes beyond size
// are not looked at, so a longer file succeeds.
int ReadExact(const std::string& path, uint8_t* buf, size_t size, linkrule rule) {
  int err = 0;
  int fd = OpenRegular(path, _O_RDONLY, rule, err);
  if (fd < 0) return err;
  size_t got = 0;
  while (got < size) {
    int r = _read(fd, buf + got, static_cast<unsigned>(std::min<size_t>(size - got, 1 << 20)));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  _close(fd);
  return got == size ? 0 : 100;
}

std::string RealPath(const std::string& path) {
  // Asking for a path is no refusal to report, so the message FollowLinks may set is put back.
  const std::string keep = hostfs.refused;
  std::string real;
  FollowLinks(path, linkrule::owned, real);
  hostfs.refused = keep;
  return real;
}

std::string RealDir(const std::string& path) { return DirOf(RealPath(path)); }

// Writes a temporary file beside the target and renames it over, so the name holds either the old
// contents or the complete new ones. The same folder keeps the rename on one volume.
int WriteAtomic(const std::string& path, const uint8_t* buf, size_t size, linkrule rule) {
  std::string real;
  int err = FollowLinks(path, rule, real);
  if (err == 0 && rule != linkrule::given) err = CheckTarget(real);
  if (err != 0) return err;
  const std::string tmp = TempName(real, UniqueToken());
  if ((err = WriteTemp(tmp, buf, size)) != 0) return err;
  if ((err = Rename(tmp, real)) != 0) DeleteFileW(Wide(tmp).c_str());
  return err;
}

// Works in three stages: every new file is written under a temporary name, the journal is written,
// then the files are renamed one by one. An error before the journal exists leaves all the old
// files; after that, FinishReplace can carry the set to its end.
int ReplaceTogether(const std::vector<replacement>& files, const std::string& journal, void (*between)()) {
  const std::string token = UniqueToken();
  std::vector<std::string> reals, temps;
  auto drop = [&temps] {
    for (const std::string& t : temps) DeleteFileW(Wide(t).c_str());
  };
  for (const replacement& f : files) {
    std::string real;
    int err = FollowLinks(f.path, linkrule::owned, real);
    if (err == 0) err = CheckTarget(real);
    if (err == 0) {
      reals.push_back(real);
      temps.push_back(TempName(real, token));
      err = WriteTemp(temps.back(), f.buf, f.size);
      // WriteTemp has removed its own partial file, or found a file already at that name; dropping
      // the entry keeps drop from deleting one that is not ours.
      if (err != 0) temps.pop_back();
    }
    if (err != 0) {
      drop();
      return err;
    }
  }
  const std::string line = std::string(JOURNAL_MAGIC) + token + "\n";
  if (int err =
          WriteAtomic(journal, reinterpret_cast<const uint8_t*>(line.data()), line.size(), linkrule::never)) {
    drop();
    return err;
  }
  for (size_t i = 0; i < files.size(); i++) {
    if (i > 0 && between) between();
    // The journal and the remaining temporary files stay on purpose: FinishReplace needs them to
    // complete the set. Calling drop here would leave a mixture of old and new files.
    if (int err = Rename(temps[i], reals[i])) return err;
  }
  // The journal goes last, once no file is left to rename.
  DeleteFileW(Wide(journal).c_str());
  return 0;
}

// Completes a set that ReplaceTogether left half way. The caller passes the same paths and sizes;
// the contents come from the temporary files, not from buf. Running it again after an error is
// possible, since files already renamed are skipped.
int FinishReplace(const std::vector<replacement>& files, const std::string& journal) {
  std::string text;
  int rd = ReadWhole(journal, text, 256, linkrule::never);
  // Error 2 means there is no journal and so nothing to do; any other error is returned, as a set
  // may still be waiting.
  if (rd != 0 && rd != 2) return rd;
  if (rd != 0) return 0;  // no set left half way
  std::string token;
  if (text.rfind(JOURNAL_MAGIC, 0) == 0) {
    token = text.substr(std::strlen(JOURNAL_MAGIC));
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  }
  if (TokenValid(token)) {
    for (const replacement& f : files) {
      std::string real;
      if (int err = FollowLinks(f.path, linkrule::owned, real)) return err;
      const std::string tmp = TempName(real, token);
      WIN32_FILE_ATTRIBUTE_DATA a{};
      if (!GetFileAttributesExW(Wide(tmp).c_str(), GetFileExInfoStandard, &a)) continue;  // already in place
      const uint64_t size = (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
      // A temporary file of another size than expected is deleted, and the file at the real name
      // stays.
      if (size != f.size) {
        DeleteFileW(Wide(tmp).c_str());
        continue;
      }
      // Returning before the journal is deleted lets a later call try the rest again.
      if (int err = Rename(tmp, real)) return err;
    }
  }
  if (!DeleteFileW(Wide(journal).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return 5;
  return 0;
}

// Reads at most maxbytes and returns 0 even if the file goes on. With a limit of 5000 the reads
// ask for 4096 and then up to 904 bytes. After a read error, 100, out may hold a first part.
int ReadWhole(const std::string& path, std::string& out, size_t maxbytes, linkrule rule) {
  out.clear();
  int err = 0;
  int fd = OpenRegular(path, _O_RDONLY, rule, err);
  if (fd < 0) return err;
  char chunk[4096];
  while (out.size() < maxbytes) {
    int r = _read(fd, chunk, static_cast<unsigned>(std::min(sizeof chunk, maxbytes - out.size())));
    if (r < 0) {
      _close(fd);
      return 100;
    }
    if (r == 0) break;
    out.append(chunk, static_cast<size_t>(r));
  }
  _close(fd);
  return 0;
}

std::string FullPath(const std::string& path) {
  std::wstring w = Wide(path);
  // The first call counts the closing null and the second does not, so for C:\a they give 5 and 4,
  // and the resize drops the extra character.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
  out.resize(n);
  return Narrow(out);
}

// Returns a descriptor, or a DOS error made negative to tell the two apart; -80 means the name
// already exists.
int CreateNew(const std::string& path) {
  DWORD e = 0;
  HANDLE h = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, true, e);
  if (h == INVALID_HANDLE_VALUE)
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? -80 : -DosErrorOfWin32(e, 5);
  int fd = Descriptor(h, true);
  return fd < 0 ? -4 : fd;
}

int WriteAll(int fd, const uint8_t* buf, size_t size) {
  size_t put = 0;
  while (put < size) {
    int r = _write(fd, buf + put, static_cast<unsigned>(std::min<size_t>(size - put, 1 << 20)));
    if (r <= 0) return 101;
    put += static_cast<size_t>(r);
  }
  return 0;
}

void CloseFile(int fd) {
  if (fd >= 0) _close(fd);
}

int OpenLog(const std::string& path) {
  // A duplicate of standard error lets the caller close the log without closing stderr itself.
  if (path.empty()) return _dup(2);
  DWORD e = 0;
  // Append access without general write access makes Windows put each write at the file's current
  // end, so several writers do not overwrite one another.
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  (void)e;
  if (h == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

// Gives 0 only for an ordinary file; a folder, link or device gives 5, and a failed query gives 2
// or 3.
int RegularFile(const std::string& path) {
  DWORD a = GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    int e = DosErrorOfWin32(GetLastError(), 2);
    return e == 3 ? 3 : 2;
  }
  return (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ? 5 : 0;
}

int64_t FreeBytes(const std::string& path) {
  ULARGE_INTEGER avail{};
  std::string dir = path.empty() ? std::string(".") : path;
  // The figure is what the calling user may still use, which a quota can make smaller than the
  // disk's free space. Failure gives -1, distinct from a full disk's 0.
  if (!GetDiskFreeSpaceExW(Wide(dir).c_str(), &avail, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(avail.QuadPart);
}

}  // namespace pc::host

// Makes a single write of at most 1 MiB, so the result can be less than n; it is -1 on an error.
long pc::HostLogWrite(int fd, const char* data, size_t n) {
  return _write(fd, data, static_cast<unsigned>(std::min<size_t>(n, 1 << 20)));
}

// Host file system and process services behind the DOS layer (hostfs.cpp on
// Linux, windows/winfs.cpp on Windows).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace pc::host {
// The DOS error for an errno value: 2 file not found, 3 path not found, 4 too
// many open files, 5 access denied; fallback for any other.
int DosErrorOf(int e, int fallback);
// DOS name to host path, matching existing components case-insensitively.
std::string ResolvePath(const std::string& dosname);
// 0 when present, 2 when missing (a missing directory on the way included),
// 3 when a component on the way is not a directory.
int FileAttr(const std::string& path);

// ---- Files in directories that other users may write (see pc::doslink). ----
using linkrule = pc::doslink;
// Whether a link of user linkowner, in a directory of user dirowner, may be
// followed by a program running as user self.
bool LinkTrusted(unsigned linkowner, unsigned dirowner, unsigned self);
struct hostfsrec {
  std::string refused;  // why the last refused file was refused (pc::DosRefusal)
  // What it was when it was refused for being no regular file ("a FIFO",
  // "a directory", ...; empty otherwise).
  std::string refusedkind;
};
extern hostfsrec hostfs;
// The path a name leads to by the rule, with the links of its directories
// resolved; for a file that does not exist, its path with the directory's.
// 0, or 5 with hostfs.refused set (real is then the refused link itself).
int FollowLinks(const std::string& path, linkrule rule, std::string& real);
// Opens a regular file by the rule (flags as for open(2): O_RDONLY, O_RDWR,
// with O_CREAT the file is made with mode 0666 less the umask when missing).
// The descriptor is close-on-exec and blocking; -1 with err set to the DOS error.
int OpenRegular(const std::string& path, int flags, linkrule rule, int& err);

int ReadExact(const std::string& path, uint8_t* buf, size_t size, linkrule rule = linkrule::owned);
// The path a file's links lead to by the owned rule (stopping at a link it
// refuses), with the links of its directories resolved; for a file that does
// not exist, its path with the directory's.
std::string RealPath(const std::string& path);
// The directory of RealPath(path).
std::string RealDir(const std::string& path);
// Replaces the file at path's real location by the rule (a link keeps
// pointing to the new file) through a temporary file of a name no other save
// uses, in the same directory, flushed before the rename.  The new file keeps
// the old one's mode (read and write bits only) and, where the process may,
// its group; a new file gets 0666 less the umask.  Temporary files of the
// same file that a killed writer left are removed.  0 or the DOS error.
int WriteAtomic(const std::string& path, const uint8_t* buf, size_t size, linkrule rule = linkrule::owned);
// Several files replaced as one step (their links by the owned rule; the
// journal is never taken through a link).  All temporary files are written
// first, then the journal (a small file naming them) is put in place, then
// they are renamed over the files and the journal is removed.  A crash
// before the journal leaves every old file; one after it leaves a set that
// FinishReplace completes.  between (may be null) runs between two renames.
// The caller holds the lock that every writer of these files takes.
struct replacement {
  std::string path;
  const uint8_t* buf = nullptr;
  size_t size = 0;
};
int ReplaceTogether(const std::vector<replacement>& files, const std::string& journal, void (*between)() = nullptr);
// Completes a set whose journal is there (the files as given to
// ReplaceTogether; buf is not used, size is the size each must have) and
// removes temporary files of sets that never reached their journal.
int FinishReplace(const std::vector<replacement>& files, const std::string& journal);
// Reads at most maxbytes of a whole file.  0 or the DOS error.
int ReadWhole(const std::string& path, std::string& out, size_t maxbytes, linkrule rule = linkrule::owned);
// Runs a program and waits for it.  stdiofd: STDIO_INHERIT keeps the
// program's own standard streams, STDIO_NULL gives it /dev/null, any other
// value is a descriptor that becomes its stdin, stdout and stderr.
constexpr int STDIO_INHERIT = -2;
constexpr int STDIO_NULL = -1;
int RunProgram(const std::string& program, const std::string& tail, int stdiofd = STDIO_INHERIT);
// The argument vector RunProgram starts: the program, and for a DOS tail
// " /C X" the shell's "-c" and X; any other tail is one argument.
std::vector<std::string> ExecArgs(const std::string& program, const std::string& tail);
// The absolute form of a host path relative to the current directory.
std::string FullPath(const std::string& path);
// A file written as a stream (a capture of a session): created new, 0666 less
// the umask, never over a file already there nor through a link left at its
// name.  The descriptor, or minus the DOS error (80 when the name is taken).
int CreateNew(const std::string& path);
// Writes all size bytes to a descriptor: 0 or the DOS error (101, a full disk).
int WriteAll(int fd, const uint8_t* buf, size_t size);
void CloseFile(int fd);
// Opens a log to append to (the console log), made with mode 0644 when
// missing; an empty path gives a copy of standard error.  -1 when it cannot
// be opened.  The descriptor is what HostLogWrite and CloseFile take.
int OpenLog(const std::string& path);
// 0 when path is a regular file (not a link, a directory or a device), 2
// when there is nothing of that name, 3 when the path runs through a file, 5
// when it is something else.
int RegularFile(const std::string& path);
// Bytes free for the program's user on the file system holding path; -1
// when that cannot be told.
int64_t FreeBytes(const std::string& path);
}  // namespace pc::host

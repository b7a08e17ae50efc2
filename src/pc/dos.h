// DOS services: files in the current directory with DOS semantics, the
// environment, the command interpreter, and the program heap.
//
// Names are case-insensitive: a lookup matches an existing file whatever its
// case, and creating a file replaces an existing one of any case under its old
// name.  "\" separates directories.  Failures of the record calls are
// run-time errors whose exit code is the DOS error number (2 file not found,
// 3 path not found, 5 access denied, 100 disk read error, also for a file
// shorter than its record, 101 disk write error).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace pc {

// DOS error numbers.
constexpr int DOSERR_FILE_NOT_FOUND = 2;
constexpr int DOSERR_PATH_NOT_FOUND = 3;
constexpr int DOSERR_ACCESS_DENIED = 5;
constexpr int DOSERR_READ = 100;
constexpr int DOSERR_WRITE = 101;

// The host path a DOS name refers to: "\" becomes "/", and every component
// that exists in another letter case is taken as it is on disk.  A component
// that does not exist is kept as given.
std::string DosHostPath(const std::string& dosname);

// ---- Shared directories. ----
// Nodes of a board may run as different users sharing one game directory, so
// a name there may be a link or a FIFO that another user put in place.  Every
// file call takes a file's own links by one of these rules:
//   owned: a link is followed only when it belongs to the program's own user,
//          to root, or to the owner of the directory that holds it (the rule
//          Linux applies with fs.protected_symlinks, here in every
//          directory), so a sysop's links work and another user's do not;
//   never: the name itself, never through a link (files the program keeps
//          for itself: journal, lock file, temporary files, map files);
//   given: as the host resolves it, whatever kind of file (a file the sysop
//          named on the command line, such as a key script).
// By the first two rules only a regular file is opened (without blocking, so
// a FIFO cannot hold the program) or replaced; anything else is refused with
// DOS error 5 and a sentence (DosRefusal) saying what is wrong and what to
// do.  Modes taken over from an old file are masked with 0666.
enum class doslink { owned, never, given };
// Why the last file refused by these rules was refused (empty: none was since
// the last file call).
std::string DosRefusal();
// When that file was refused for being no regular file: what it was ("a
// FIFO", "a directory", "a socket", "a device"); else empty.
std::string DosRefusedKind();

// Attribute query (int 21h 4300h): 0 when the file exists, else the DOS error (2 or 3).
int DosGetFAttr(const std::string& dosname);

// Reads exactly size bytes from the start of the file.  Run-time error 2/3/5
// when it cannot be opened, 100 when it is shorter than size.
void DosReadRecord(const std::string& dosname, uint8_t* buf, size_t size, doslink rule = doslink::owned);

// Replaces the file with size bytes, atomically: a crash leaves the old file
// whole.  Run-time error 3/5/101 on failure.
void DosWriteRecord(const std::string& dosname, const uint8_t* buf, size_t size, doslink rule = doslink::owned);
// The same for a file whose loss costs only itself: 0 or the DOS error,
// never a run-time error (DosRefusal says why a refused file was refused).
int DosTryWriteRecord(const std::string& dosname, const uint8_t* buf, size_t size, doslink rule = doslink::owned);

// ---- Files that several processes share. ----
// The lock every process sharing a set of files takes around reading and
// replacing them: an exclusive lock on byte 0 of the file lockname in the
// directory where dosname really lies (its links followed), created when
// missing with the mode and group of the first of the files like that
// exists.  (The bytes after it carry the marks below.)  When
// another process holds it, a console line names the lock file and the wait
// lasts at most timeoutsec; then run-time error 33.  A process that ends in
// any way lets its lock go.  Taking it again while held only counts.  (A test
// may replace the bound, see host::LockWaitSeconds.)
void DosLock(const std::string& dosname, const std::string& lockname, const std::vector<std::string>& like,
             int timeoutsec = 30);
void DosUnlock();
bool DosLocked();
// The host path of the lock file (empty while none was taken).
std::string DosLockPath();

// Marks this process as a user of the shared files on byte `byte` (1 or
// more) of the same lock file, for as long as it runs, however it ends (or
// until DosDropUse; a second mark replaces the first).  The mark is a shared
// lock: several processes may mark the same byte, and it never meets
// DosLock's byte.  While DosShutOutUses holds the byte it waits as DosLock
// does (console line, at most timeoutsec, then run-time error 33).
// With a gate (a byte of its own, gate >= 0), the mark is taken only through
// it: a shared lock on the gate while the mark is taken, and only then.
// While a DosShutOutUses holds the gate, ongate runs once and the wait lasts
// at most timeoutsec; false then, with no mark taken.  Order of the locks:
// the gate, then the mark, and DosLock's byte only after both.
bool DosMarkUse(const std::string& dosname, const std::string& lockname, const std::vector<std::string>& like,
                long byte, int timeoutsec = 30, long gate = -1, const std::function<void()>& ongate = {});
void DosDropUse();
// The bytes among the count bytes from first that another process marks
// now, in order; none when the lock file does not exist.  Run-time error
// 3/5 when it cannot be opened.
std::vector<long> DosUsesNow(const std::string& dosname, const std::string& lockname, long first, long count);
// Keeps other processes from marking the count bytes from first (an
// exclusive lock on them) until DosLetUsesIn, once the marks there have
// ended: when some remain, onwait runs once and the wait lasts at most
// timeoutsec (0: no wait).  False when marks remain after it.  With a gate
// (gate >= 0, the byte DosMarkUse goes through), the gate is held
// exclusively from the start of the wait (taken first, awaited at least a
// second), so that no new mark is taken behind the wait: marks taken
// through the gate cannot starve it.
bool DosShutOutUses(const std::string& dosname, const std::string& lockname, const std::vector<std::string>& like,
                    long first, long count, int timeoutsec, const std::function<void()>& onwait = {},
                    long gate = -1);
void DosLetUsesIn();

// One whole-file record of a set written together.
struct dosrecord {
  std::string dosname;
  const uint8_t* buf = nullptr;
  size_t size = 0;
};
// Replaces the files as one step (under DosLock): a crash at any point leaves
// either all old files or a set that DosFinishRecords completes.  The journal
// file journalname lies beside the lock file.  Run-time error 3/5/101.
void DosWriteRecords(const std::vector<dosrecord>& recs, const std::string& journalname);
// Completes a set a crashed process left half replaced (buf is not used) and
// removes the temporary files of one that never got that far (under DosLock).
void DosFinishRecords(const std::vector<dosrecord>& recs, const std::string& journalname);

// A point where a test may hold the program (see host::PausePoint); goes on
// at once unless a test asks for it.
void DosPausePoint(const char* name);

// The host path of the directory where dosname really lies (its links
// followed): where the lock file of its set lies.
std::string DosRealDir(const std::string& dosname);

// Reads a whole file (text files: configuration, drop files).  Returns 0 or the
// DOS error (DosRefusal says why a file was refused); never a run-time
// error.  At most maxbytes are read.
int DosReadFile(const std::string& dosname, std::string& out, size_t maxbytes = 1 << 20,
                doslink rule = doslink::owned);

// A file written as a stream, through a handle (int 21h 5Bh, 40h, 3Eh): created
// new (DOS error 80 when a file of that name, in any case, is there; a link
// at the name is never followed), written, closed.  DosCreateNew returns the
// handle, or minus the DOS error; DosWriteHandle 0 or the DOS error (101: the
// disk is full).  Never a run-time error: the caller says what went wrong.
constexpr int DOSERR_FILE_EXISTS = 80;
int DosCreateNew(const std::string& dosname);
int DosWriteHandle(int handle, const uint8_t* buf, size_t size);
void DosCloseHandle(int handle);
// 0 when the name is a regular file here (not a link, a directory or a
// device), else the DOS error: 2 nothing of that name, 3 a path through a
// file, 5 something else.
int DosRegularFile(const std::string& dosname);

// Time of day (int 21h 2Ch).
inline DosTime DosGetTime() { return ClockTimeOfDay(); }

// The environment.
std::string DosGetEnv(const std::string& name);

// Runs a program (the command interpreter) and waits for it; returns its exit
// status, or -1 when it could not be started.  A DOS command tail " /C X" is
// passed to the shell as "-c X".
int DosExec(const std::string& program, const std::string& tail);

// Runs a program as DosExec does, with the caller's line as its standard
// input and output (a ZMODEM sender started by a batch file); besides its
// exit status or -1 it may end in host::RELAY_LINEGONE (the caller went) or
// host::RELAY_SIGNALLED (a signal ended it).  taken gives the
// bytes the serial driver had already taken in from the line (its receive
// ring: up to n at buf, the count, 0 once none are left); the program reads
// them first.  Its standard error is the console's terminal, or on a headless
// console the console log (/dev/null without one), never the caller's line.
// Without a line it is DosExec.
using dostaken = std::function<size_t(uint8_t* buf, size_t n)>;
int DosExecOnLine(const std::string& program, const std::string& tail, const dostaken& taken = {});

// The full host path of a DOS name in the current directory (existing names
// matched case-insensitively).
std::string DosFullPath(const std::string& dosname);

// Runs a program for the sysop at the console (the drop to the shell): its
// standard input and output are the console's terminal; on a console without
// one (headless) they are /dev/null, never the caller's line.
int DosExecConsole(const std::string& program, const std::string& tail);

// Before and after DosExec the console front-end gives the terminal to the child.
struct dosrec {
  void (*beforeexec)() = nullptr;
  void (*afterexec)() = nullptr;
  // The shared-files lock: its descriptor (-1 while not held), its path and
  // how many times it was taken.
  int lockfd = -1;
  std::string lockpath;
  int lockdepth = 0;
  // This process's mark on the lock file (DosMarkUse) and its hold on the
  // marks (DosShutOutUses): descriptors, -1 while none.
  int usefd = -1;
  int shutfd = -1;
  // Where the data files a program reads as it starts (the graphics driver
  // file, the sprites) are looked for after the current directory, in order
  // (host paths).  Empty for the door, whose game directory holds them.
  std::vector<std::string> datadirs;
};
extern dosrec dos;

// The name to read a data file by: dosname itself when the current directory
// holds it (or no directory of dos.datadirs does), else the host path of the
// first of those directories that holds it, whatever the case of its name.
std::string DosDataFile(const std::string& dosname);

// ---- The heap: a fixed budget (default 600,000 bytes). ----
struct heaprec {
  size_t size = 600000;
  size_t used = 0;
};
extern heaprec heap;

void HeapInit(size_t bytes);
// Takes size bytes; run-time error 203 when the heap cannot hold them.
void* GetMem(size_t size);
// Returns a block taken with GetMem (size as it was taken).
void FreeMem(void* p, size_t size);
// The largest free block and the total free memory.
size_t MaxAvail();
size_t MemAvail();

}  // namespace pc

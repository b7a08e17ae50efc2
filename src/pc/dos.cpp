/*
 * Carries out DOS file, lock, program and heap calls through the host layer. Names are turned into
 * host paths by DosHostPath, and a host error is either returned or made a run-time error, with
 * the host's refusal text in place of the name when there is one. The lock calls keep their
 * descriptors in dos: lockfd for the exclusive lock, usefd for this process's mark and shutfd for
 * its hold on the marks; closing one lets its locks go. Sets of records are replaced through a
 * journal, placed by the path DosLock recorded. The heap is only a count kept beside operator new.
 */
#include "pc/dos.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "pc/crt.h"
#include "pc/host/console.h"
#include "pc/host/hostclock.h"
#include "pc/crt.h"
#include "pc/host/hostfs.h"
#include "pc/host/hostlock.h"
#include "pc/host/lineexec.h"
#include "pc/system.h"

namespace pc {

dosrec dos;
heaprec heap;

std::string DosHostPath(const std::string& dosname) { return host::ResolvePath(dosname); }

int DosGetFAttr(const std::string& dosname) { return host::FileAttr(DosHostPath(dosname)); }

std::string DosDataFile(const std::string& dosname) {
  if (dos.datadirs.empty() || DosGetFAttr(dosname) == 0) return dosname;
  for (const std::string& d : dos.datadirs) {
    if (d.empty()) continue;
    std::string p = d.back() == '/' ? d + dosname : d + "/" + dosname;
    // Resolved once more, so the path returned has the letter case found on disk.
    if (DosGetFAttr(p) == 0) return DosHostPath(p);
  }
  return dosname;
}

std::string DosRefusal() { return host::hostfs.refused; }

std::string DosRefusedKind() { return host::hostfs.refusedkind; }

namespace {

// A file call begins: no refusal of an earlier one is its reason.
void FileCall() {
  host::hostfs.refused.clear();
  host::hostfs.refusedkind.clear();
}

// The run-time error of a failed file call: a refused file is named with what
// to do about it.
[[noreturn]] void FileError(int err, const std::string& what) {
  RunError(err, host::hostfs.refused.empty() ? what : host::hostfs.refused);
}

}  // namespace

void DosReadRecord(const std::string& dosname, uint8_t* buf, size_t size, doslink rule) {
  FileCall();
  int err = host::ReadExact(DosHostPath(dosname), buf, size, rule);
  if (err != 0) FileError(err, dosname);
}

// Relies on DosTryWriteRecord leaving the refusal in place, since FileError reads it; no other
// file call may come between the two.
void DosWriteRecord(const std::string& dosname, const uint8_t* buf, size_t size, doslink rule) {
  int err = DosTryWriteRecord(dosname, buf, size, rule);
  if (err != 0) FileError(err, dosname);
}

int DosTryWriteRecord(const std::string& dosname, const uint8_t* buf, size_t size, doslink rule) {
  FileCall();
  return host::WriteAtomic(DosHostPath(dosname), buf, size, rule);
}

namespace {

// The lock file of the files that dosname belongs to, opened (and made when
// missing); a failure is a run-time error that says what to do.
int OpenLockFile(const std::string& dosname, const std::string& lockname, const std::vector<std::string>& like,
                 std::string& path) {
  // Uses the real directory, so nodes that reach the files through different links still meet at
  // one lock file.
  path = host::RealDir(DosHostPath(dosname)) + "/" + lockname;
  std::vector<std::string> likepaths;
  for (const std::string& l : like) likepaths.push_back(host::RealPath(DosHostPath(l)));
  unsigned mode = 0;
  long gid = -1;
  host::ModeOfFirst(likepaths, mode, gid);
  int err = 0;
  // Cleared only after the paths above are resolved, so a refusal that FileError finds comes from
  // opening the lock file.
  FileCall();
  int fd = host::LockOpen(path, mode, gid, err);
  if (fd < 0)
    FileError(err, path + ": the lock file every node takes; give every node's user write access to it and its "
                          "directory");
  return fd;
}

// Takes len bytes from start of the open lock file, waiting at most
// timeoutsec with a console line; a lock still held then is run-time error 33.
void TakeOrStop(int fd, const std::string& path, bool exclusive, long start, long len, int timeoutsec) {
  // rc is 0 when the lock was taken, 1 when the time ran out, else an error number. The wait is
  // passed in milliseconds: 30 seconds become 30000.
  int rc = host::LockTake(fd, exclusive, start, len, timeoutsec * 1000, [&path, timeoutsec] {
    CrtWriteLn("Waiting for the lock file " + path + ", which another node holds (at most " +
               std::to_string(timeoutsec) + " seconds)");
  });
  if (rc == 0) return;
  host::LockClose(fd);
  if (rc == 1)
    RunError(33, path + " held by another node for " + std::to_string(timeoutsec) +
                     " seconds; end that node if it hangs, then start again");
  RunError(rc, path);
}

}  // namespace

void DosLock(const std::string& dosname, const std::string& lockname, const std::vector<std::string>& like,
             int timeoutsec) {
  // While the lock is held the names are not looked at, so a nested call counts on the lock
  // already taken, whatever file it asks for.
  if (dos.lockfd >= 0) {
    dos.lockdepth++;
    return;
  }
  timeoutsec = host::LockWaitSeconds(timeoutsec);
  std::string path;
  int fd = OpenLockFile(dosname, lockname, like, path);
  TakeOrStop(fd, path, true, 0, 1, timeoutsec);
  // Recorded only once the lock is held: a wait that fails ends in TakeOrStop and leaves dos
  // unchanged.
  dos.lockfd = fd;
  dos.lockpath = path;
  dos.lockdepth = 1;
}

bool DosMarkUse(const std::string& dosname, const std::string& lockname, const std::vector<std::string>& like,
                long byte, int timeoutsec, long gate, const std::function<void()>& ongate) {
  // The old mark goes first, so after a false return the process has no mark at all.
  DosDropUse();
  timeoutsec = host::LockWaitSeconds(timeoutsec);
  std::string path;
  int fd = OpenLockFile(dosname, lockname, like, path);
  if (gate >= 0) {
    // Shared, so several processes can pass the gate together; only the exclusive hold of
    // DosShutOutUses stops them. A timeout here returns false, while one on the mark itself is
    // run-time error 33. Each wait has the full bound: with 30 seconds the two can last 60.
    const int rc = host::LockTake(fd, false, gate, 1, timeoutsec * 1000, ongate);
    if (rc == 1) {
      host::LockClose(fd);
      return false;
    }
    if (rc != 0) {
      host::LockClose(fd);
      RunError(rc, path);
    }
  }
  TakeOrStop(fd, path, false, byte, 1, timeoutsec);
  // Let go only after the mark is taken; released earlier, a DosShutOutUses could slip in between
  // the gate and the mark.
  if (gate >= 0) host::LockRelease(fd, gate, 1);
  dos.usefd = fd;
  return true;
}

void DosDropUse() {
  host::LockClose(dos.usefd);
  dos.usefd = -1;
}

std::vector<long> DosUsesNow(const std::string& dosname, const std::string& lockname, long first, long count) {
  std::vector<long> held;
  const std::string path = host::RealDir(DosHostPath(dosname)) + "/" + lockname;
  // Checked first because OpenLockFile would create a missing file, and a mere question should
  // not.
  if (host::FileAttr(path) != 0) return held;
  std::string opened;
  int fd = OpenLockFile(dosname, lockname, {}, opened);
  int err = host::LockHeld(fd, first, count, held);
  host::LockClose(fd);
  if (err != 0) RunError(err, opened);
  return held;
}

bool DosShutOutUses(const std::string& dosname, const std::string& lockname, const std::vector<std::string>& like,
                    long first, long count, int timeoutsec, const std::function<void()>& onwait, long gate) {
  DosLetUsesIn();
  // 0 means no wait and must stay 0, so the bound is replaced only when there is one.
  if (timeoutsec > 0) timeoutsec = host::LockWaitSeconds(timeoutsec);
  std::string path;
  int fd = OpenLockFile(dosname, lockname, like, path);
  // onwait once, whichever of the two waits comes first.
  bool told = false;
  auto tell = [&told, &onwait] {
    if (!told && onwait) onwait();
    told = true;
  };
  const int64_t start = host::MonotonicMs();
  int rc = 0;
  if (gate >= 0) {
    // A visit holds the gate only while it takes its mark: a moment, which
    // even a reset that does not wait waits for.
    rc = host::LockTake(fd, true, gate, 1, std::max(timeoutsec, 1) * 1000, tell);
  }
  if (rc == 0) {
    // Both waits share one budget: with 10 seconds, a gate that took 4 leaves 6000 ms for the
    // marks. With a timeout of 0 the result is clamped to 0, a single try.
    const int64_t left = static_cast<int64_t>(timeoutsec) * 1000 - (host::MonotonicMs() - start);
    rc = host::LockTake(fd, true, first, count, static_cast<int>(std::max<int64_t>(left, 0)), tell);
  }
  if (rc == 0) {
    // The one descriptor holds both the gate and the marks, so DosLetUsesIn frees them together.
    // On failure the close below gives up a gate already taken.
    dos.shutfd = fd;
    return true;
  }
  host::LockClose(fd);
  if (rc == 1) return false;
  RunError(rc, path);
}

void DosLetUsesIn() {
  host::LockClose(dos.shutfd);
  dos.shutfd = -1;
}

void DosUnlock() {
  if (dos.lockfd < 0) return;
  // Only the outermost unlock lets go: after two DosLock calls the first DosUnlock just lowers the
  // depth to 1. lockpath is kept, so JournalPath still finds the directory. A call with no lock
  // held does nothing.
  if (--dos.lockdepth > 0) return;
  host::LockClose(dos.lockfd);
  dos.lockfd = -1;
  dos.lockdepth = 0;
}

bool DosLocked() { return dos.lockfd >= 0; }

std::string DosLockPath() { return dos.lockpath; }

namespace {

std::vector<host::replacement> HostRecords(const std::vector<dosrecord>& recs) {
  std::vector<host::replacement> out;
  for (const dosrecord& r : recs) out.push_back(host::replacement{DosHostPath(r.dosname), r.buf, r.size});
  return out;
}

// DosWriteRecords and DosFinishRecords must arrive at the same path here, or a journal left by a
// crash is not found. A lock path of /g/x gives /g; without one, the first record's real directory
// is used, or the current one when there are no records.
std::string JournalPath(const std::string& journalname, const std::vector<dosrecord>& recs) {
  std::string dir = !dos.lockpath.empty() ? dos.lockpath.substr(0, dos.lockpath.rfind('/'))
                                          : host::RealDir(DosHostPath(recs.empty() ? "." : recs[0].dosname));
  return dir + "/" + journalname;
}

void PauseBetween() { DosPausePoint("replace"); }

}  // namespace

void DosWriteRecords(const std::vector<dosrecord>& recs, const std::string& journalname) {
  FileCall();
  int err = host::ReplaceTogether(HostRecords(recs), JournalPath(journalname, recs), PauseBetween);
  // Unless a file was refused, the error names the first record, whichever file of the set failed.
  if (err != 0) FileError(err, recs.empty() ? journalname : recs[0].dosname);
}

void DosFinishRecords(const std::vector<dosrecord>& recs, const std::string& journalname) {
  FileCall();
  int err = host::FinishReplace(HostRecords(recs), JournalPath(journalname, recs));
  if (err != 0) FileError(err, journalname);
}

void DosPausePoint(const char* name) { host::PausePoint(name); }

std::string DosRealDir(const std::string& dosname) { return host::RealDir(DosHostPath(dosname)); }

int DosReadFile(const std::string& dosname, std::string& out, size_t maxbytes, doslink rule) {
  FileCall();
  return host::ReadWhole(DosHostPath(dosname), out, maxbytes, rule);
}

int DosCreateNew(const std::string& dosname) {
  // This lookup ignores letter case, so a file whose name differs only in case also counts as
  // there. The error is negative (-80) to tell it from a handle.
  if (DosGetFAttr(dosname) == 0) return -DOSERR_FILE_EXISTS;
  return host::CreateNew(DosHostPath(dosname));
}

int DosWriteHandle(int handle, const uint8_t* buf, size_t size) { return host::WriteAll(handle, buf, size); }

void DosCloseHandle(int handle) { host::CloseFile(handle); }

int DosRegularFile(const std::string& dosname) { return host::RegularFile(DosHostPath(dosname)); }

// An unset variable and an empty one both give an empty string.
std::string DosGetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

int DosExec(const std::string& program, const std::string& tail) {
  if (dos.beforeexec) dos.beforeexec();
  int rc = host::RunProgram(program, tail);
  // Runs even when the program could not be started, so the front-end gets the terminal back in
  // that case too.
  if (dos.afterexec) dos.afterexec();
  return rc;
}

int DosExecOnLine(const std::string& program, const std::string& tail, const dostaken& taken) {
  // The door's own standard error may be the caller's line (a BBS that runs
  // doors on a pty): what the program reports goes to the sysop instead.
  int errfd = host::STDIO_INHERIT;
  // The console's terminal comes first; a console of kind "none" uses the log, or the null device
  // without one. Any other kind without a terminal keeps the inherited standard error.
  if (host::console.ttyfd >= 0)
    errfd = host::console.ttyfd;
  else if (host::console.kind == "none")
    errfd = crt.logfd >= 0 ? crt.logfd : host::STDIO_NULL;
  if (dos.beforeexec) dos.beforeexec();
  int rc = host::RunProgramOnLine(program, tail, errfd, taken);
  if (dos.afterexec) dos.afterexec();
  return rc;
}

int DosExecConsole(const std::string& program, const std::string& tail) {
  if (dos.beforeexec) dos.beforeexec();
  int rc = host::RunProgram(program, tail, host::console.ttyfd >= 0 ? host::console.ttyfd : host::STDIO_NULL);
  if (dos.afterexec) dos.afterexec();
  return rc;
}

std::string DosFullPath(const std::string& dosname) { return host::FullPath(DosHostPath(dosname)); }

// Resets the count only: blocks taken before stay allocated but are no longer counted.
void HeapInit(size_t bytes) {
  heap.size = bytes;
  heap.used = 0;
}

void* GetMem(size_t size) {
  if (size > MaxAvail()) RunError(203, "");
  heap.used += size;
  // A request for 0 bytes still gets a block of its own, while the budget is charged nothing.
  return ::operator new(size == 0 ? 1 : size);
}

void FreeMem(void* p, size_t size) {
  if (p == nullptr) return;
  ::operator delete(p);
  // The count is unsigned, so it stops at 0 instead of wrapping: with 100 in use, giving back 150
  // leaves 0. This can happen for blocks older than a HeapInit.
  heap.used = size > heap.used ? 0 : heap.used - size;
}

// A budget has no fragments, so the largest block is all that is left: 600000 less 200000 in use
// gives 400000.
size_t MaxAvail() { return heap.used >= heap.size ? 0 : heap.size - heap.used; }
size_t MemAvail() { return MaxAvail(); }

}  // namespace pc

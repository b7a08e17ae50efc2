#include "pc/dos.h"

#include <cstdlib>
#include <new>

#include "pc/crt.h"
#include "pc/host/console.h"
#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"
#include "pc/system.h"

namespace pc {

dosrec dos;
heaprec heap;

std::string DosHostPath(const std::string& dosname) { return host::ResolvePath(dosname); }

int DosGetFAttr(const std::string& dosname) { return host::FileAttr(DosHostPath(dosname)); }

void DosReadRecord(const std::string& dosname, uint8_t* buf, size_t size) {
  int err = host::ReadExact(DosHostPath(dosname), buf, size);
  if (err != 0) RunError(err, dosname);
}

void DosWriteRecord(const std::string& dosname, const uint8_t* buf, size_t size) {
  int err = host::WriteAtomic(DosHostPath(dosname), buf, size);
  if (err != 0) RunError(err, dosname);
}

int DosReadFile(const std::string& dosname, std::string& out, size_t maxbytes) {
  return host::ReadWhole(DosHostPath(dosname), out, maxbytes);
}

std::string DosGetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

int DosExec(const std::string& program, const std::string& tail) {
  if (dos.beforeexec) dos.beforeexec();
  int rc = host::RunProgram(program, tail);
  if (dos.afterexec) dos.afterexec();
  return rc;
}

int DosExecOnLine(const std::string& program, const std::string& tail, const dostaken& taken) {
  // The door's own standard error may be the caller's line (a BBS that runs
  // doors on a pty): what the program reports goes to the sysop instead.
  int errfd = host::STDIO_INHERIT;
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

void HeapInit(size_t bytes) {
  heap.size = bytes;
  heap.used = 0;
}

void* GetMem(size_t size) {
  if (size > MaxAvail()) RunError(203, "");
  heap.used += size;
  return ::operator new(size == 0 ? 1 : size);
}

void FreeMem(void* p, size_t size) {
  if (p == nullptr) return;
  ::operator delete(p);
  heap.used = size > heap.used ? 0 : heap.used - size;
}

size_t MaxAvail() { return heap.used >= heap.size ? 0 : heap.size - heap.used; }
size_t MemAvail() { return MaxAvail(); }

}  // namespace pc

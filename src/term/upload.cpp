#include "term/upload.h"

#include "comm/portswitch.h"
#include "pc/dos.h"
#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"

uploadrec upload;

std::string UploadCheck(const std::string& name) {
  if (name.empty()) return "Upload cancelled.";
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..")
    return "Upload: name a file of this directory, without \"/\".";
  switch (pc::DosRegularFile(name)) {
    case 0: return std::string();
    case 2: return "Upload: there is no file \"" + name + "\" here.";
    default: return "Upload: \"" + name + "\" is not a plain file (a link, a directory or a device); nothing sent.";
  }
}

std::string UploadRun(const std::string& name) {
  if (std::string wrong = UploadCheck(name); !wrong.empty()) return wrong;
  upload.uploads++;
  // The name as it is on disk (any case), as a path sz cannot take for an option.
  std::string real = pc::DosHostPath(name);
  if (real.rfind("./", 0) != 0) real = "./" + real;
  upload.lastsz = pc::host::RunProgramOnBridge(TERM_SZ, real, pc::host::HostLineBridge(), pc::host::STDIO_NULL);
  const int rc = upload.lastsz;
  if (rc == 0) return "Upload complete: " + name + ".";
  if (rc < 0 && !PortCarrier()) return "The BBS hung up during the upload of " + name + ".";
  if (rc == 127) return "Upload failed: sz (lrzsz) is not installed.  Install the package lrzsz.";
  if (rc < 0) return "Upload failed: sz could not be started.";
  return "Upload failed: sz ended with " + std::to_string(rc) + " (the BBS did not take " + name + ").";
}

void UploadReset() { upload = uploadrec{}; }

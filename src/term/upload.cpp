/*
 * Checks the name of a file the caller wants to send, hands the file to sz through the transfer
 * relay and turns the way the transfer ended into one message. UploadRun returns before it counts
 * or sends anything when UploadCheck objects. Otherwise it leaves sz's status in the shared upload
 * record.
 */
#include "term/upload.h"

#include "pc/dos.h"
#include "pc/host/lineexec.h"
#include "term/transfer.h"

uploadrec upload;

std::string UploadCheck(const std::string& name) {
  if (name.empty()) return "Upload cancelled.";
  // "." and ".." hold no separator, so they are compared by name.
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
  // A file named -r goes out as ./-r; a path that already starts with ./ stays as it is.
  if (real.rfind("./", 0) != 0) real = "./" + real;
  TermTransfer(TERM_SZ, real, std::string(), false);
  upload.lastsz = transfer.status;
  switch (transfer.end) {
    case transferend::done: return "Upload complete: " + name + ".";
    case transferend::missing: return "Upload failed: " + pc::host::ProgramMissingText("sz");
    case transferend::linegone: return "The line went during the upload of " + name + ".";
    default: break;
  }
  return "Upload failed: sz ended with " + std::to_string(transfer.status) + " (the BBS did not take " + name + ").";
}

void UploadReset() { upload = uploadrec{}; }

// Upload: a file of the terminal's directory sent to the BBS by ZMODEM with
// lrzsz's sz, on the line through the transfer relay the downloads use (the
// hot keys work all the while: Alt-X and Alt-H end it within a second).  The
// caller names the file on the status line; the name is taken only as a file
// of this directory (no "/" or "\", a regular file: no link, directory or
// device) and handed to sz as "./NAME", so no name is ever read as an option.
#pragma once
#include <cstdint>
#include <string>

inline const char* const TERM_SZ = "sz";
constexpr size_t UPLOAD_NAMEMAX = 255;

struct uploadrec {
  uint64_t uploads = 0;  // uploads started (for tests)
  int lastsz = 0;        // the last upload's sz exit status (-1: not started, or the line went)
};
extern uploadrec upload;

// "" when name is a file of this directory that may be uploaded, else what
// is wrong, as the caller reads it.
std::string UploadCheck(const std::string& name);
// Sends the file (UploadCheck first).  Returns the message that says how it
// ended (transfer.end tells too).
std::string UploadRun(const std::string& name);
void UploadReset();

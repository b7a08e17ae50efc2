// The terminal's file transfers: a transfer program (lrzsz's rz for a
// download) run on the line through the host's relay, with the hot keys
// working all the while (Alt-X and Alt-H end the transfer within a second) and,
// for a program that writes into the terminal's directory, the files it
// writes and the free space watched: a file past the download limit, or less
// free space than the floor, ends the program with a message.
#pragma once
#include <cstdint>
#include <map>
#include <string>

constexpr int64_t TRANSFER_MAX_DEFAULT = 256LL * 1024 * 1024;  // --max-download
constexpr int64_t TRANSFER_MINFREE = 64LL * 1024 * 1024;
// Passes of the relay between two looks at the directory.
constexpr int TRANSFER_LOOK_PASSES = 8;

// How a transfer ended.
enum class transferend { done, failed, missing, linegone, toobig, diskfull };

struct transferrec {
  int64_t maxbytes = TRANSFER_MAX_DEFAULT;  // a file written may grow to this
  int64_t minfree = TRANSFER_MINFREE;       // free space below this ends the transfer
  // Of the last run.
  transferend end = transferend::done;
  int status = 0;                  // the program's exit status (-1: could not run, or the line went)
  std::string file;                // toobig: the file past the limit
  std::string received;            // " NAME (N bytes)" for each file new or changed
  std::string skipped;             // " NAME" for each file the program kept as it was
  std::map<std::string, uintmax_t> before;  // the directory's files when it started
};
extern transferrec transfer;

// Runs program with flags on the line, first handing it the bytes in first
// (what the terminal had already taken from the line); watching the current
// directory when writes is set.  What ended it is in transfer.end.
transferend TermTransfer(const std::string& program, const std::string& flags, const std::string& first, bool writes);

// The files a receiver's report (its standard error: lrzsz's "skipped:
// NAME" lines) says it kept as they were, each " NAME" with the bytes that
// would drive the screen made "?".
std::string TransferSkipped(const std::string& errors);

// The words for how the last download ended ("Download complete. ...").
std::string TransferReport();

// Parses --max-download=BYTES (a whole number of bytes, at least 1); "" or what is wrong.
std::string TransferSetMax(const std::string& value);

/*
 * Runs a transfer program on the line through the host's relay and works out what arrived by
 * comparing the directory before and after. TermTransfer takes the first listing and starts the
 * program; while it runs, the relay's pass serves the hot keys and, for a program that writes,
 * checks file sizes and free space. A check that fails stops the run and leaves its reason in the
 * shared transfer record. TransferReport words the outcome from that same record, so it describes
 * the latest run only.
 */
#include "term/transfer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "comm/portswitch.h"
#include "pc/host/hostfs.h"
#include "pc/host/lineexec.h"
#include "pc/signals.h"
#include "term/hotkeys.h"

transferrec transfer;

namespace {

// A name as the screen may show it: bytes that would drive the screen
// (controls, ESC) become "?".
std::string Shown(const std::string& name) {
  std::string s;
  // Taken as unsigned, bytes from 128 up are not below 32 and pass unchanged, so UTF-8 names
  // survive.
  for (unsigned char c : name) s += (c < 32 || c == 127) ? '?' : static_cast<char>(c);
  return s;
}

std::map<std::string, uintmax_t> FilesHere() {
  std::map<std::string, uintmax_t> files;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception. Subdirectories are not entered.
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    std::error_code ec2;
    if (e.is_regular_file(ec2)) files[e.path().filename().string()] = e.file_size(ec2);
  }
  return files;
}

// The files that are new or changed since the start.
std::map<std::string, uintmax_t> Written() {
  std::map<std::string, uintmax_t> got;
  for (const auto& [name, size] : FilesHere()) {
    auto old = transfer.before.find(name);
    // Size alone decides what changed: a file of 100 bytes that is now 250 is listed with 250.
    if (old == transfer.before.end() || old->second != size) got[name] = size;
  }
  return got;
}

struct watchrec {
  bool writes = false;
  int passes = 0;
  std::map<std::string, uintmax_t> last;  // what was written at the last look
  std::string growing;                    // the file that grew since the look before
};

// One look at the directory: true when the transfer must end.
bool Look(watchrec& w) {
  std::map<std::string, uintmax_t> now = Written();
  for (const auto& [name, size] : now) {
    auto old = w.last.find(name);
    // If several files changed since the last look, the last in name order is kept. With no change
    // the earlier name stays, so a full disk still finds the file to blame.
    if (old == w.last.end() || old->second != size) w.growing = name;
    // A file of exactly maxbytes may stay; one byte more ends the transfer.
    if (static_cast<int64_t>(size) > transfer.maxbytes) {
      transfer.end = transferend::toobig;
      transfer.file = name;
      return true;
    }
  }
  w.last = std::move(now);
  const int64_t free = pc::host::FreeBytes(".");
  // A negative figure for the free space does not end the transfer.
  if (free >= 0 && free < transfer.minfree) {
    transfer.end = transferend::diskfull;
    transfer.file = w.growing;
    return true;
  }
  return false;
}

bool Pass(watchrec& w) {
  HotKeysDispatch();  // Alt-X throws through the relay, Alt-H takes the line away
  pc::StopCheck();    // and so does a request of the system to end the terminal
  // The count moves only for a program that writes; with 8 passes between looks, passes 8, 16 and
  // 24 read the directory.
  if (!w.writes || ++w.passes % TRANSFER_LOOK_PASSES != 0) return false;
  return Look(w);
}

}  // namespace

std::string TransferSkipped(const std::string& errors) {
  std::string names;
  const std::string mark = "skipped: ";
  for (size_t at = errors.find(mark); at != std::string::npos;) {
    at += mark.size();
    // A last line without a line end gives npos, which min turns into the end of the text.
    // "skipped: a.txt" and CR LF yields " a.txt".
    const size_t end = std::min(errors.find_first_of("\r\n", at), errors.size());
    names += " " + Shown(errors.substr(at, end - at));
    at = errors.find(mark, end);  // the next line's
  }
  return names;
}

namespace {

// ZMODEM's cancel: eight CAN, then backspaces to take them off a screen.
void CancelAtTheBbs() {
  for (int i = 0; i < 8; i++) PortSend(0x18);
  for (int i = 0; i < 10; i++) PortSend(0x08);
}

}  // namespace

transferend TermTransfer(const std::string& program, const std::string& flags, const std::string& first, bool writes) {
  transfer.end = transferend::done;
  transfer.status = 0;
  transfer.file.clear();
  transfer.received.clear();
  transfer.skipped.clear();
  // Must be taken before the program starts, since Written compares against it.
  transfer.before = FilesHere();
  if (!pc::host::ProgramFound(program)) {
    transfer.status = -1;
    transfer.end = transferend::missing;
    return transfer.end;
  }
  std::string rest = first;
  // Hands out first in pieces as the buffer allows: 1500 bytes through a 1024-byte buffer go as
  // 1024, then 476, then 0.
  auto taken = [&rest](uint8_t* buf, size_t n) -> size_t {
    size_t k = std::min(n, rest.size());
    std::copy(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(k), buf);
    rest.erase(0, k);
    return k;
  };
  watchrec w;
  w.writes = writes;
  std::string errors;
  pc::host::relaywatch watch;
  watch.pass = [&w] { return Pass(w); };
  watch.errors = &errors;
  transfer.status = pc::host::RunProgramOnBridge(program, flags, pc::host::HostLineBridge(), pc::host::STDIO_NULL,
                                                 taken, watch);
  for (const auto& [name, size] : Written())
    transfer.received += " " + Shown(name) + " (" + std::to_string(size) + " bytes)";
  transfer.skipped = TransferSkipped(errors);
  // Tested first so that the reason Look stored in transfer.end is kept; the other branches
  // overwrite it.
  if (transfer.status == pc::host::RELAY_STOPPED) {
    CancelAtTheBbs();
    // The file cut short is of no use, and may be what filled the disk.
    if (!transfer.file.empty()) {
      std::error_code ec;
      std::filesystem::remove(transfer.file, ec);
      transfer.received.clear();
      // Listed again after the removal, so the removed file is not reported as received.
      for (const auto& [name, size] : Written())
        transfer.received += " " + Shown(name) + " (" + std::to_string(size) + " bytes)";
    }
  } else if (transfer.status == 0) {
    transfer.end = transferend::done;
  } else if (transfer.status < 0 && !PortCarrier()) {
    transfer.end = transferend::linegone;
  } else {
    transfer.end = transferend::failed;
  }
  return transfer.end;
}

std::string TransferReport() {
  const transferrec& t = transfer;
  const std::string got = t.received.empty() ? std::string() : " Received:" + t.received;
  const std::string kept =
      t.skipped.empty() ? std::string() : " Kept the file already here (not received):" + t.skipped;
  switch (t.end) {
    case transferend::done:
      return "Download complete." + (got.empty() && kept.empty() ? std::string(" No new file.") : got) + kept;
    case transferend::missing: return "Download failed: " + pc::host::ProgramMissingText("rz");
    case transferend::linegone: return "The line went during the download." + got;
    case transferend::toobig:
      return "Download stopped: " + Shown(t.file) + " passed the limit of " + std::to_string(t.maxbytes) +
             " bytes (--max-download); the incomplete file was removed." + got;
    case transferend::diskfull:
      return "Download stopped: less than " + std::to_string(t.minfree / (1024 * 1024)) +
             " MiB are free here" + (t.file.empty() ? std::string() : "; the incomplete file " + Shown(t.file) + " was removed") +
             "." + got;
    case transferend::failed: break;
  }
  return "Download failed (rz ended with " + std::to_string(t.status) + ")." + got + kept;
}

std::string TransferSetMax(const std::string& value) {
  // At most 18 digits stay below the int64_t limit, so stoll cannot overflow. A sign or blank is
  // refused here, while "0" passes and fails the next check.
  if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
    return "--max-download needs a number of bytes, for example --max-download=268435456";
  const int64_t n = std::stoll(value);
  if (n < 1) return "--max-download needs at least 1 byte";
  transfer.maxbytes = n;
  return std::string();
}

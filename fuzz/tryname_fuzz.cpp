// The name question of qbx93 --try under any caller: the input is what the
// caller's client sends (telnet commands, keys, line ends) before it hangs
// up.  The name given to the visit is never longer than its field, holds
// printable characters only, has no blank at either end, and is given only
// when a line end came.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/host/tryhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  // The caller's bytes wait in the socket, then the caller hangs up.
  if (size > 0 && write(sv[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  shutdown(sv[1], SHUT_WR);
  // The caller reads what it is sent (the echo, the questions) until the try lets go.
  std::thread reader([fd = sv[1]] {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  pc::host::tryhostrec t;
  t.nameseconds = 5;
  const std::string name = pc::host::AskTryName(t, sv[0]);
  if (name.size() > t.namemax) std::abort();
  for (char c : name)
    if (c < 0x20 || c > 0x7E) std::abort();
  if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) std::abort();
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!name.empty() && input.find_first_of("\r\n") == std::string::npos) std::abort();
  close(sv[0]);
  reader.join();
  close(sv[1]);
  return 0;
}

// The terminal's own kinds of line on Windows: ssh: is remote/ssh.cpp, the
// same as on Linux (libssh.dll); rlogin: is not in the Windows build yet:
// opening one says so and what to use instead.
#include <windows.h>

#include "pc/host/remote/remote.h"

namespace pc::host {

namespace {

std::unique_ptr<lineendpoint> NotHere(const std::string& endpoint, std::string& err) {
  const std::string kind = endpoint.substr(0, endpoint.find(':'));
  err = kind + ": lines are not in the Windows terminal yet; call the BBS by telnet or SSH (tcp:HOST:PORT with "
               "--telnet, ssh:USER@HOST, or such an entry of the BBS list)";
  return nullptr;
}

}  // namespace

void WipeSecret(std::string& s) {
  if (!s.empty()) SecureZeroMemory(s.data(), s.size());
  s.clear();
}

std::unique_ptr<lineendpoint> OpenRloginLine(const std::string& endpoint, std::string& err) {
  return NotHere(endpoint, err);
}

}  // namespace pc::host

/*
 * Takes the network forms of the endpoint text apart. Each parser checks the prefix, has ParsePort
 * check the port, and on a mismatch returns false with the expected form in err.
 */
#include "pc/host/lineaddr.h"

#include <cstdlib>

namespace pc::host {
namespace {

// 1 to 65535, in at most five digits and nothing else.
bool ParsePort(const std::string& s, int& port) {
  // Five digits at most keep atoi in range; 99999 still gets through here and fails the range
  // check.
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  port = std::atoi(s.c_str());
  return port >= 1 && port <= 65535;
}

}  // namespace

bool ParseTcpLine(const std::string& endpoint, std::string& host, int& port, std::string& err) {
  const std::string rest = endpoint.rfind("tcp:", 0) == 0 ? endpoint.substr(4) : std::string();
  // The last colon splits, so tcp:[::1]:23 gives host ::1 and port 23.
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || !ParsePort(rest.substr(colon + 1), port)) {
    err = "--line=tcp:HOST:PORT, not \"" + endpoint + "\"";
    return false;
  }
  host = rest.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

bool ParseListenLine(const std::string& endpoint, int& port, std::string& err) {
  if (endpoint.rfind("listen:", 0) != 0 || !ParsePort(endpoint.substr(7), port)) {
    err = "--line=listen:PORT, not \"" + endpoint + "\"";
    return false;
  }
  return true;
}

}  // namespace pc::host

// The network kinds of --line text that every host has, tcp:HOST:PORT and
// listen:PORT, taken apart the same way everywhere (lineaddr.cpp); each host
// opens them with its own sockets (lineendpoints.cpp, windows/linesocket.cpp).
#pragma once
#include <string>

namespace pc::host {

// tcp:HOST:PORT (HOST may be [IPv6]: host is given without the brackets).
// False, with err saying what is expected, when endpoint is not of that form.
bool ParseTcpLine(const std::string& endpoint, std::string& host, int& port, std::string& err);

// listen:PORT.  False, with err saying what is expected, when endpoint is not
// of that form.
bool ParseListenLine(const std::string& endpoint, int& port, std::string& err);

}  // namespace pc::host

// Winsock for the Windows host: started once for the whole program.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace pc::host {

// WSAStartup, once; false when Winsock cannot be used.
bool SocketsStart();
// Windows' words for the last socket error.
std::string SocketErrorText();

}  // namespace pc::host

// What the benchmarks share: the serial modules back at their start-up state,
// and a listening socket on 127.0.0.1 for the door's line to connect to.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "comm/fossilcalls.h"
#include "comm/portswitch.h"
#include "comm/uartdriver.h"
#include "pc/dos.h"
#include "pc/uart.h"

namespace bench {

// No line, the UART and port-switch tables as at start-up, a fresh heap.
inline void ResetSerial() {
  pc::SerialLineStop();
  UartInit();
  pc::HeapInit(600000);
  pc::SerialHardwareReset();
  PortSwitchInit();
  fossilport = 0;
}

// A listening TCP socket on 127.0.0.1 at a free port; returns the descriptor.
inline int ListenLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 1);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace bench

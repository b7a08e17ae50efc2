// A BBS that does not answer a call: a listener on 127.0.0.1 whose queue of
// connections is full, so that a further connect stays in progress (its SYN
// is dropped) as when a host is down behind a firewall.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace qbxtest {

// A listening socket on 127.0.0.1 (on port on, or one the system picks),
// its port in port; -1 when it cannot be made.
inline int LoopbackListen(int backlog, int& port, int on = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(on));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Connects to the listener on port until one connect stays in progress:
// true then; the sockets made (to be closed) in fillers.
inline bool FillQueue(int port, std::vector<int>& fillers) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  for (int i = 0; i < 16; i++) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    fillers.push_back(c);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
    pollfd p{c, POLLOUT, 0};
    if (poll(&p, 1, 300) == 0) return true;
  }
  return false;
}

struct fulllistener {
  int fd = -1;
  int port = 0;
  std::vector<int> fillers;  // the connections that fill the queue, and the last one, left in progress
  bool full = false;         // a connect stayed in progress

  // A listener that accepts nothing (on the port given, or any).
  explicit fulllistener(int on = 0) {
    fd = LoopbackListen(0, port, on);
    if (fd >= 0) full = FillQueue(port, fillers);
  }
  ~fulllistener() {
    for (int c : fillers) close(c);
    if (fd >= 0) close(fd);
  }
};

}  // namespace qbxtest

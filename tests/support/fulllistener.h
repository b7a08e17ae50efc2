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

struct fulllistener {
  int fd = -1;
  int port = 0;
  std::vector<int> fillers;  // the connections that fill the queue, and the last one, left in progress
  bool full = false;         // a connect stayed in progress

  // A listener that accepts nothing (on the port given, or any).
  explicit fulllistener(int on = 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(on));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 0) != 0) return;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    Fill();
  }
  // Connects until one connect stays in progress.
  void Fill() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    for (int i = 0; i < 16 && !full; i++) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers.push_back(c);
      if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
      pollfd p{c, POLLOUT, 0};
      full = poll(&p, 1, 300) == 0;
    }
  }
  ~fulllistener() {
    for (int c : fillers) close(c);
    if (fd >= 0) close(fd);
  }
};

}  // namespace qbxtest

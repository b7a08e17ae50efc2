// Stand-ins for the door channels of BBSes that treat a door's output as
// text, between the door and the caller: what each does to the bytes the
// door sends (the caller's bytes reach the door unchanged), and a relay that
// runs one between two sockets.
//
//   pass      every byte unchanged (a raw channel)
//   lfcrlf    every LF made CR LF (ENiGMA's CP437 text through its terminal encoder)
//   tabff     TAB made spaces to the next multiple of 8, FF made ESC [2J ESC [H,
//             NUL and DEL dropped (Synchronet's default text settings)
//   ffdouble  every FFh doubled (a BBS escaping FFh for telnet itself)
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qbxtest {

enum class channelkind { pass, lfcrlf, tabff, ffdouble };

inline const char* ChannelName(channelkind k) {
  switch (k) {
    case channelkind::pass: return "Pass";
    case channelkind::lfcrlf: return "LfCrLf";
    case channelkind::tabff: return "TabFf";
    default: return "FfDoubled";
  }
}

struct textchannel {
  channelkind kind = channelkind::pass;
  int column = 0;  // for TAB: the column the caller's cursor is in

  // What the caller receives of the door's bytes.
  std::string Through(const uint8_t* b, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
      const uint8_t c = b[i];
      switch (kind) {
        case channelkind::lfcrlf:
          if (c == '\n') out += '\r';
          out += char(c);
          break;
        case channelkind::tabff:
          if (c == '\t') {
            do {
              out += ' ';
              column++;
            } while (column % 8 != 0);
          } else if (c == '\f') {
            out += "\x1b[2J\x1b[H";
            column = 0;
          } else if (c != 0 && c != 0x7F) {
            out += char(c);
            column = c == '\r' ? 0 : c >= 0x20 ? column + 1 : column;
          }
          break;
        case channelkind::ffdouble:
          out += char(c);
          if (c == 0xFF) out += char(c);
          break;
        default: out += char(c);
      }
    }
    return out;
  }
};

// Relays between the door's socket and the caller's until both have closed
// (or nothing moved for 30 s): the door's bytes through the channel, the
// caller's as they are.
inline void RelayChannel(int doorfd, int callerfd, channelkind kind) {
  textchannel ch{kind};
  bool dooropen = true, calleropen = true;
  auto put = [](int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += size_t(n);
    }
    return true;
  };
  while (dooropen || calleropen) {
    pollfd p[2] = {{dooropen ? doorfd : -1, POLLIN, 0}, {calleropen ? callerfd : -1, POLLIN, 0}};
    if (poll(p, 2, 30000) <= 0) break;
    uint8_t buf[4096];
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = recv(doorfd, buf, sizeof buf, 0);
      if (r <= 0 || !put(callerfd, ch.Through(buf, size_t(r)))) {
        dooropen = false;
        shutdown(callerfd, SHUT_WR);
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = recv(callerfd, buf, sizeof buf, 0);
      if (r <= 0 || !put(doorfd, std::string(reinterpret_cast<char*>(buf), size_t(r)))) {
        calleropen = false;
        shutdown(doorfd, SHUT_WR);
      }
    }
  }
}

}  // namespace qbxtest

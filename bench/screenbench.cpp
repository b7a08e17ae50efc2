// screenbench: how fast terminal mode shows ANSI art, against libvterm's own
// parser and screen on the same bytes in the same run.
//
//   build/bench/screenbench [QBXTERM] [MB]
//
// The bytes: MB megabytes (default 20) of ANSI art made here, screen after
// screen as BBS art is drawn (iCE colours, colour changes every few glyphs,
// shading and block glyphs, cursor forward for blank runs, CR LF), with the
// terminal's own menu fixture among them.  qbxterm (--console=none, the line a
// socket pair) takes them all and then answers a cursor position report; the
// time runs from the first byte written to that answer.  libvterm takes the
// same bytes in 8 KB pieces into an 80 x 25 screen.  Three runs each; the best
// of each and their ratio are printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Art(size_t bytes) {
  std::mt19937 rng(93);
  std::string menu;
  {
    std::ifstream f(QBX_SOURCE_DIR "/tests/term/fixtures/menu.ans", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    menu = ss.str();
    // Its position report would be taken for the end.
    for (size_t at; (at = menu.find("\x1b[6n")) != std::string::npos;) menu.erase(at, 4);
  }
  const char glyphs[] = "\xb0\xb1\xb2\xdb\xdc\xdf\xdd\xde\xc4\xcd\xb3\xba\xfa\xf9";
  const char* words[] = {"Cheese", "Cellar", "BBS", "node", "Quibrix", "doors", "files", "mail", "ANSI"};
  std::string s;
  while (s.size() < bytes) {
    s += "\x1b[0m\x1b[2J\x1b[H\x1b[?33h";
    for (int row = 1; row <= 23; row++) {
      int col = 1;
      while (col < 78) {
        int kind = static_cast<int>(rng() % 10);
        if (kind < 3) {
          s += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" +
               std::to_string(40 + rng() % 8) + "m";
        } else if (kind == 3) {
          int n = 1 + static_cast<int>(rng() % 6);
          s += "\x1b[" + std::to_string(n) + "C";
          col += n;
        } else if (kind == 4) {
          std::string w = words[rng() % 9];
          s += w + " ";
          col += static_cast<int>(w.size()) + 1;
        } else {
          int n = 1 + static_cast<int>(rng() % 8);
          char g = glyphs[rng() % (sizeof glyphs - 1)];
          s.append(static_cast<size_t>(n), g);
          col += n;
        }
      }
      s += "\x1b[0m\r\n";
    }
    if (rng() % 4 == 0) s += menu;
  }
  return s;
}

// qbxterm on a socket pair: seconds from the first byte to the answer.
double RunTerm(const std::string& exe, const std::string& art) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("screenbench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    if (sv[1] != 3) {
      dup2(sv[1], 3);
      close(sv[1]);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(exe.c_str(), exe.c_str(), "--console=none", "--line=fd:3", "--seed=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  std::string all = art + "\x1b[6n";
  double start = Now();
  std::thread writer([&] {
    size_t off = 0;
    while (off < all.size()) {
      ssize_t w = write(sv[0], all.data() + off, std::min<size_t>(65536, all.size() - off));
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
  });
  double end = -1;
  char buf[256];
  for (;;) {
    ssize_t r = read(sv[0], buf, sizeof buf);
    if (r <= 0) break;
    if (std::find(buf, buf + r, 'R') != buf + r) {
      end = Now();
      break;
    }
  }
  writer.join();
  close(sv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  return end < 0 ? -1 : end - start;
}

double RunVterm(const std::string& art) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  double start = Now();
  for (size_t off = 0; off < art.size(); off += 8192)
    vterm_input_write(vt, art.data() + off, std::min<size_t>(8192, art.size() - off));
  double t = Now() - start;
  vterm_free(vt);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string exe = argc > 1 ? argv[1] : QBX_TERM_EXE;
  size_t mb = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 20;
  std::string art = Art(mb << 20);
  double mbytes = static_cast<double>(art.size()) / (1 << 20);
  double bestterm = 1e9, bestvterm = 1e9;
  for (int run = 1; run <= 3; run++) {
    double t = RunTerm(exe, art);
    double v = RunVterm(art);
    if (t < 0) {
      std::fprintf(stderr, "screenbench: %s did not answer\n", exe.c_str());
      return 1;
    }
    std::printf("run %d: qbxterm %.2f s (%.1f MB/s), libvterm %.2f s (%.1f MB/s)\n", run, t, mbytes / t, v,
                mbytes / v);
    bestterm = std::min(bestterm, t);
    bestvterm = std::min(bestvterm, v);
  }
  std::printf("%.1f MB: qbxterm %.1f MB/s, libvterm %.1f MB/s, ratio %.2f\n", mbytes, mbytes / bestterm,
              mbytes / bestvterm, bestvterm / bestterm);
  return 0;
}

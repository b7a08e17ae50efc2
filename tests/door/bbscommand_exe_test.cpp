// The command line of each BBS guide (docs/bbs/), read from the guide and run
// on the built program with a fixture of the drop file that BBS writes
// (tests/door/fixtures/bbs/) and the caller's line as that BBS gives it.  The
// caller hangs up at once: each call must get as far as a remote call with the
// fixture's caller and end through carrier loss (exit code 0).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "door/doortest.h"
#include "support/halting.h"
#include "support/runexe.h"

namespace {

namespace fs = std::filesystem;

enum class linekind { stdio, door32socket, tcpback };

struct bbscase {
  const char* bbs;
  const char* bbstype;
  const char* fixture;   // under fixtures/bbs/
  const char* dropname;  // the name the BBS gives the file
  const char* guide;     // under docs/bbs/
  const char* pick;      // a text of the guide's line that holds the command
  linekind line;
  const char* user;      // as the system information shows it
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The door's arguments on the first line of the guide that holds pick: the
// quoted strings of an ENiGMA½ `args: [ ... ]` list, or the words after the
// program's path up to the end of the line or of its code span.  Empty when
// no line holds pick.
std::vector<std::string> GuideCommand(const std::string& guide, const std::string& pick) {
  const std::string text = ReadFile(fs::path(QBX_SOURCE_DIR) / "docs" / "bbs" / guide);
  size_t at = text.find(pick);
  if (at == std::string::npos) return {};
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const std::string line = text.substr(begin, text.find('\n', at) - begin);
  std::vector<std::string> args;
  if (size_t list = line.find("args: ["); list != std::string::npos) {
    const size_t close = line.find(']', list);
    for (size_t q = line.find('"', list); q != std::string::npos && q < close; q = line.find('"', q + 1)) {
      const size_t e = line.find('"', q + 1);
      if (e == std::string::npos) break;
      args.push_back(line.substr(q + 1, e - q - 1));
      q = e;
    }
    return args;
  }
  const std::string program = "/usr/bin/qbx93 ";
  size_t p = line.find(program);
  if (p == std::string::npos) return {};
  std::string rest = line.substr(p + program.size());
  rest = rest.substr(0, rest.find('`'));
  for (size_t w = rest.find_first_not_of(' '); w != std::string::npos; w = rest.find_first_not_of(' ', w)) {
    const size_t e = rest.find(' ', w);
    args.push_back(rest.substr(w, e == std::string::npos ? std::string::npos : e - w));
    w = e;
  }
  return args;
}

// Replaces the BBS's placeholders in each argument.
std::vector<std::string> Expand(const std::vector<std::string>& args, const std::map<std::string, std::string>& with) {
  std::vector<std::string> out;
  for (std::string a : args) {
    for (const auto& [key, value] : with)
      for (size_t at = a.find(key); at != std::string::npos; at = a.find(key, at + value.size()))
        a.replace(at, key.size(), value);
    out.push_back(a);
  }
  return out;
}

// Puts fd on line 2 of a DOOR32.SYS, keeping the file's own line ends.
std::string WithHandle(const std::string& file, int fd) {
  size_t a = file.find('\n') + 1;
  size_t b = file.find_first_of("\r\n", a);
  return file.substr(0, a) + std::to_string(fd) + file.substr(b);
}

TEST(BbsCommandLines, EachGuidesCommandLineStartsARemoteCall) {
  const bbscase cases[] = {
      {"ENiGMA stdio, DOOR.SYS", "DOORSYS", "enigma/DOOR.SYS", "DOOR.SYS", "enigma.md", "args: [ \"--line=stdio\"",
       linekind::stdio, "JOHN SMITH"},
      {"ENiGMA stdio, DORINFO", "QUICK", "enigma/DORINFO3.DEF", "DORINFO3.DEF", "enigma.md",
       "args: [ \"--line=stdio\"", linekind::stdio, "CHEDDAR CHEDDAR"},
      {"ENiGMA socket", "DOORSYS", "enigma/DOOR.SYS", "DOOR.SYS", "enigma.md",
       "args: [ \"--line=tcp:127.0.0.1:{srvPort}\"", linekind::tcpback, "JOHN SMITH"},
      {"Synchronet socket", "DOOR32", "synchronet/DOOR32.SYS", "DOOR32.SYS", "synchronet.md",
       "`/usr/bin/qbx93 --console=none", linekind::door32socket, "JOHN SMITH"},
      {"Synchronet standard", "WWIV", "synchronet/CHAIN.TXT", "CHAIN.TXT", "synchronet.md",
       "`/usr/bin/qbx93 --line=stdio", linekind::stdio, "JOHN SMITH"},
      {"Mystic", "DOOR32", "mystic/DOOR32.SYS", "DOOR32.SYS", "mystic.md", "/usr/bin/qbx93 --console=none",
       linekind::door32socket, "JOHN SMITH"},
      {"Magicka", "DOOR32", "magicka/door32.sys", "door32.sys", "magicka.md", "exec /usr/bin/qbx93",
       linekind::door32socket, "JOHN SMITH"},
      {"WWIV", "WWIV", "wwiv/chain.txt", "chain.txt", "wwiv.md", "/usr/bin/qbx93 --line=stdio", linekind::stdio,
       "JOHN SMITH"},
  };
  for (const bbscase& c : cases) {
    SCOPED_TRACE(c.bbs);
    qbxtest::ScratchDir game;
    const fs::path bbsdir = game.path() / "bbs";
    const std::string node = "3";
    // Where each BBS puts the node's drop files.
    const fs::path dropdir = std::string(c.bbs).rfind("WWIV", 0) == 0 ? bbsdir / "e" / node / "temp"
                             : std::string(c.bbs).rfind("Magicka", 0) == 0 ? bbsdir / ("node" + node)
                                                                          : bbsdir / "node3";
    doortest::WriteFile(game.path() / "QBX93.CTL", std::string("BBSTYPE ") + c.bbstype + "\r\n");
    std::string drop = doortest::Fixture(std::string("bbs/") + c.fixture);

    int sv[2] = {-1, -1}, listener = -1;
    std::thread acceptor;
    std::map<std::string, std::string> with = {
        {"{node}", node},  {"%#", node},   {"%N", node},  {"\"$1\"", node},  // the shell removes the quotes
        {"{dropFileDir}", dropdir.string() + "/"}, {"%n", dropdir.string() + "/"}, {"%P", dropdir.string() + "/"},
        // The guides' own example directories.
        {"/home/bbs/magicka", bbsdir.string()}, {"/home/wwiv", bbsdir.string()}};
    if (c.line == linekind::door32socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      drop = WithHandle(drop, sv[0]);
      close(sv[1]);  // the caller has hung up already
      sv[1] = -1;
    } else if (c.line == linekind::tcpback) {
      listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(listener, 1), 0);
      socklen_t len = sizeof a;
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
      with["{srvPort}"] = std::to_string(ntohs(a.sin_port));
      acceptor = std::thread([listener] {
        int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0) close(fd);  // the caller goes at once
      });
    }
    doortest::WriteFile(dropdir / c.dropname, drop);
    const std::vector<std::string> command = GuideCommand(c.guide, c.pick);
    ASSERT_FALSE(command.empty()) << "docs/bbs/" << c.guide << " has no command line with: " << c.pick;
    EXPECT_NE(std::find(command.begin(), command.end(), "--console=none"), command.end())
        << "a BBS starts the door headless";
    std::vector<std::string> args = Expand(command, with);
    args.push_back("--console-log=" + (game.path() / "log.txt").string());
    qbxtest::exeresult r = qbxtest::RunExe(args, game.path().string());
    if (acceptor.joinable()) acceptor.join();
    if (listener >= 0) close(listener);
    if (sv[0] >= 0) close(sv[0]);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.code, 0) << r.err;
    std::ifstream in(game.path() / "log.txt", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("       Local: FALSE\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("        User: ") + c.user + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Node number: 3\r\n"), std::string::npos) << log;
    EXPECT_EQ(r.err.find("--line=stdio"), std::string::npos) << "a line was missing: " << r.err;
  }
}

}  // namespace

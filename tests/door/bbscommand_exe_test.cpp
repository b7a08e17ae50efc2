// The command line of each BBS guide in the README, run on the built program
// with a fixture of the drop file that BBS writes (tests/door/fixtures/bbs/)
// and the caller's line as that BBS gives it.  The caller hangs up at once:
// each call must get as far as a remote call with the fixture's caller and
// end through carrier loss (exit code 0).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  std::vector<std::string> command;  // as in the README, placeholders included
  linekind line;
  const char* user;      // as the system information shows it
};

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
      {"ENiGMA stdio, DOOR.SYS", "DOORSYS", "enigma/DOOR.SYS", "DOOR.SYS",
       {"--line=stdio", "--console=none", "/N{node}", "/P{dropFileDir}"}, linekind::stdio, "JOHN SMITH"},
      {"ENiGMA stdio, DORINFO", "QUICK", "enigma/DORINFO3.DEF", "DORINFO3.DEF",
       {"--line=stdio", "--console=none", "/N{node}", "/P{dropFileDir}"}, linekind::stdio, "CHEDDAR CHEDDAR"},
      {"ENiGMA socket", "DOORSYS", "enigma/DOOR.SYS", "DOOR.SYS",
       {"--line=tcp:127.0.0.1:{srvPort}", "--console=none", "/N{node}", "/P{dropFileDir}"}, linekind::tcpback,
       "JOHN SMITH"},
      {"Synchronet socket", "DOOR32", "synchronet/DOOR32.SYS", "DOOR32.SYS", {"--console=none", "/N%#", "/P%n"},
       linekind::door32socket, "JOHN SMITH"},
      {"Synchronet standard", "WWIV", "synchronet/CHAIN.TXT", "CHAIN.TXT",
       {"--line=stdio", "--console=none", "/N%#", "/P%n"}, linekind::stdio, "JOHN SMITH"},
      {"Mystic", "DOOR32", "mystic/DOOR32.SYS", "DOOR32.SYS", {"--console=none", "/N%N", "/P%P"},
       linekind::door32socket, "JOHN SMITH"},
      {"Magicka", "DOOR32", "magicka/door32.sys", "door32.sys", {"--console=none", "/N\"$1\"", "/P{bbspath}/node\"$1\"/"},
       linekind::door32socket, "JOHN SMITH"},
      {"WWIV", "WWIV", "wwiv/chain.txt", "chain.txt", {"--line=stdio", "--console=none", "/N%N", "/P{wwiv}/e/%N/temp/"},
       linekind::stdio, "JOHN SMITH"},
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
        {"{bbspath}", bbsdir.string()}, {"{wwiv}", bbsdir.string()}};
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
    std::vector<std::string> args = Expand(c.command, with);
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

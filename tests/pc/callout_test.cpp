// Calling out: every call (the door's --line=tcp: among them) is bounded on
// the PC clock, over the name's lookup and every address together, wakes
// about once a second, and runs the program's wait pass, which may give the
// call up.  The lookup runs on a thread of its own; one that never answers
// is left behind without harm.
#include "pc/host/callout.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "pc/callwait.h"
#include "pc/clock.h"
#include "pc/host/line.h"
#include "pc/idle.h"
#include "support/fulllistener.h"
#include "support/serialline.h"

namespace {

// A lookup that answers only when the test lets it (never, within a call).
struct stucklookup {
  std::mutex lock;
  std::condition_variable cv;
  bool released = false, ended = false;
  std::string host;
};

class CallOut : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxtest::SerialReset();
    pc::callwait = pc::callwaitrec{};
    pc::ClockSetManual(12, 0, 0);
  }
  void TearDown() override {
    pc::callwait = pc::callwaitrec{};
    qbxtest::SerialReset();
    pc::ClockSetReal();
  }
  // Counts the wait's passes; gives up on pass giveupat (0: never).
  void CountPasses(int giveupat = 0) {
    passes = 0;
    pc::callwait.waitpass = [this, giveupat] {
      ++passes;
      return giveupat == 0 || passes < giveupat;
    };
  }
  int passes = 0;
};

struct boundcase {
  const char* what;
  bool stucklookup;  // else: a listener that does not answer
  int giveupat;      // the wait pass that gives the call up (0: none)
  const char* says;
};

TEST_F(CallOut, ACallThatGetsNoAnswerEndsInThirtySecondsOrWhenGivenUp) {
  const boundcase cases[] = {
      {"no answer to the connection", false, 0, "no answer from 127.0.0.1:"},
      {"given up while connecting", false, 3, "was given up"},
      {"no answer to the name's lookup", true, 0, "cannot resolve bbs.example.org: no answer within 30 seconds"},
      {"given up while looking up", true, 3, "the call to bbs.example.org:23 was given up"},
  };
  pc::IdleAddTimer([] { return pc::ClockMs() + 1000; });  // every wait moves the clock on at once
  for (const boundcase& c : cases) {
    SCOPED_TRACE(c.what);
    qbxtest::fulllistener bbs;
    ASSERT_TRUE(bbs.full) << "the listener's queue could not be filled";
    auto stuck = std::make_shared<stucklookup>();
    if (c.stucklookup) {
      pc::callwait.resolve = [stuck](const std::string& host, const std::string&, std::vector<pc::resolvedaddrrec>&) {
        std::unique_lock<std::mutex> g(stuck->lock);
        stuck->host = host;  // its own copy, whatever the caller did meanwhile
        stuck->cv.wait(g, [&] { return stuck->released; });
        stuck->ended = true;
        stuck->cv.notify_all();
        return std::string("answered too late");
      };
    }
    CountPasses(c.giveupat);
    const std::string line =
        c.stucklookup ? std::string("tcp:bbs.example.org:23") : "tcp:127.0.0.1:" + std::to_string(bbs.port);
    const int64_t start = pc::ClockMs();
    std::string err = pc::SerialLineStart(line, false);
    const int64_t took = pc::ClockMs() - start;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(pc::host::LinePresent());
    if (c.giveupat) {
      EXPECT_LE(took, 3000) << "given up at once";
    } else {
      EXPECT_GE(took, 30000);
      EXPECT_LE(took, 31000) << "30 seconds in all, not the kernel's two minutes";
      EXPECT_GE(passes, 29);
      EXPECT_LE(passes, 32) << "the wait wakes about once a second";
    }
    // The lookup left behind ends when it may, on what it owns.
    {
      std::unique_lock<std::mutex> g(stuck->lock);
      stuck->released = true;
      stuck->cv.notify_all();
      if (c.stucklookup) {
        EXPECT_TRUE(stuck->cv.wait_for(g, std::chrono::seconds(10), [&] { return stuck->ended; }));
        EXPECT_EQ(stuck->host, "bbs.example.org");
      }
    }
    pc::callwait = pc::callwaitrec{};
  }
}

// A name that is found goes on to the connection (the lookup's thread
// wakes the wait); one that is not says why.
TEST_F(CallOut, AFoundNameIsCalledAndAMissingOneSaysWhy) {
  qbxtest::fulllistener bbs;
  pc::callwait.resolve = [](const std::string& host, const std::string& service,
                            std::vector<pc::resolvedaddrrec>& out) {
    if (host != "cellar.example") return std::string("Name or service not known");
    return pc::host::HostResolve("127.0.0.1", service, out);
  };
  std::string err;
  int fd = pc::host::CallConnect("nowhere.example", bbs.port, false, err);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(err, "cannot resolve nowhere.example: Name or service not known");
  // A listener that answers.
  int port = 0;
  const int l = qbxtest::LoopbackListen(4, port);
  ASSERT_GE(l, 0);
  fd = pc::host::CallConnect("cellar.example", port, false, err);
  EXPECT_GE(fd, 0) << err;
  EXPECT_EQ(err, "");
  if (fd >= 0) close(fd);
  close(l);
}

}  // namespace

// A bound of its own for a test whose fault would otherwise show only as
// ctest's time-out: once the real time is up, a thread of its own raises
// both stop requests (a hang-up and a request to end), which the waits of
// both programs answer by ending what is under way (also a relay to a
// transfer program, whose passes look at them); the test then says so.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/idle.h"
#include "pc/signals.h"

namespace qbxtest {

struct watchdog {
  explicit watchdog(int seconds) {
    thread_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> g(lock_);
      if (cv_.wait_for(g, std::chrono::seconds(seconds), [this] { return done_; })) return;
      fired = true;
      pc::StopRaise(pc::STOP_HANGUP);
      pc::StopRaise(pc::STOP_TERMINATE);
    });
  }
  ~watchdog() {
    {
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  watchdog(const watchdog&) = delete;
  watchdog& operator=(const watchdog&) = delete;
  std::atomic<bool> fired{false};  // the time ran out

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace qbxtest

/*
 * Bounds the waits of an outgoing call by polling a condition against a PC-clock deadline; a name
 * lookup runs on a detached thread whose finish is one such condition.
 */
#include "pc/callwait.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "pc/clock.h"
#include "pc/idle.h"

namespace pc {

callwaitrec callwait;

namespace {

// What a lookup's thread and the caller share; the thread holds it as long
// as it runs, so the caller may stop waiting at any time.
struct lookuprec {
  std::mutex lock;
  bool done = false;
  std::string err;
  std::vector<resolvedaddrrec> out;
};

}  // namespace

// A condition already met wins even past the deadline, as ready is tested first. With 400 ms left
// the sleep is capped at 400, not 1000.
int CallWaitFor(const std::function<bool()>& ready, int64_t deadline) {
  for (;;) {
    if (ready()) return CALL_READY;
    if (callwait.waitpass && !callwait.waitpass()) return CALL_GIVENUP;
    const int64_t left = deadline - ClockMs();
    if (left <= 0) return CALL_TIMEOUT;
    IdleWait(static_cast<int>(std::min(left, CALL_SLICE_MS)));
  }
}

int CallResolve(const std::string& host, const std::string& service, const resolverfn& resolve, int64_t deadline,
                std::vector<resolvedaddrrec>& out, std::string& err) {
  auto job = std::make_shared<lookuprec>();
  std::thread([job, host, service, resolve] {
    std::vector<resolvedaddrrec> found;
    std::string why = resolve(host, service, found);
    {
      // Taken only after the blocking lookup, so the waiter's check of done is not held up
      // meanwhile.
      std::lock_guard<std::mutex> g(job->lock);
      job->out = std::move(found);
      job->err = std::move(why);
      job->done = true;
    }
    // Comes after done is set, so the woken waiter finds the result.
    IdleWake();
  }).detach();
  const int w = CallWaitFor(
      [&job] {
        std::lock_guard<std::mutex> g(job->lock);
        return job->done;
      },
      deadline);
  // Here out and err stay untouched; a late result goes away with the last reference to job.
  if (w != CALL_READY) return w;
  std::lock_guard<std::mutex> g(job->lock);
  out = std::move(job->out);
  err = std::move(job->err);
  return CALL_READY;
}

}  // namespace pc

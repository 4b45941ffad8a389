#pragma once
// One D-Bus connection driven by a thread of its own. sd-bus is not thread-safe, so every use of the
// connection (calls, replies, signals, exported objects) happens on that thread: other threads hand
// it jobs and, when they need an answer, wait for it with a time limit.
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace dv::platform::dbus {

using Clock = std::chrono::steady_clock;

class Loop {
 public:
  explicit Loop(std::unique_ptr<sdbus::IConnection> connection);
  // Stops the thread, then closes the connection.
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Runs `job` on the loop thread, after the jobs posted before it; the job is destroyed as soon as
  // it has run.
  void post(std::function<void()> job);
  // Runs `job` on the loop thread at `when` (or soon after).
  void post_at(Clock::time_point when, std::function<void()> job);

  // Runs `job` on the loop thread and gives its result; none when it has not run within `limit`.
  // On the loop thread itself the job runs at once. The job, with all it holds, is destroyed before
  // the caller hears its result: what the caller lets go afterwards is never held by the loop thread.
  template <class R>
  std::optional<R> run(std::function<R()> job, std::chrono::milliseconds limit) {
    if (on_loop_thread()) return job();
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<R> value;
    };
    auto done = std::make_shared<Done>();
    post([done, job = std::move(job)]() mutable {
      auto value = std::exchange(job, nullptr)();
      std::lock_guard lock(done->mutex);
      done->value = std::move(value);
      done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait_for(lock, limit, [&] { return done->value.has_value(); });
    return std::move(done->value);
  }

  bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Stops the thread; jobs not yet run are dropped. Owners stop the loop before they release what
  // the loop thread uses (proxies, exported objects), and only then the connection. Never called on
  // the loop thread (a thread cannot wait for its own end).
  void stop();

  // The connection; only on the loop thread.
  sdbus::IConnection& connection() { return *connection_; }

  // For tests: every loop thread sleeps this long after each batch of jobs it has run, so that what a
  // batch leaves behind is let go late, after its callers have gone on.
  static void pause_after_jobs_for_tests(std::chrono::milliseconds pause);

 private:
  void run_loop();
  void wake();

  std::unique_ptr<sdbus::IConnection> connection_;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::pair<Clock::time_point, std::function<void()>>> timers_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dv::platform::dbus

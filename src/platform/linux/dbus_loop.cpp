/*
 * Runs posted jobs, due timers and the bus connection on one thread. Other threads add work under
 * mutex_ and then write to an eventfd. The loop takes the whole queue in one swap, runs it with
 * the lock released, so that jobs may post more, and starts over. Only a pass that found nothing
 * to run serves the bus and sleeps in poll.
 */
#include "platform/linux/dbus_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <utility>

namespace dv::platform::dbus {
namespace {

std::atomic<std::chrono::milliseconds::rep> pause_after_jobs{0};

}  // namespace

void Loop::pause_after_jobs_for_tests(std::chrono::milliseconds pause) { pause_after_jobs = pause.count(); }

Loop::Loop(std::unique_ptr<sdbus::IConnection> connection) : connection_(std::move(connection)) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Started last, because the new thread reads wake_fd_ and the queues at once.
  thread_ = std::thread([this] { run_loop(); });
}

Loop::~Loop() {
  stop();
  connection_.reset();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// May run again, as when an owner stops the loop and the destructor follows: the second call finds
// no thread left to join.
void Loop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable() && !on_loop_thread()) thread_.join();
  // Jobs left behind hold callbacks; they go here, on the stopping thread.
  std::lock_guard lock(mutex_);
  jobs_.clear();
  timers_.clear();
}

void Loop::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // Comes after the job is queued: if the loop has just taken the queue, the pending eventfd makes
  // its next poll return at once.
  wake();
}

void Loop::post_at(Clock::time_point when, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    timers_.emplace_back(when, std::move(job));
  }
  wake();
}

void Loop::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void Loop::run_loop() {
  bool broken = false;  // the bus went away: nothing more arrives, posted jobs still run (and fail)
  for (;;) {
    // Jobs and due timers first, then whatever the connection has queued.
    std::deque<std::function<void()>> jobs;
    std::vector<std::function<void()>> due;
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs.swap(jobs_);
      const auto now = Clock::now();
      // Timers still ahead go to the front and due ones to the back; the order among due timers is
      // not kept.
      auto split = std::partition(timers_.begin(), timers_.end(), [&](auto& t) { return t.first > now; });
      for (auto it = split; it != timers_.end(); ++it) due.push_back(std::move(it->second));
      timers_.erase(split, timers_.end());
      for (auto& [when, _] : timers_) {
        // Rounded up: 0.4 ms left gives 1, where 0 would have the loop spin until the timer is
        // due.
        const auto ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
    }
    // Each job goes as soon as it has run: what it holds is not kept through the rest of the batch.
    const bool ran = !jobs.empty() || !due.empty();
    for (; !jobs.empty(); jobs.pop_front()) std::exchange(jobs.front(), nullptr)();
    for (auto& job : due) std::exchange(job, nullptr)();
    if (ran) {
      if (const auto pause = pause_after_jobs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      // A job may have posted more work, made a timer due or stopped the loop, so all of that is
      // looked at again before sleeping.
      continue;
    }

    pollfd fds[2];
    nfds_t count = 0;
    if (!broken) {
      try {
        while (connection_->processPendingRequest()) {
        }
        // Asked for after the drain, since handling messages can change what the bus waits for.
        const auto data = connection_->getEventLoopPollData();
        fds[count++] = {data.fd, data.events, 0};
        const int bus_timeout = data.getPollTimeout();
        if (bus_timeout >= 0) timeout = timeout < 0 ? bus_timeout : std::min(timeout, bus_timeout);
      } catch (const sdbus::Error& e) {
        std::cerr << "D-Bus connection lost: " << e.getMessage() << std::endl;
        broken = true;
      }
    }
    fds[count++] = {wake_fd_, POLLIN, 0};
    if (::poll(fds, count, timeout) < 0 && errno != EINTR) broken = true;
    std::uint64_t woken;
    // Resets the counter, so many posts cost one wake-up; being non-blocking, it returns at once
    // when poll ended for another reason.
    [[maybe_unused]] auto n = ::read(wake_fd_, &woken, sizeof woken);
  }
}

}  // namespace dv::platform::dbus

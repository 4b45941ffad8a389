#pragma once
// The UI thread of the GTK backend: work posted to the main context, and calls from other threads
// that wait for their result until the loop has ended.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace dv::shell::gtk {

class UiThread {
 public:
  UiThread() : id_(std::this_thread::get_id()) {}  // the constructing thread is the UI thread

  bool here() const { return std::this_thread::get_id() == id_; }
  // The loop has ended: waiting calls give up and no more UI work is done.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

  static void post(std::function<void()> fn);
  static void post_after(std::chrono::milliseconds delay, std::function<void()> fn);
  // Runs fn now when on the UI thread, else posts it.
  void invoke(std::function<void()> fn) {
    if (here())
      fn();
    else
      post(std::move(fn));
  }

  // Runs fn on the UI thread and waits for its result; `stopped` when the loop has ended.
  template <class T, class F>
  T call(T stopped, F&& fn) {
    if (here()) return fn();
    if (stopped_) return stopped;
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    post([done, &fn] { done->set_value(fn()); });
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (stopped_) return stopped;
    return result.get();
  }

 private:
  std::thread::id id_;
  std::atomic<bool> stopped_{false};
};

}  // namespace dv::shell::gtk

#pragma once
// What the link tests share: a shell that records events, a runtime, and running a command body
// to its reply.
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "main/command_failure.hpp"
#include "shell/app.hpp"

namespace dv::test {

struct Event {
  std::string name;
  Json payload;
};

class RecordingApp : public shell::App {
 public:
  bool create_window(const shell::WindowOptions&) override { return false; }
  bool window_exists(std::string_view) override { return false; }
  bool show(std::string_view) override { return false; }
  bool hide(std::string_view) override { return false; }
  bool focus(std::string_view) override { return false; }
  bool unminimize(std::string_view) override { return false; }
  bool close(std::string_view) override { return false; }
  bool set_always_on_top(std::string_view, bool) override { return false; }
  bool set_position(std::string_view, shell::Position) override { return false; }
  bool set_size(std::string_view, shell::Size) override { return false; }
  bool set_min_size(std::string_view, shell::Size) override { return false; }
  bool set_ignore_cursor_events(std::string_view, bool) override { return false; }
  std::optional<std::string> title(std::string_view) override { return std::nullopt; }
  std::optional<bool> is_visible(std::string_view) override { return std::nullopt; }
  std::optional<bool> is_minimized(std::string_view) override { return std::nullopt; }
  std::optional<shell::Position> outer_position(std::string_view) override { return std::nullopt; }
  std::optional<shell::Size> outer_size(std::string_view) override { return std::nullopt; }
  std::optional<double> scale_factor(std::string_view) override { return std::nullopt; }
  std::vector<shell::MonitorInfo> monitors() override { return {}; }
  std::optional<shell::Position> cursor_position() override { return std::nullopt; }
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  void invoke_on_ui(std::function<void()> fn) override { fn(); }
  void invoke_on_ui_after(std::chrono::milliseconds, std::function<void()>) override {}
  bool on_ui_thread() const override { return true; }
  std::optional<std::string> create_tray(const shell::TrayOptions&) override { return "no tray"; }
  bool tray_available() override { return false; }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  bool write_clipboard_text(std::string) override { return false; }
  const shell::AppIdentity& identity() const override {
    static const shell::AppIdentity none;
    return none;
  }
  void exit(int) override {}

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }

  std::vector<Event> events(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until `done()` holds, re-checking at every event (a generous cap stops a hung test).
  template <class Pred>
  bool wait_for(Pred done, std::chrono::milliseconds cap = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + cap;
    for (;;) {
      std::unique_lock lock(mutex_);
      const auto seen = events_.size();
      lock.unlock();
      if (done()) return true;
      lock.lock();
      if (!changed_.wait_until(lock, until, [&] { return events_.size() != seen; })) return done();
    }
  }

  // The bytes of every "connection_data" of one link, joined.
  std::vector<std::uint8_t> data_of(std::uint64_t id) const {
    std::vector<std::uint8_t> out;
    for (const auto& e : events("connection_data"))
      if (e.payload["connectionId"] == id)
        for (const auto& b : e.payload["data"]) out.push_back(b.get<std::uint8_t>());
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

struct Outcome {
  bool ok;
  Json value;
};

// Runs a command body on the runtime and waits for its reply.
inline Outcome run_body(Runtime& runtime, Task<Json> body) {
  auto future = asio::co_spawn(runtime.io(), std::move(body), asio::use_future);
  try {
    return {true, future.get()};
  } catch (const CommandFailure& f) {
    return {false, f.value()};
  }
}

template <class T>
T run_task(Runtime& runtime, Task<T> task) {
  return asio::co_spawn(runtime.io(), std::move(task), asio::use_future).get();
}

}  // namespace dv::test

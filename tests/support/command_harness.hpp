#pragma once
// A command context over a real runtime and an App that has no windows (it records the events it
// is asked to send), and a call whose reply is recorded together with the thread that gave it.
#include "main/command_context.hpp"
#include "shell/call.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>
#include <thread>

namespace dv::test {

class NoWindowsApp : public shell::App {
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
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  void invoke_on_ui(std::function<void()> fn) override { fn(); }
  void invoke_on_ui_after(std::chrono::milliseconds, std::function<void()>) override {}
  bool on_ui_thread() const override { return true; }
  std::optional<std::string> create_tray(const shell::TrayOptions&) override { return "no tray"; }
  bool tray_available() override { return false; }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  bool write_clipboard_text(std::string) override { return false; }
  const shell::AppIdentity& identity() const override { return identity_; }
  void exit(int) override {}

  // Events sent to every window, in order.
  std::vector<std::pair<std::string, Json>> emitted() {
    std::lock_guard lock(mutex);
    return events;
  }

 private:
  shell::AppIdentity identity_;
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
};

struct Outcome {
  bool ok = false;
  Json value;
  std::thread::id thread;
  int settlements = 0;
};

// One call and what became of its reply.
struct RecordedCall {
  shell::CommandCall call;
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  std::shared_ptr<std::promise<void>> done = std::make_shared<std::promise<void>>();
  std::future<void> settled = done->get_future();

  RecordedCall(std::string name, shell::Body body, std::string window = "main") {
    call.name = std::move(name);
    call.body = std::move(body);
    call.window = std::move(window);
    call.reply = shell::Reply([o = outcome, d = done](bool ok, Json value) {
      o->ok = ok;
      o->value = std::move(value);
      o->thread = std::this_thread::get_id();
      if (++o->settlements == 1) d->set_value();
    });
  }

  bool answered() const { return settled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Waits for a task's reply; a generous bound only so that a lost reply fails instead of hanging.
  const Outcome& wait() {
    if (settled.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      throw std::runtime_error("no reply");
    return *outcome;
  }
};

struct CommandHarness {
  NoWindowsApp app;
  Runtime runtime{2, 2};
  transport::ActiveConnection connection;
  CommandContext ctx{app, runtime, connection};
};

}  // namespace dv::test

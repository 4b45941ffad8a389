#pragma once
// The shell without GTK: windows are records, pages are messages posted by the test, and events
// delivered to pages are recorded. It routes page calls through the same IPC path as the desktop
// backend, so native tests exercise the real dispatch. UI work queued from other threads runs
// when the test pumps (pump, call, pump_until).
#include "shell/app.hpp"
#include "shell/event_listeners.hpp"
#include "shell/ipc.hpp"
#include "shell/shell.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace dv::shell::headless {

struct WindowState {
  WindowOptions options;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool focusable = true;
  bool always_on_top = false;
  bool ignore_cursor_events = false;
  bool closable = true;
  Position position;  // physical pixels; the headless screen's scale factor is 1
  Size size;
  std::optional<Size> min_size;
};

struct Emission {
  std::optional<std::string> target;  // none: every window
  std::string event;
  Json payload;
};

struct Delivery {  // an event that reached a listening page
  std::string window;
  std::string event;
  Json payload;
};

struct Settled {
  bool ok;
  Json value;
};

class HeadlessApp final : public App {
 public:
  HeadlessApp(Context context, Handlers handlers);
  ~HeadlessApp() override;

  // Creates the configured windows and runs the setup step; its error text on failure.
  Expected<void> start();

  // A page message from the webview of `window`, exactly as the desktop backend receives it.
  void post(const std::string& window, std::string_view message, std::function<void(bool ok, Json value)> done);
  // Posts and pumps until the reply settles (nullopt when it does not within the timeout).
  std::optional<Settled> call(const std::string& window, std::string_view message,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Runs the UI work queued so far; pump_until also waits for more until pred() holds.
  void pump();
  bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // What happened.
  std::optional<WindowState> window(std::string_view label) const;
  std::vector<Emission> emissions() const;
  std::vector<Delivery> deliveries() const;
  std::optional<int> exit_code() const;
  std::optional<std::string> clipboard() const;
  const std::optional<TrayOptions>& tray() const { return tray_; }

  // What a user or the system does.
  bool request_close(std::string_view label);  // the close button; false when vetoed or no window
  void second_start(std::vector<std::string> args, std::string cwd);
  void choose_tray_item(std::string_view id);
  void set_tray_available(bool available) { tray_available_ = available; }

  // App
  bool create_window(const WindowOptions& options) override;
  bool window_exists(std::string_view label) override;
  bool show(std::string_view label) override;
  bool hide(std::string_view label) override;
  bool focus(std::string_view label) override;
  bool unminimize(std::string_view label) override;
  bool close(std::string_view label) override;
  bool set_always_on_top(std::string_view label, bool on) override;
  bool set_focusable(std::string_view label, bool focusable) override;
  bool set_physical_position(std::string_view label, PhysicalPosition p) override;
  bool set_physical_size(std::string_view label, PhysicalSize s) override;
  bool set_position(std::string_view label, Position p) override;
  bool set_size(std::string_view label, Size s) override;
  bool set_min_size(std::string_view label, Size s) override;
  bool set_ignore_cursor_events(std::string_view label, bool ignore) override;
  bool set_closable(std::string_view label, bool closable) override;
  std::optional<std::string> title(std::string_view label) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<bool> is_minimized(std::string_view label) override;
  std::optional<Position> outer_position(std::string_view label) override;
  std::optional<Size> outer_size(std::string_view label) override;
  std::optional<Size> inner_size(std::string_view label) override;
  std::optional<double> scale_factor(std::string_view label) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<Position> cursor_position() override;
  bool transparency_supported() override { return true; }
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  bool page_listens(std::string_view label, std::string_view event) override;
  void invoke_on_ui(std::function<void()> fn) override;
  // Waits for the test to pump when called from another thread.
  bool run_on_ui(std::function<void()> fn) override;
  void invoke_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  // The test's clock for delayed UI work: runs what falls due within the step.
  void advance(std::chrono::milliseconds step);
  bool on_ui_thread() const override;
  Expected<void> create_tray(const TrayOptions& options) override;
  bool tray_available() override { return tray_available_; }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override;
  bool write_clipboard_text(std::string text) override;
  const AppIdentity& identity() const override { return context_.identity; }
  void exit(int code) override;

  // Test double for a screen.
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_cursor(std::optional<Position> p);
  // Marks a window's state directly (a minimise by the window manager, say).
  bool set_minimized(std::string_view label, bool minimized);

 private:
  template <class F>
  auto with_window(std::string_view label, F&& f) -> decltype(f(std::declval<WindowState&>()));
  void deliver(const std::optional<std::string>& target, std::string_view event, const Json& payload);

  Context context_;
  Handlers handlers_;
  EventListeners listeners_;
  IpcRouter router_;
  std::thread::id ui_thread_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t wakeups_ = 0;
  std::chrono::milliseconds now_{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>>
      timers_;  // bumped by every settled reply and queued task
  std::map<std::string, WindowState, std::less<>> windows_;
  std::vector<Emission> emissions_;
  std::vector<Delivery> deliveries_;
  std::optional<int> exit_code_;
  std::optional<std::string> clipboard_;
  std::vector<MonitorInfo> monitors_;
  std::optional<Position> cursor_;
  std::optional<TrayOptions> tray_;
  bool tray_available_ = true;
};

}  // namespace dv::shell::headless

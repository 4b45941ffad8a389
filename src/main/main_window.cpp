/*
 * Brings the main window forward and, while a tray is available, turns its close into a hide. A
 * second start, the show command and the toggle meet in show_main_window, which raises the window
 * and has a UI timer lower it again. An atomic counter ties each timer to the show that set it.
 */
#include "main/main_window.hpp"

#include "commands/command_failure.hpp"
#include "floating/floating_commands.hpp"
#include "main/close_guard.hpp"

#include <atomic>
#include <chrono>

namespace dv {
namespace {

constexpr std::chrono::milliseconds kOnTopFor{250};
const std::string kNotFound = "main window not found";

// Each bring-to-front re-arms the reset: an earlier show's timer must not cut a later one short.
std::atomic<std::uint64_t> g_show_generation{0};

}  // namespace

void show_main_window(shell::App& app) {
  if (!app.window_exists(kMainWindow)) return;
  app.show(kMainWindow);
  app.unminimize(kMainWindow);
  app.set_always_on_top(kMainWindow, true);
  app.focus(kMainWindow);
  // Shows at 0 ms and 100 ms take generations 1 and 2. The timer due at 250 ms finds 2 and does
  // nothing; the one due at 350 ms matches and lowers the window.
  const auto generation = ++g_show_generation;
  app.invoke_on_ui_after(kOnTopFor, [&app, generation] {
    if (g_show_generation == generation) app.set_always_on_top(kMainWindow, false);
  });
}

void on_window_event(shell::App& app, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::close_requested) return;
  if (event.label == kMainWindow) {
    if (!app.tray_available()) {  // nothing could bring a hidden window back: closing it quits
      close_main_without_tray(app, event);
      return;
    }
    event.veto_close();
    app.hide(kMainWindow);
    app.emit("main_window_hidden", nullptr);
  } else if (event.label == "floating") {
    floating::capsule_closed(app);
  }
}

void single_instance_callback(shell::App& app, std::vector<std::string>, std::string) { show_main_window(app); }

Task<void> main_window_show(shell::App& app) {
  if (!app.window_exists(kMainWindow)) throw CommandFailure(kNotFound);
  show_main_window(app);
  co_return;
}

Task<bool> main_window_toggle(shell::App& app) {
  if (!app.window_exists(kMainWindow)) throw CommandFailure(kNotFound);
  // An unknown visibility counts as hidden, so the toggle then shows the window.
  if (app.is_visible(kMainWindow).value_or(false)) {
    app.hide(kMainWindow);
    app.emit("main_window_hidden", nullptr);
    co_return false;
  }
  show_main_window(app);
  app.emit("main_window_shown", nullptr);
  co_return true;
}

Task<bool> main_window_visible(shell::App& app) { co_return app.is_visible(kMainWindow).value_or(false); }

}  // namespace dv

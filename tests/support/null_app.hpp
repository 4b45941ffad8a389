/*
 * Stands in for the shell where a test needs an App but no desktop. Window commands report failure
 * and window queries come back empty, so callers take their paths for a missing window. Work
 * handed to the UI thread runs inline on the calling thread, which keeps tests free of an event
 * loop. Delayed work and emitted events are dropped.
 */
#pragma once
// An App with no windows, no tray and no clipboard: every operation does nothing and answers
// "absent". Test doubles derive from it and override only what they observe.
#include "shell/app.hpp"

namespace dv::test {

class NullApp : public shell::App {
 public:
  bool create_window(const shell::WindowOptions&) override { return false; }
  bool window_exists(std::string_view) override { return false; }
  bool show(std::string_view) override { return false; }
  bool hide(std::string_view) override { return false; }
  bool focus(std::string_view) override { return false; }
  bool unminimize(std::string_view) override { return false; }
  bool close(std::string_view) override { return false; }
  bool set_always_on_top(std::string_view, bool) override { return false; }
  bool set_focusable(std::string_view, bool) override { return false; }
  bool set_physical_position(std::string_view, shell::PhysicalPosition) override { return false; }
  bool set_physical_size(std::string_view, shell::PhysicalSize) override { return false; }
  bool set_position(std::string_view, shell::Position) override { return false; }
  bool set_size(std::string_view, shell::Size) override { return false; }
  bool set_min_size(std::string_view, shell::Size) override { return false; }
  bool set_ignore_cursor_events(std::string_view, bool) override { return false; }
  bool set_closable(std::string_view, bool) override { return false; }
  std::optional<std::string> title(std::string_view) override { return std::nullopt; }
  // An empty answer differs from false, which would mean a window that exists but is hidden.
  std::optional<bool> is_visible(std::string_view) override { return std::nullopt; }
  std::optional<bool> is_minimized(std::string_view) override { return std::nullopt; }
  std::optional<shell::Position> outer_position(std::string_view) override { return std::nullopt; }
  std::optional<shell::Size> outer_size(std::string_view) override { return std::nullopt; }
  std::optional<shell::Size> inner_size(std::string_view) override { return std::nullopt; }
  std::optional<double> scale_factor(std::string_view) override { return std::nullopt; }
  std::vector<shell::MonitorInfo> monitors() override { return {}; }
  std::optional<shell::Position> cursor_position() override { return std::nullopt; }
  bool transparency_supported() override { return false; }
  void emit(std::string_view, const Json&) override {}
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  bool page_listens(std::string_view, std::string_view) override { return false; }
  // The task has finished when this returns, so a caller holding a non-recursive mutex that fn
  // also locks would deadlock.
  void invoke_on_ui(std::function<void()> fn) override { fn(); }
  // True here means that fn has already run to its end.
  bool run_on_ui(std::function<void()> fn) override {
    fn();
    return true;
  }
  // The callback is destroyed without being called; a test that depends on a timer must override
  // this.
  void invoke_on_ui_after(std::chrono::milliseconds, std::function<void()>) override {}
  // True on whichever thread asks, in keeping with tasks running inline.
  bool on_ui_thread() const override { return true; }
  Expected<void> create_tray(const shell::TrayOptions&) override { return unexpected("no tray"); }
  bool tray_available() override { return false; }
  // Calls done once, before returning, so state that done uses must be ready beforehand.
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  bool write_clipboard_text(std::string) override { return false; }
  // The reference points into this object and must not outlive it.
  const shell::AppIdentity& identity() const override { return identity_; }
  // Returns to the caller, so statements after an exit call still run.
  void exit(int) override {}

 private:
  shell::AppIdentity identity_;
};

}  // namespace dv::test

/*
 * Stands in for the desktop shell so that window commands can be tested without a screen. Window
 * changes pass through op(), which logs the call, checks for a forced failure, looks up the label
 * and only then alters the record; creating and closing follow the same order by themselves.
 * Queries answer from the records and are not logged. Positions and sizes are kept in physical
 * pixels, with logical input multiplied by the one shared scale.
 */
#pragma once
// A shell whose windows are records: every window call is logged as a line ("create floating",
// "physical_position floating 1698,36", ...), each operation can be made to fail, and the screen
// (monitors, pointer, scale) is the test's.
#include "support/null_app.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dv::test {

struct FakeWindow {
  shell::WindowOptions options;
  bool visible = false, focused = false, focusable = true, on_top = false, ignore_cursor = false;
  double x = 0, y = 0, width = 0, height = 0;  // physical
};

class FakeWindows : public NullApp {
 public:
  // Applies to all windows and is independent of the scale in each entry of screens, so a test
  // that needs both to agree sets both.
  double scale = 1.0;
  std::vector<shell::MonitorInfo> screens;
  std::optional<shell::Position> pointer = shell::Position{0, 0};
  // Holds the names used in the log, such as "on_top" or "physical_position", and for queries the
  // method's name, such as "outer_position". Events and the monitor list do not consult it.
  std::set<std::string> failing;  // operation names that fail
  bool transparent_screen = true;

  std::vector<std::string> log;
  std::vector<std::pair<std::string, Json>> emitted;
  // The transparent comparator lets find and count take a string_view without building a string.
  std::map<std::string, FakeWindow, std::less<>> windows;
  int created = 0;

  // Empties the log only; emitted and created keep accumulating through the test.
  std::vector<std::string> take_log() { return std::exchange(log, {}); }
  // The label must name an existing window, because the result of find is dereferenced directly.
  // The reference lasts until that window is closed or the map is cleared.
  FakeWindow& window(std::string_view label) { return windows.find(label)->second; }

  bool create_window(const shell::WindowOptions& o) override {
    // Logged before the checks, so a refused creation still leaves a line while created stays
    // unchanged. A label already in use is refused as well.
    note("create " + o.label);
    if (failing.count("create") || windows.count(o.label)) return false;
    FakeWindow w;
    w.options = o;
    w.visible = o.visible;
    // A window created hidden does not hold the focus, even if its options ask for it.
    w.focused = o.visible && o.focus;
    w.focusable = o.focus;
    w.on_top = o.always_on_top;
    // The options give logical sizes: a width of 124 at scale 1.5 is recorded as 186. The position
    // stays 0,0 until a call sets it.
    w.width = o.size.width * scale;
    w.height = o.size.height * scale;
    windows.emplace(o.label, w);
    ++created;
    return true;
  }
  bool window_exists(std::string_view label) override { return windows.count(label) > 0; }
  bool show(std::string_view label) override {
    return op("show", label, [](FakeWindow& w) { w.visible = true; });
  }
  bool hide(std::string_view label) override {
    // Hiding also drops the focus, but showing does not bring it back; that takes a separate focus
    // call.
    return op("hide", label, [](FakeWindow& w) { w.visible = w.focused = false; });
  }
  bool focus(std::string_view label) override {
    return op("focus", label, [](FakeWindow& w) { w.focused = true; });
  }
  // Does not use op() because the record is erased, not changed. A forced failure leaves the
  // window in place, and an unknown label returns false.
  bool close(std::string_view label) override {
    note("close " + std::string(label));
    if (failing.count("close")) return false;
    return windows.erase(std::string(label)) > 0;
  }
  bool set_always_on_top(std::string_view label, bool on) override {
    return op(
        "on_top", label, [on](FakeWindow& w) { w.on_top = on; }, on ? "true" : "false");
  }
  bool set_focusable(std::string_view label, bool on) override {
    return op(
        "focusable", label, [on](FakeWindow& w) { w.focusable = on; }, on ? "true" : "false");
  }
  bool set_ignore_cursor_events(std::string_view label, bool on) override {
    return op(
        "ignore_cursor", label, [on](FakeWindow& w) { w.ignore_cursor = on; }, on ? "true" : "false");
  }
  // The log shows the logical values as passed while the record holds physical ones: 300 at scale
  // 1.5 is logged as 300 and stored as 450.
  bool set_position(std::string_view label, shell::Position p) override {
    return op(
        "position", label, [&](FakeWindow& w) { w.x = p.x * scale, w.y = p.y * scale; }, pair(p.x, p.y));
  }
  bool set_size(std::string_view label, shell::Size s) override {
    return op(
        "size", label, [&](FakeWindow& w) { w.width = s.width * scale, w.height = s.height * scale; },
        pair(s.width, s.height));
  }
  bool set_physical_position(std::string_view label, shell::PhysicalPosition p) override {
    return op(
        "physical_position", label, [&](FakeWindow& w) { w.x = p.x, w.y = p.y; }, pair(p.x, p.y));
  }
  bool set_physical_size(std::string_view label, shell::PhysicalSize s) override {
    return op(
        "physical_size", label, [&](FakeWindow& w) { w.width = s.width, w.height = s.height; },
        pair(s.width, s.height));
  }
  // An empty result means that the query failed or the window does not exist, which callers must
  // tell apart from false.
  std::optional<bool> is_visible(std::string_view label) override {
    if (failing.count("is_visible") || !windows.count(label)) return std::nullopt;
    return window(label).visible;
  }
  std::optional<shell::Position> outer_position(std::string_view label) override {
    if (failing.count("outer_position") || !windows.count(label)) return std::nullopt;
    return shell::Position{window(label).x, window(label).y};
  }
  std::optional<shell::Size> inner_size(std::string_view label) override {
    if (failing.count("inner_size") || !windows.count(label)) return std::nullopt;
    return shell::Size{window(label).width, window(label).height};
  }
  std::optional<double> scale_factor(std::string_view label) override {
    if (failing.count("scale_factor") || !windows.count(label)) return std::nullopt;
    return scale;
  }
  std::vector<shell::MonitorInfo> monitors() override { return screens; }
  std::optional<shell::Position> cursor_position() override { return pointer; }
  bool transparency_supported() override { return transparent_screen; }
  // The log line gives an event its place among the window calls; the payload is found only in
  // emitted.
  void emit(std::string_view event, const Json& payload) override {
    note("emit " + std::string(event));
    emitted.emplace_back(std::string(event), payload);
  }
  // Runs the function at once on the calling thread, so its effects are visible as soon as the
  // call returns.
  bool run_on_ui(std::function<void()> fn) override {
    fn();
    return true;
  }

 private:
  void note(std::string line) {
    std::lock_guard lock(mutex_);
    log.push_back(std::move(line));
  }
  // The name serves as both the log word and the key into failing, so changing it affects expected
  // logs and forced failures alike. A call that fails or names an unknown window is still logged,
  // but change is not run.
  template <class F>
  bool op(const char* name, std::string_view label, F&& change, const std::string& detail = "") {
    note(std::string(name) + " " + std::string(label) + (detail.empty() ? "" : " " + detail));
    if (failing.count(name)) return false;
    auto it = windows.find(label);
    if (it == windows.end()) return false;
    change(it->second);
    return true;
  }
  template <class A, class B>
  static std::string pair(A a, B b) {
    // Default stream formatting prints 300.0 as "300" but keeps six significant digits, so a
    // double of 1234567 would read "1.23457e+06". Integers print in full.
    std::ostringstream s;
    s << a << "," << b;
    return s.str();
  }
  std::mutex mutex_;
};

}  // namespace dv::test

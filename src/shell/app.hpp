#pragma once
// What commands and handlers may ask of the running shell: windows by label, events to pages,
// work on the UI thread and exit. Every backend (GTK, headless) implements it.
#include "core/json.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::shell {

struct Position {
  double x = 0, y = 0;
};
struct Size {
  double width = 0, height = 0;
};

struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // page path (and query) under the app scheme
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Position> position;  // none: let the window manager place it
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
  bool center = false;
};

struct MonitorInfo {
  std::string name;
  Position position;
  Size size;
  Position work_position;
  Size work_size;
  double scale = 1.0;
};

// Window events forwarded to the window-event handler.
enum class WindowEventKind { close_requested, destroyed, focused, unfocused, moved, resized };
struct WindowEvent {
  std::string label;
  WindowEventKind kind;
};

class App {
 public:
  virtual ~App() = default;

  // Windows. Every operation is best effort and may be called from any thread; an operation on a
  // missing label returns false (or nullopt).
  virtual bool create_window(const WindowOptions& options) = 0;
  virtual bool window_exists(std::string_view label) = 0;
  virtual bool show(std::string_view label) = 0;
  virtual bool hide(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
  virtual bool unminimize(std::string_view label) = 0;
  virtual bool close(std::string_view label) = 0;  // destroys the window (no close veto)
  virtual bool set_always_on_top(std::string_view label, bool on) = 0;
  virtual bool set_position(std::string_view label, Position p) = 0;
  virtual bool set_size(std::string_view label, Size s) = 0;
  virtual bool set_min_size(std::string_view label, Size s) = 0;
  virtual bool set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_minimized(std::string_view label) = 0;
  virtual std::optional<Position> outer_position(std::string_view label) = 0;
  virtual std::optional<Size> outer_size(std::string_view label) = 0;
  virtual std::optional<double> scale_factor(std::string_view label) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<Position> cursor_position() = 0;

  // Events to pages: to every window, or to one label.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Runs fn on the UI thread (now, when already there).
  virtual void invoke_on_ui(std::function<void()> fn) = 0;
  virtual bool on_ui_thread() const = 0;

  // Tray presence: false when no status-notifier host shows our icon.
  virtual bool tray_available() = 0;

  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;
};

}  // namespace dv::shell

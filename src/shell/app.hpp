#pragma once
// What commands and handlers may ask of the running shell: windows by label, events to pages,
// work on the UI thread and exit. Every backend (GTK, headless) implements it.
#include "core/expected.hpp"
#include "core/json_input.hpp"

#include <chrono>
#include <cstdint>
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
// Physical (screen) pixels as window systems take them: logical pixels times the scale factor.
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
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
  bool transparent = false;  // the window and its page (needs a compositing screen to show through)
  bool always_on_top = false;
  bool skip_taskbar = false;  // no taskbar or pager entry
  bool visible = true;
  bool focus = true;  // focused when shown and focusable; false: neither (see set_focusable)
  bool center = false;
};

// A monitor in physical pixels of the one desktop space; the work area leaves out docked bars.
struct MonitorInfo {
  std::string name;
  Position position;
  Size size;
  Position work_position;
  Size work_size;
  double scale = 1.0;
  bool primary = false;  // the system's primary monitor, else the one holding the desktop origin
};

// Window events forwarded to the window-event handler. For a close request the handler may veto
// the close; the window then stays alive.
enum class WindowEventKind { close_requested, destroyed, focused, unfocused, moved, resized };
struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  bool close_vetoed = false;
  void veto_close() { close_vetoed = true; }
};

// An image as raw RGBA, 4 bytes a pixel, rows top to bottom.
struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayMenuItem {
  std::string id;
  std::string caption;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::optional<Icon> icon;
  // A status-notifier host reports no clicks to the item: a click opens the menu.
  std::vector<TrayMenuItem> menu;
  // Item the host may activate without opening the menu (a middle click), when it can.
  std::optional<std::string> secondary_activate_item;
  std::function<void(std::string_view item_id)> on_menu;
};

// Who the program is, as the shell reports it to pages.
struct AppIdentity {
  std::string product_name;
  std::string identifier;
  std::string version;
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
  virtual bool set_focusable(std::string_view label, bool focusable) = 0;
  // Logical pixels: the outer top-left corner, and the inner size.
  virtual bool set_position(std::string_view label, Position p) = 0;
  virtual bool set_size(std::string_view label, Size s) = 0;
  virtual bool set_min_size(std::string_view label, Size s) = 0;
  // Physical pixels: the outer top-left corner, and the inner size.
  virtual bool set_physical_position(std::string_view label, PhysicalPosition p) = 0;
  virtual bool set_physical_size(std::string_view label, PhysicalSize s) = 0;
  // Pointer input passes through the window to what lies below.
  virtual bool set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // While a window is not closable, the shell refuses its close requests before any window-event
  // handler sees them (a page holds it open while it writes firmware).
  virtual bool set_closable(std::string_view label, bool closable) = 0;
  virtual std::optional<std::string> title(std::string_view label) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_minimized(std::string_view label) = 0;
  // Physical pixels: the outer corner, the whole window's size and the inner (page) size.
  virtual std::optional<Position> outer_position(std::string_view label) = 0;
  virtual std::optional<Size> outer_size(std::string_view label) = 0;
  virtual std::optional<Size> inner_size(std::string_view label) = 0;
  virtual std::optional<double> scale_factor(std::string_view label) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<Position> cursor_position() = 0;  // physical
  // Whether a transparent window shows what lies below (a compositing screen with an alpha visual).
  virtual bool transparency_supported() = 0;

  // Events to pages: to every window, or to one label.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Whether the page of `label` listens to the event now (a page still loading does not).
  virtual bool page_listens(std::string_view label, std::string_view event) = 0;
  // An event to every window whose payload is given as JSON text, for hot paths that write it
  // themselves (the link's data). The text must be valid JSON; this default reads it back.
  virtual void emit_json_text(std::string_view event, std::string payload_json) {
    emit(event, parse_bounded_json(payload_json));
  }

  // Runs fn on the UI thread (now, when already there).
  virtual void invoke_on_ui(std::function<void()> fn) = 0;
  // Runs fn on the UI thread (now, when already there) and returns once it has run: several window
  // operations in one step, with nothing else in between. false when the shell has stopped and fn
  // did not run.
  virtual bool run_on_ui(std::function<void()> fn) = 0;
  // Runs fn on the UI thread once the delay has passed (the headless backend's clock is the test's).
  virtual void invoke_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual bool on_ui_thread() const = 0;

  // The tray icon: built once; an error text when it cannot be built. tray_available() is false
  // when no status-notifier host shows our icon (then closing the last window should quit).
  virtual Expected<void> create_tray(const TrayOptions& options) = 0;
  virtual bool tray_available() = 0;

  // Clipboard text. The read answers on the UI thread; nullopt when the clipboard holds no text.
  virtual void read_clipboard_text(std::function<void(std::optional<std::string>)> done) = 0;
  virtual bool write_clipboard_text(std::string text) = 0;

  virtual const AppIdentity& identity() const = 0;

  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;
};

}  // namespace dv::shell

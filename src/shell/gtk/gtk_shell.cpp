/*
 * Puts the App interface on top of GTK and WebKitGTK: run() takes the single-instance guard,
 * builds a GtkShell, runs its main loop and returns the exit code. Calls that touch a window are
 * sent through ui_ to the UI thread, where the window is looked up by label and used in the same
 * step. Events travel the other way: emitting puts them in a queue, and the UI thread turns each
 * batch into one script per page. Start-up has a fixed order, since the web context must exist
 * before the windows, and the windows before setup and the loop. Once the loop has ended, ui_ is
 * stopped and callers get a fallback answer instead.
 */
#include "shell/gtk/gtk_shell.hpp"

#include "core/pixels.hpp"
#include "shell/asset_server.hpp"
#include "shell/event_listeners.hpp"
#include "shell/gtk/clipboard.hpp"
#include "shell/gtk/desktop_color_scheme.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/icon_pixbuf.hpp"
#include "shell/gtk/ipc_entry.hpp"
#include "shell/gtk/probe_log.hpp"
#include "shell/gtk/screen.hpp"
#include "shell/gtk/second_start_watch.hpp"
#include "shell/gtk/test_probe.hpp"
#include "shell/gtk/tray_indicator.hpp"
#include "shell/gtk/ui_thread.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/windows.hpp"
#include "shell/ipc.hpp"
#include "shell/ipc_script.hpp"
#include "shell/single_instance.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace dv::shell::gtk {
namespace {

// The object is built before GTK is initialised, so what needs GTK sits in optionals or empty
// pointers that run() fills. ipc_ keeps references to router_ and ui_, which therefore have to be
// declared before it.
class GtkShell final : public App {
 public:
  GtkShell(Context context, Places places, Handlers handlers)
      : context_(std::move(context)),
        places_(std::move(places)),
        handlers_(std::move(handlers)),
        assets_(context_.assets, context_.csp),
        router_(*this, listeners_, handlers_),
        probe_(context_.test_probe ? ProbeLog::from_environment() : ProbeLog()),
        ipc_(router_, ui_, [this](const std::string& label) -> const char* {
          // windows_ is declared after ipc_ and stays empty until run() fills it, hence the test.
          // A null address makes IpcEntry refuse the call.
          Window* w = windows_ ? windows_->find(label) : nullptr;
          return w ? webkit_web_view_get_uri(w->view) : nullptr;
        }) {
    assets_.prepare_ahead();  // beside GTK's start and the window's: the page asks for them later
  }

  // After the loop: no more UI work, the tray icon (and its icon file) and the instance guard go.
  void shut_down() {
    // Goes first, so that no task from another thread can reach the parts that are taken down
    // next.
    ui_.stop();
    color_scheme_.reset();
    tray_.reset();
    instance_.reset();
  }

  int run() {
    // Unlike gtk_init, this reports a missing display to the caller instead of ending the process.
    if (!gtk_init_check(nullptr, nullptr)) throw StartFailure("cannot open the display");
    g_set_prgname(context_.identity.identifier.c_str());
    g_set_application_name(context_.identity.product_name.c_str());
    color_scheme_.emplace();
    if (context_.default_icon) {
      // An icon whose size and pixel count disagree gives an empty pointer; the windows are then
      // created with a null icon and no default is set.
      icon_ = pixbuf_of(*context_.default_icon);
      if (icon_) gtk_window_set_default_icon(icon_.get());
    }
    web_.emplace(assets_, places_.web_data, context_.devtools);
    // The web context above has to exist first, because the window set is built on it. The hooks
    // capture this, which holds because run() below never deletes the shell.
    windows_.emplace(*web_, ui_, probe_,
                     WindowHooks{
                         [this](WindowEvent& event) {
                           for (auto& handler : handlers_.window_event) handler(*this, event);
                         },
                         [this](WebKitUserContentManager* content, const std::string& label) {
                           // The IPC script is added before the test probe's, and user scripts run
                           // in the order they were added.
                           ipc_.attach(content, label);
                           attach_test_probe(probe_, content, label);
                         },
                         [this](const std::string& label) { listeners_.forget(label); },
                         [this](const std::string& url) {
                           if (handlers_.open_web_link) handlers_.open_web_link(url);
                         },
                     });
    // Without a guard there is nothing to watch; this is the one place where instance_ is looked
    // at for that, so take_instance() must have been called before.
    if (instance_) watch_second_starts(*instance_, [this](const SecondStart& start) { second_start(start); });
    // The configured windows are made before setup runs, so setup can already address them by
    // label. One failure ends the start.
    for (const auto& w : context_.windows)
      if (!create_window(w)) throw StartFailure("cannot create the window " + w.label);
    if (handlers_.setup)
      if (auto set_up = handlers_.setup(*this); !set_up) throw StartFailure("setup failed: " + set_up.error());
    probe_.write({{"probe", "started"}, {"pid", ::getpid()}});
    // Created last, so loop_ is null during window creation and setup; exit() tests for that.
    loop_.reset(g_main_loop_new(nullptr, FALSE));
    g_main_loop_run(loop_.get());
    // From here nothing serves the UI thread's work, so callers on other threads must be turned
    // away rather than left waiting.
    ui_.stop();
    return exit_code_;
  }

  void take_instance(std::optional<SingleInstance> guard) { instance_ = std::move(guard); }

  // App: windows.
  bool create_window(const WindowOptions& o) override {
    // The first argument of ui_.call is the answer given when the work cannot run any more. The
    // work captures the arguments by reference, which is right only because the call waits for its
    // result.
    return ui_.call<bool>(false, [&] { return windows_->create(o, icon_.get()); });
  }
  bool window_exists(std::string_view label) override {
    return ui_.call<bool>(false, [&] { return windows_->find(label) != nullptr; });
  }
  bool show(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_show(w.window); });
  }
  bool hide(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_hide(w.window); });
  }
  bool focus(std::string_view label) override {
    // Presenting raises the window, and the grab then puts the keyboard focus on the web view so
    // that keys reach the page. No input event is at hand here, hence the current time in place of
    // an event's timestamp.
    return with_window(label, [](Window& w) {
      gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
      gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
  }
  bool unminimize(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  bool close(std::string_view label) override {
    // Destroying a widget emits no delete-event, so a handler of that event gets no chance to keep
    // the window open.
    return with_window(label, [](Window& w) { gtk_widget_destroy(w.window); });
  }
  bool set_always_on_top(std::string_view label, bool on) override {
    return with_window(label, [on](Window& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on); });
  }
  bool set_focusable(std::string_view label, bool focusable) override {
    // Both settings are needed: the first tells the window manager whether the window may take
    // focus at all, the second whether it should get it when it is shown.
    return with_window(label, [focusable](Window& w) {
      gtk_window_set_accept_focus(GTK_WINDOW(w.window), focusable);
      gtk_window_set_focus_on_map(GTK_WINDOW(w.window), focusable);
    });
  }
  bool set_position(std::string_view label, Position p) override {
    return with_window(label,
                       [p](Window& w) { gtk_window_move(GTK_WINDOW(w.window), round_i32(p.x), round_i32(p.y)); });
  }
  bool set_size(std::string_view label, Size s) override {
    // GTK does not accept a size of zero, so whole_length lifts it: 300 by 0 becomes 300 by 1.
    return with_window(label, [s](Window& w) { resize_window(w, whole_length(s.width), whole_length(s.height)); });
  }
  bool set_physical_position(std::string_view label, PhysicalPosition p) override {
    return with_window(label, [p](Window& w) {
      // gtk_window_move takes GTK's units, so physical pixels are divided by the scale: x = 300 at
      // scale 2 moves to 150.
      const double s = window_scale(w.window);
      gtk_window_move(GTK_WINDOW(w.window), round_i32(p.x / s), round_i32(p.y / s));
    });
  }
  bool set_physical_size(std::string_view label, PhysicalSize size) override {
    return with_window(label, [size](Window& w) {
      const double s = window_scale(w.window);  // up, so that the window is never smaller than asked
      // For example, a width of 801 at scale 2 is 400.5, taken up to 401, which covers 802
      // physical pixels.
      resize_window(w, whole_length(std::ceil(size.width / s)), whole_length(std::ceil(size.height / s)));
    });
  }
  bool set_min_size(std::string_view label, Size s) override {
    return with_window(label, [s](Window& w) { apply_min_size(w.window, s); });
  }
  bool set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return with_window(label, [ignore](Window& w) {
      // On the widget, so that the shape is set again whenever the window is realised anew.
      if (ignore) {
        // An empty input shape leaves no point of the window that takes the pointer, so clicks go
        // to whatever is below. The local region can be released at the end of the block, as GTK
        // keeps its own copy.
        GObjectPtr<cairo_region_t> empty(cairo_region_create(), cairo_region_destroy);
        gtk_widget_input_shape_combine_region(w.window, empty.get());
      } else {
        // A null region removes the shape, and the whole window takes input again; an empty region
        // would do the opposite.
        gtk_widget_input_shape_combine_region(w.window, nullptr);
      }
    });
  }
  bool set_closable(std::string_view label, bool closable) override {
    // Only sets the flag on the Window record; nothing is asked of GTK here.
    return with_window(label, [closable](Window& w) { w.closable = closable; });
  }
  std::optional<std::string> title(std::string_view label) override {
    return query<std::string>(label, [](Window& w) {
      // GTK returns null for a window without a title, and a std::string must not be built from
      // null.
      const char* t = gtk_window_get_title(GTK_WINDOW(w.window));
      return std::string(t ? t : "");
    });
  }
  std::optional<bool> is_visible(std::string_view label) override {
    return query<bool>(label, [](Window& w) { return gtk_widget_get_visible(w.window) != FALSE; });
  }
  std::optional<bool> is_minimized(std::string_view label) override {
    return query<bool>(label, [](Window& w) { return w.minimized; });
  }
  std::optional<Position> outer_position(std::string_view label) override {
    return query<Position>(label, [](Window& w) { return window_pixels<Position>(w.window, gtk_window_get_position); });
  }
  std::optional<Size> outer_size(std::string_view label) override {
    return query<Size>(label, [](Window& w) {
      GdkRectangle frame{};
      // The frame extents include the window manager's decorations. They need a GdkWindow, which
      // exists only once the widget is realised; before that the size without decorations stands
      // in.
      if (GdkWindow* gdk = gtk_widget_get_window(w.window))
        gdk_window_get_frame_extents(gdk, &frame);
      else
        gtk_window_get_size(GTK_WINDOW(w.window), &frame.width, &frame.height);
      // Both branches give GTK's units, so a frame of 640 by 480 at scale 2 is reported as 1280 by
      // 960.
      const double s = window_scale(w.window);
      return Size{frame.width * s, frame.height * s};
    });
  }
  std::optional<Size> inner_size(std::string_view label) override {
    return query<Size>(label, [](Window& w) { return window_pixels<Size>(w.window, gtk_window_get_size); });
  }
  std::optional<double> scale_factor(std::string_view label) override {
    return query<double>(label, [](Window& w) { return double(gtk_widget_get_scale_factor(w.window)); });
  }
  std::vector<MonitorInfo> monitors() override { return ui_.call<std::vector<MonitorInfo>>({}, list_monitors); }
  std::optional<Position> cursor_position() override {
    return ui_.call<std::optional<Position>>(std::nullopt, pointer_position);
  }
  bool transparency_supported() override { return ui_.call<bool>(false, screen_composites); }

  // App: events.
  void emit(std::string_view event, const Json& payload) override { deliver(std::nullopt, event, dump_json(payload)); }
  // The label and the event name are copied into the queue, since the caller's views may end
  // before the event is delivered.
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    deliver(std::string(label), event, dump_json(payload));
  }
  // The text goes on as it stands, without a parse or a dump, so it must already be complete JSON.
  void emit_json_text(std::string_view event, std::string payload_json) override {
    deliver(std::nullopt, event, std::move(payload_json));
  }
  bool page_listens(std::string_view label, std::string_view event) override {
    return ui_.call<bool>(false, [&] { return listeners_.listening(label, event); });
  }

  // App: threads and exit.
  void invoke_on_ui(std::function<void()> fn) override { ui_.invoke(std::move(fn)); }
  // True means that fn has run and returned; false means that it was never started because the
  // shell has stopped.
  bool run_on_ui(std::function<void()> fn) override {
    return ui_.call<bool>(false, [&] {
      fn();
      return true;
    });
  }
  void invoke_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    UiThread::post_after(delay, std::move(fn));
  }
  bool on_ui_thread() const override { return ui_.here(); }
  void exit(int code) override {
    // Set before the quit is posted, so that run() finds the code when the loop returns. Quitting
    // by a posted task keeps loop_ on the UI thread, whichever thread asks.
    exit_code_ = code;
    UiThread::post([this] {
      if (loop_) g_main_loop_quit(loop_.get());
    });
  }

  // App: tray and clipboard.
  Expected<void> create_tray(const TrayOptions& options) override {
    return ui_.call<Expected<void>>(unexpected("the shell has stopped"), [&]() -> Expected<void> {
      // Tested on the UI thread in the same step that stores the icon, so two threads asking at
      // once cannot both create one.
      if (tray_) return unexpected("the tray icon exists already");
      auto tray = TrayIndicator::create(options);
      if (!tray) return unexpected(std::move(tray).error());
      tray_ = std::move(tray).value();
      return {};
    });
  }
  bool tray_available() override { return TrayIndicator::host_available(); }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override {
    // Does not wait: the answer comes through done. The lambda is mutable so that done can be
    // moved on instead of copied.
    ui_.invoke([done = std::move(done)]() mutable { gtk::read_clipboard_text(std::move(done)); });
  }
  bool write_clipboard_text(std::string text) override {
    return ui_.call<bool>(false, [&] {
      gtk::write_clipboard_text(text);
      return true;
    });
  }
  const AppIdentity& identity() const override { return context_.identity; }

 private:
  // Finds the window and uses it within one UI-thread task, so it cannot be closed in between.
  // False stands both for an unknown label and for a stopped shell; fn's own result is ignored.
  template <class F>
  bool with_window(std::string_view label, F&& fn) {
    return ui_.call<bool>(false, [&] {
      Window* w = windows_->find(label);
      if (!w) return false;
      fn(*w);
      return true;
    });
  }
  // The counterpart of with_window for reading: fn's value comes back, and an empty optional means
  // an unknown label or a stopped shell.
  template <class T, class F>
  std::optional<T> query(std::string_view label, F&& fn) {
    return ui_.call<std::optional<T>>(std::nullopt, [&]() -> std::optional<T> {
      Window* w = windows_->find(label);
      if (!w) return std::nullopt;
      return fn(*w);
    });
  }

  // A length in GTK's units: whole and at least one.
  static int whole_length(double v) { return std::max(1, round_i32(v)); }

  // Events reach the pages in the order they were emitted. Those emitted while the UI thread is
  // busy wait in one queue and go to each page in one script, each still its own dispatch.
  void deliver(std::optional<std::string> target, std::string_view event, std::string payload_json) {
    bool first;
    {
      // Only the emitter that finds the queue empty posts a delivery. If a worker emits three
      // events before the UI thread gets to them, the first posts one task, the other two just
      // queue, and the task delivers all three.
      std::lock_guard lock(events_mutex_);
      first = queued_events_.empty();
      queued_events_.push_back({std::move(target), std::string(event), std::move(payload_json)});
    }
    // The UI thread delivers at once, but through the queue, so that events waiting from other
    // threads still go first. A task posted for those then finds an empty queue and runs no
    // script.
    if (ui_.here())
      deliver_queued_events();
    else if (first)
      UiThread::post([this] { deliver_queued_events(); });
  }

  void deliver_queued_events() {
    {
      std::lock_guard lock(events_mutex_);
      // delivering_events_ was cleared after the last batch, so the swap takes the waiting events
      // and leaves an empty queue with room in it. Building the scripts happens outside the lock
      // and does not hold up emitters.
      std::swap(queued_events_, delivering_events_);
    }
    windows_->each([&](Window& w) {
      event_script_.clear();
      // Whether a page listens is asked now, not when the event was emitted, so a page that
      // subscribed in the meantime still gets it.
      for (const auto& e : delivering_events_)
        if ((!e.target || *e.target == w.label) && listeners_.listening(w.label, e.name))
          append_event_dispatch(event_script_, e.name, e.payload_json);
      // A page with nothing to hear is left alone. No callback is passed, so the outcome of the
      // script is not waited for or looked at.
      if (!event_script_.empty())
        webkit_web_view_evaluate_javascript(w.view, event_script_.c_str(), static_cast<gssize>(event_script_.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    delivering_events_.clear();  // keeps its room for the next batch, like the script
  }

  void second_start(const SecondStart& start) {
    probe_.write({{"probe", "second-start"}, {"args", start.args}});
    // The arguments and the directory are those of the second process, not of this one.
    if (handlers_.single_instance) (*handlers_.single_instance)(*this, start.args, start.cwd);
  }

  Context context_;
  Places places_;
  Handlers handlers_;
  AssetServer assets_;
  EventListeners listeners_;
  IpcRouter router_;
  ProbeLog probe_;
  UiThread ui_;
  IpcEntry ipc_;
  // Atomic because exit() may be called on any thread while run() reads it on the UI thread.
  std::atomic<int> exit_code_{0};
  struct QueuedEvent {
    std::optional<std::string> target;  // one window's label, or every window
    std::string name;
    std::string payload_json;
  };
  std::mutex events_mutex_;
  std::vector<QueuedEvent> queued_events_;      // guarded by events_mutex_
  std::vector<QueuedEvent> delivering_events_;  // UI thread only, like event_script_
  std::string event_script_;
  std::optional<SingleInstance> instance_;
  // A GMainLoop is ref-counted but not a GObject, so it needs its own unref function.
  GObjectPtr<GMainLoop> loop_{nullptr, g_main_loop_unref};
  GObjectPtr<GdkPixbuf> icon_;
  std::optional<WebContext> web_;
  std::optional<WindowSet> windows_;
  std::optional<TrayIndicator> tray_;
  std::optional<DesktopColorScheme> color_scheme_;
};

}  // namespace

int run(Context context, Places places, Handlers handlers, std::vector<std::string> args) {
  std::optional<SingleInstance> guard;
  // The guard needs both a handler for second starts and a key; with either missing, every start
  // runs on its own.
  if (handlers.single_instance && places.instance_key) {
    // A second start hands over to the first and ends; if the first vanished meanwhile, retry once.
    for (int attempt = 0; attempt < 2 && !guard; ++attempt) {
      // The retry covers a first instance that ends at the wrong moment: attempt 0 gets no guard
      // and its notice fails, then attempt 1 can take the guard that has become free.
      guard = SingleInstance::acquire(*places.instance_key);
      if (guard) break;
      char cwd[4096];
      // If the directory cannot be read, or its path does not fit the buffer, an empty string is
      // sent.
      const std::string here = getcwd(cwd, sizeof cwd) ? cwd : "";
      if (SingleInstance::notify(*places.instance_key, SecondStart{args, here})) return 0;
    }
    if (!guard) std::fprintf(stderr, "single instance: no guard could be taken; running without one\n");
  }
  // The shell outlives its loop: tasks still running on other threads may ask it for UI work, which
  // it then declines. The process ends right after.
  auto* shell = new GtkShell(std::move(context), std::move(places), std::move(handlers));
  // Must precede run(), which starts watching for second starts only if the guard is already
  // there.
  shell->take_instance(std::move(guard));
  const int code = shell->run();
  shell->shut_down();
  return code;
}

}  // namespace dv::shell::gtk

#include "shell/gtk/gtk_shell.hpp"

#include "shell/asset_server.hpp"
#include "shell/event_listeners.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/probe_log.hpp"
#include "shell/gtk/tray_indicator.hpp"
#include "shell/ipc.hpp"
#include "shell/ipc_script.hpp"
#include "shell/single_instance.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace dv::shell::gtk {
namespace {

struct Window {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK (toplevel); destroyed through close()
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool minimized = false;
};

class GtkShell;

// Ties a signal of one window's objects to the shell and the window's label.
struct WindowLink {
  GtkShell* shell;
  std::string label;
};

class GtkShell final : public App {
 public:
  GtkShell(Context context, Places places, Handlers handlers)
      : context_(std::move(context)),
        places_(std::move(places)),
        handlers_(std::move(handlers)),
        assets_(context_.assets, context_.csp),
        router_(*this, listeners_, handlers_),
        probe_(ProbeLog::from_environment()),
        ui_thread_(std::this_thread::get_id()) {}

  // After the loop: no more UI work, the tray icon (and its icon file) and the instance guard go.
  void shut_down() {
    stopped_ = true;
    tray_.reset();
    instance_.reset();
  }

  int run() {
    if (!gtk_init_check(nullptr, nullptr)) throw StartFailure("cannot open the display");
    g_set_prgname(context_.identity.identifier.c_str());
    g_set_application_name(context_.identity.product_name.c_str());
    if (context_.default_icon) {
      icon_ = pixbuf_of(*context_.default_icon);
      if (icon_) gtk_window_set_default_icon(icon_.get());
    }
    make_web_context();
    watch_second_starts();
    for (const auto& w : context_.windows)
      if (!create_window(w)) throw StartFailure("cannot create the window " + w.label);
    if (handlers_.setup)
      if (auto error = handlers_.setup(*this)) throw StartFailure("setup failed: " + *error);
    probe_.write({{"probe", "started"}, {"pid", ::getpid()}});
    loop_.reset(g_main_loop_new(nullptr, FALSE));
    g_main_loop_run(loop_.get());
    stopped_ = true;
    return exit_code_;
  }

  void take_instance(std::optional<SingleInstance> guard) { instance_ = std::move(guard); }

  // App: windows.
  bool create_window(const WindowOptions& o) override {
    return on_ui<bool>(false, [&] { return make_window(o); });
  }
  bool window_exists(std::string_view label) override {
    return on_ui<bool>(false, [&] { return find(label) != nullptr; });
  }
  bool show(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_show(w.window); });
  }
  bool hide(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_hide(w.window); });
  }
  bool focus(std::string_view label) override {
    return with_window(label, [](Window& w) {
      gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
      gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
  }
  bool unminimize(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  bool close(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_destroy(w.window); });
  }
  bool set_always_on_top(std::string_view label, bool on) override {
    return with_window(label, [on](Window& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on); });
  }
  bool set_position(std::string_view label, Position p) override {
    return with_window(label, [p](Window& w) {
      gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(p.x), static_cast<int>(p.y));
    });
  }
  bool set_size(std::string_view label, Size s) override {
    return with_window(label, [s](Window& w) {
      gtk_window_resize(GTK_WINDOW(w.window), static_cast<int>(s.width), static_cast<int>(s.height));
    });
  }
  bool set_min_size(std::string_view label, Size s) override {
    return with_window(label, [s](Window& w) { apply_min_size(w.window, s); });
  }
  bool set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return with_window(label, [ignore](Window& w) {
      GdkWindow* gdk = gtk_widget_get_window(w.window);
      if (!gdk) return;
      if (ignore) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
      } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
      }
    });
  }
  std::optional<std::string> title(std::string_view label) override {
    return query<std::string>(label, [](Window& w) {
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
    return query<Position>(label, [](Window& w) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
      return Position{double(x), double(y)};
    });
  }
  std::optional<Size> outer_size(std::string_view label) override {
    return query<Size>(label, [](Window& w) {
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
      return Size{double(width), double(height)};
    });
  }
  std::optional<double> scale_factor(std::string_view label) override {
    return query<double>(label, [](Window& w) { return double(gtk_widget_get_scale_factor(w.window)); });
  }
  std::vector<MonitorInfo> monitors() override {
    return on_ui<std::vector<MonitorInfo>>({}, [] {
      std::vector<MonitorInfo> out;
      GdkDisplay* display = gdk_display_get_default();
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle g, wa;
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &wa);
        const char* model = gdk_monitor_get_model(m);
        out.push_back({model ? model : "", {double(g.x), double(g.y)}, {double(g.width), double(g.height)},
                       {double(wa.x), double(wa.y)}, {double(wa.width), double(wa.height)},
                       double(gdk_monitor_get_scale_factor(m))});
      }
      return out;
    });
  }
  std::optional<Position> cursor_position() override {
    return on_ui<std::optional<Position>>(std::nullopt, []() -> std::optional<Position> {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return std::nullopt;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return Position{double(x), double(y)};
    });
  }

  // App: events.
  void emit(std::string_view event, const Json& payload) override { deliver(std::nullopt, event, payload); }
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    deliver(std::string(label), event, payload);
  }

  // App: threads and exit.
  void invoke_on_ui(std::function<void()> fn) override {
    if (on_ui_thread()) {
      fn();
      return;
    }
    post(std::move(fn));
  }
  void invoke_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
  void exit(int code) override {
    exit_code_ = code;
    post([this] {
      if (loop_) g_main_loop_quit(loop_.get());
    });
  }

  // App: tray and clipboard.
  std::optional<std::string> create_tray(const TrayOptions& options) override {
    return on_ui<std::optional<std::string>>(std::string("the shell has stopped"),
                                             [&]() -> std::optional<std::string> {
                                               if (tray_) return "the tray icon exists already";
                                               std::string error;
                                               auto tray = TrayIndicator::create(options, error);
                                               if (!tray) return error;
                                               tray_ = std::move(*tray);
                                               return std::nullopt;
                                             });
  }
  bool tray_available() override { return TrayIndicator::host_available(); }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override {
    invoke_on_ui([done = std::move(done)]() mutable {
      auto* heap = new std::function<void(std::optional<std::string>)>(std::move(done));
      gtk_clipboard_request_text(
          gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
          [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<std::function<void(std::optional<std::string>)>> fn(
                static_cast<std::function<void(std::optional<std::string>)>*>(data));
            (*fn)(text ? std::optional<std::string>(text) : std::nullopt);
          },
          heap);
    });
  }
  bool write_clipboard_text(std::string text) override {
    return on_ui<bool>(false, [&] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
      gtk_clipboard_store(clipboard);
      return true;
    });
  }
  const AppIdentity& identity() const override { return context_.identity; }

 private:
  // Runs fn on the UI thread and waits for its result; `stopped` when the loop has ended.
  template <class T, class F>
  T on_ui(T stopped, F&& fn) {
    if (on_ui_thread()) return fn();
    if (stopped_) return stopped;
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    post([done, &fn] { done->set_value(fn()); });
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (stopped_) return stopped;
    return result.get();
  }
  template <class F>
  bool with_window(std::string_view label, F&& fn) {
    return on_ui<bool>(false, [&] {
      Window* w = find(label);
      if (!w) return false;
      fn(*w);
      return true;
    });
  }
  template <class T, class F>
  std::optional<T> query(std::string_view label, F&& fn) {
    return on_ui<std::optional<T>>(std::nullopt, [&]() -> std::optional<T> {
      Window* w = find(label);
      if (!w) return std::nullopt;
      return fn(*w);
    });
  }

  static void post(std::function<void()> fn) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  Window* find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  static GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
      return {};
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return GObjectPtr<GdkPixbuf>(pixbuf);
  }

  static void apply_min_size(GtkWidget* window, Size s) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(s.width);
    g.min_height = static_cast<int>(s.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g, GDK_HINT_MIN_SIZE);
  }

  void make_web_context() {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (places_.web_data) {
      const auto base = places_.web_data->string();
      const auto cache = (*places_.web_data / "cache").string();
      data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                 cache.c_str(), nullptr));
    } else {
      data.reset(webkit_website_data_manager_new_ephemeral());
    }
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        web_context_.get(), std::string(kAppScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

    settings_.reset(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings_.get(), context_.devtools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings_.get(), FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), context_.devtools);
  }

  void serve(WebKitURISchemeRequest* request) {
    const AssetResponse r = assets_.serve(webkit_uri_scheme_request_get_uri(request));
    auto* body = new std::string(r.body);
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), r.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, r.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  bool make_window(const WindowOptions& o) {
    if (find(o.label)) return false;
    auto w = std::make_unique<Window>();
    w->label = o.label;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, o.title.c_str());
    gtk_window_set_default_size(win, static_cast<int>(o.size.width), static_cast<int>(o.size.height));
    if (o.min_size) apply_min_size(w->window, *o.min_size);
    gtk_window_set_resizable(win, o.resizable);
    gtk_window_set_decorated(win, o.decorations);
    gtk_window_set_keep_above(win, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, o.skip_taskbar);
    gtk_window_set_accept_focus(win, o.focus);
    if (o.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (o.position) gtk_window_move(win, static_cast<int>(o.position->x), static_cast<int>(o.position->y));
    if (icon_) gtk_window_set_icon(win, icon_.get());
    if (o.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w->window);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
      gtk_widget_set_app_paintable(w->window, TRUE);
    }

    w->content = webkit_user_content_manager_new();
    GObjectPtr<WebKitUserScript> script(webkit_user_script_new(std::string(ipc_script()).c_str(),
                                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               nullptr, nullptr),
                                        webkit_user_script_unref);
    webkit_user_content_manager_add_script(w->content, script.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "dv", nullptr);
    connect(w->content, "script-message-with-reply-received::dv", G_CALLBACK(on_message), o.label);
    if (probe_.enabled()) {
      webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "dvprobe", nullptr);
      connect(w->content, "script-message-with-reply-received::dvprobe", G_CALLBACK(on_probe), o.label);
      if (o.label == "main" && !probe_.test_script().empty()) {
        GObjectPtr<WebKitUserScript> test(webkit_user_script_new(probe_.test_script().c_str(),
                                                                 WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                                 nullptr, nullptr),
                                          webkit_user_script_unref);
        webkit_user_content_manager_add_script(w->content, test.get());
      }
    }

    Window* related = first_view_window();
    GtkWidget* view =
        related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view, "user-content-manager",
                                          w->content, "settings", settings_.get(), nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                          "user-content-manager", w->content, "settings", settings_.get(), nullptr));
    g_object_unref(w->content);  // the view holds it
    w->view = WEBKIT_WEB_VIEW(view);
    if (o.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    }
    connect(view, "decide-policy", G_CALLBACK(on_decide_policy), o.label);
    connect(view, "load-changed", G_CALLBACK(on_load_changed), o.label);
    connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), o.label);
    gtk_container_add(GTK_CONTAINER(w->window), view);
    gtk_widget_show(view);

    connect(w->window, "delete-event", G_CALLBACK(on_delete), o.label);
    connect(w->window, "destroy", G_CALLBACK(on_destroy), o.label);
    connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), o.label);
    connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), o.label);
    connect(w->window, "configure-event", G_CALLBACK(on_configure), o.label);
    connect(w->window, "window-state-event", G_CALLBACK(on_window_state), o.label);
    connect(w->window, "map-event", G_CALLBACK(on_map), o.label);
    connect(w->window, "unmap-event", G_CALLBACK(on_unmap), o.label);

    const std::string url = std::string(kAppOrigin) + "/" + o.url;
    webkit_web_view_load_uri(w->view, url.c_str());
    Window* raw = w.get();
    windows_.emplace(o.label, std::move(w));
    if (o.visible) {
      gtk_widget_show(raw->window);
      if (o.focus) gtk_window_present(GTK_WINDOW(raw->window));
    }
    return true;
  }

  Window* first_view_window() {
    for (auto& [label, w] : windows_)
      if (w->view) return w.get();
    return nullptr;
  }

  void connect(gpointer instance, const char* signal, GCallback cb, const std::string& label) {
    g_signal_connect_data(
        instance, signal, cb, new WindowLink{this, label},
        [](gpointer data, GClosure*) { delete static_cast<WindowLink*>(data); }, GConnectFlags(0));
  }

  void window_event(const std::string& label, WindowEvent& event) {
    for (auto& handler : handlers_.window_event) handler(*this, event);
    (void)label;
  }

  void deliver(std::optional<std::string> target, std::string_view event, const Json& payload) {
    invoke_on_ui([this, target = std::move(target), e = std::string(event), json = dump_json(payload)] {
      std::string script;
      for (auto& [label, w] : windows_) {
        if ((target && *target != label) || !listeners_.listening(label, e)) continue;
        if (script.empty()) script = event_dispatch_script(e, json);
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      }
    });
  }

  void watch_second_starts() {
    if (!instance_) return;
    g_unix_fd_add(
        instance_->fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
          static_cast<GtkShell*>(self)->accept_second_start();
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  void accept_second_start() {
    const int fd = instance_->accept_connection();
    if (fd < 0) return;
    struct Pending {
      GtkShell* shell;
      NoticeReader reader;
    };
    g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          switch (p->reader.on_readable()) {
            case NoticeReader::State::more:
              return G_SOURCE_CONTINUE;
            case NoticeReader::State::done:
              p->shell->second_start(p->reader.notice());
              p->reader.acknowledge();
              return G_SOURCE_REMOVE;
            case NoticeReader::State::failed:
              return G_SOURCE_REMOVE;
          }
          return G_SOURCE_REMOVE;
        },
        new Pending{this, NoticeReader(fd)}, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  void second_start(const SecondStart& start) {
    probe_.write({{"probe", "second-start"}, {"args", start.args}});
    if (handlers_.single_instance) (*handlers_.single_instance)(*this, start.args, start.cwd);
  }

  // Signal handlers. Each gets the WindowLink of the window its object belongs to.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             WindowLink* link) {
    GtkShell& self = *link->shell;
    Window* w = self.find(link->label);
    webkit_script_message_reply_ref(reply);
    auto holder = std::shared_ptr<WebKitScriptMessageReply>(reply, webkit_script_message_reply_unref);
    JSCContext* js = jsc_value_get_context(message);
    auto context = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(js)), g_object_unref);
    Reply answer([&self, holder, context](bool ok, Json value) {
      self.invoke_on_ui([holder, context, envelope = encode_ipc_reply(ok, value)] {
        GObjectPtr<JSCValue> text(jsc_value_new_string(context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(holder.get(), text.get());
      });
    });
    // Only our own pages may call: the page the webview shows now must be of the app origin.
    const char* uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
    if (!uri || !is_app_url(uri) || !jsc_value_is_string(message)) {
      answer.reject("Command not allowed from this page");
      return TRUE;
    }
    char* text = jsc_value_to_string(message);
    self.router_.route(link->label, text, answer);
    g_free(text);
    return TRUE;
  }

  static gboolean on_probe(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           WindowLink* link) {
    char* text = jsc_value_to_string(message);
    Json j = Json::parse(text, nullptr, false);
    g_free(text);
    if (j.is_object()) {
      j["probe"] = "reply";
      j["window"] = link->label;
      link->shell->probe_.write(j);
    }
    GObjectPtr<JSCValue> done(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, done.get());
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   WindowLink*) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_app_url(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, WindowLink* link) {
    GtkShell& self = *link->shell;
    if (event == WEBKIT_LOAD_COMMITTED) self.listeners_.forget(link->label);  // a new page listens afresh
    if (event == WEBKIT_LOAD_FINISHED) {
      const char* uri = webkit_web_view_get_uri(view);
      self.probe_.write({{"probe", "load"}, {"window", link->label}, {"uri", uri ? uri : ""}});
    }
  }

  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, WindowLink*) {
    webkit_web_view_reload(view);  // the page comes back instead of staying blank
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, WindowLink* link) {
    WindowEvent event{link->label, WindowEventKind::close_requested};
    link->shell->window_event(link->label, event);
    return event.close_vetoed ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, WindowLink* link) {
    GtkShell& self = *link->shell;
    if (self.stopped_) return;
    const std::string label = link->label;  // the link goes with the window's signals
    auto it = self.windows_.find(label);
    if (it == self.windows_.end()) return;
    auto gone = std::move(it->second);
    self.windows_.erase(it);
    self.listeners_.forget(label);
    WindowEvent event{label, WindowEventKind::destroyed};
    self.window_event(label, event);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, WindowLink* link) {
    WindowEvent event{link->label, WindowEventKind::focused};
    link->shell->window_event(link->label, event);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, WindowLink* link) {
    WindowEvent event{link->label, WindowEventKind::unfocused};
    link->shell->window_event(link->label, event);
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, WindowLink* link) {
    GtkShell& self = *link->shell;
    auto& last = self.geometry_[link->label];
    const GdkRectangle now{e->x, e->y, e->width, e->height};
    if (now.x != last.x || now.y != last.y) {
      WindowEvent event{link->label, WindowEventKind::moved};
      self.window_event(link->label, event);
    }
    if (now.width != last.width || now.height != last.height) {
      WindowEvent event{link->label, WindowEventKind::resized};
      self.window_event(link->label, event);
    }
    last = now;
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, WindowLink* link) {
    if (Window* w = link->shell->find(link->label))
      w->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  static gboolean on_map(GtkWidget*, GdkEvent*, WindowLink* link) {
    link->shell->probe_.write({{"probe", "window"}, {"window", link->label}, {"state", "mapped"}});
    return FALSE;
  }

  static gboolean on_unmap(GtkWidget*, GdkEvent*, WindowLink* link) {
    link->shell->probe_.write({{"probe", "window"}, {"window", link->label}, {"state", "unmapped"}});
    return FALSE;
  }

  Context context_;
  Places places_;
  Handlers handlers_;
  AssetServer assets_;
  EventListeners listeners_;
  IpcRouter router_;
  ProbeLog probe_;
  std::thread::id ui_thread_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> exit_code_{0};
  std::optional<SingleInstance> instance_;
  GObjectPtr<GMainLoop> loop_{nullptr, g_main_loop_unref};
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<GdkPixbuf> icon_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::map<std::string, GdkRectangle> geometry_;
  std::optional<TrayIndicator> tray_;
};

}  // namespace

int run(Context context, Places places, Handlers handlers, std::vector<std::string> args) {
  std::optional<SingleInstance> guard;
  if (handlers.single_instance && places.instance_key) {
    // A second start hands over to the first and ends; if the first vanished meanwhile, retry once.
    for (int attempt = 0; attempt < 2 && !guard; ++attempt) {
      guard = SingleInstance::acquire(*places.instance_key);
      if (guard) break;
      char cwd[4096];
      const std::string here = getcwd(cwd, sizeof cwd) ? cwd : "";
      if (SingleInstance::notify(*places.instance_key, SecondStart{args, here})) return 0;
    }
    if (!guard) std::fprintf(stderr, "single instance: no guard could be taken; running without one\n");
  }
  // The shell outlives its loop: tasks still running on other threads may ask it for UI work, which
  // it then declines. The process ends right after.
  auto* shell = new GtkShell(std::move(context), std::move(places), std::move(handlers));
  shell->take_instance(std::move(guard));
  const int code = shell->run();
  shell->shut_down();
  return code;
}

}  // namespace dv::shell::gtk

/*
 * Creates the program's windows, each with one web view, keeps them in a map by label and turns
 * their GTK and WebKit signals into hook calls and probe entries. Handlers get the set and a
 * label, not a window pointer, so they look the window up and find null once it is gone. A window
 * enters the map at the end of create, before it is shown, and leaves it in on_destroy.
 */
#include "shell/gtk/windows.hpp"

#include "shell/asset_server.hpp"
#include "shell/gtk/page_language.hpp"
#include "shell/gtk/script_dialogs.hpp"
#include "shell/web_link.hpp"

namespace dv::shell::gtk {

namespace {

// The pages' background colour (base-200 of web/src/styles/main.css) in the theme the desktop
// prefers, which is the theme a page follows unless its user chose one.
GdkRGBA page_background(GtkWidget* window) {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  // The theme's name comes back as a copy, which is freed below.
  g_object_get(gtk_widget_get_settings(window), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  // Either sign is enough: the dark preference, or a theme whose name ends in "-dark", such as
  // "Adwaita-dark".
  const bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
  g_free(theme);
  return dark ? GdkRGBA{17 / 255.0, 19 / 255.0, 25 / 255.0, 1} : GdkRGBA{243 / 255.0, 245 / 255.0, 249 / 255.0, 1};
}

// Until its view has drawn, a window shows its own background: the same colour as the view's, so
// that the toolkit's default colour never shows in between.
void paint_background(GtkWidget* window, const GdkRGBA& colour) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gchar* rgba = gdk_rgba_to_string(&colour);
  // The dark colour gives "window { background-color: rgb(17,19,25); }".
  const std::string rule = std::string("window { background-color: ") + rgba + "; }";
  g_free(rgba);
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  // Applies to this window alone, not to the whole screen. The style context takes its own
  // reference, so `css` may go at the end of the function.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// GTK replaces all geometry hints at once, so this also drops a largest size set by fix_size. That
// is why create calls fix_size after it.
void apply_min_size(GtkWidget* window, Size size) {
  GdkGeometry g{};
  g.min_width = static_cast<int>(size.width);
  g.min_height = static_cast<int>(size.height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g, GDK_HINT_MIN_SIZE);
}

// A window the user may not resize is one whose least and largest sizes are its size. GTK's own
// non-resizable mode is not used: it sizes the window by its content's natural size, and a page's
// natural size is the size of its window, so such a window could never become smaller.
void fix_size(GtkWidget* window, int width, int height) {
  GdkGeometry g{};
  g.min_width = g.max_width = width;
  g.min_height = g.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The limits of a fixed window have to move first, or the new size would be held to the old ones:
// a window fixed at 400x300 would stay so when asked for 500x400.
void resize_window(const Window& w, int width, int height) {
  if (!w.resizable) fix_size(w.window, width, height);
  gtk_window_resize(GTK_WINDOW(w.window), width, height);
}

// The map owns the window; the pointer is valid until on_destroy takes the entry out. An unknown
// label gives null.
Window* WindowSet::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebKitWebView* WindowSet::any_view() const {
  for (auto& [label, w] : windows_)
    if (w->view) return w->view;
  return nullptr;
}

// Each connection gets a Link of its own, since the signals of a view and of its window need not
// end together.
void WindowSet::connect(gpointer instance, const char* signal, GCallback callback, const std::string& label) {
  connect_owned(instance, signal, callback, new Link{this, label});
}

// Returns false and builds nothing when the label is already taken.
bool WindowSet::create(const WindowOptions& o, GdkPixbuf* icon) {
  if (find(o.label)) return false;
  auto w = std::make_unique<Window>();
  w->label = o.label;
  w->resizable = o.resizable;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(o.size.width), static_cast<int>(o.size.height));
  if (o.min_size) apply_min_size(w->window, *o.min_size);
  if (!o.resizable) fix_size(w->window, static_cast<int>(o.size.width), static_cast<int>(o.size.height));
  gtk_window_set_decorated(win, o.decorations);
  gtk_window_set_keep_above(win, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, o.skip_taskbar);
  gtk_window_set_accept_focus(win, o.focus);
  gtk_window_set_focus_on_map(win, o.focus);
  if (o.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (o.position) gtk_window_move(win, static_cast<int>(o.position->x), static_cast<int>(o.position->y));
  if (icon) gtk_window_set_icon(win, icon);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    // The visual has to be set before the window is realized. A screen without an alpha channel
    // has none to offer, and the window then keeps its default one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
    // Stops GTK from painting the theme's background, which would cover the transparency.
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Comes before the load, so that whatever the hook adds to the content manager is there for the
  // first page.
  hooks_.prepare_pages(content.get(), o.label);
  // This window is not in the map yet, so the first one finds no related view and starts a web
  // process, which later windows share while one of them exists.
  GtkWidget* view = web_.new_view(content.get(), any_view());  // the view holds the content manager
  w->view = WEBKIT_WEB_VIEW(view);
  // Until its page has drawn, a view shows its background: clear for a transparent window, else the
  // colour the page starts from, so that no white window shows in a dark theme.
  const GdkRGBA background = o.transparent ? GdkRGBA{0, 0, 0, 0} : page_background(w->window);
  webkit_web_view_set_background_color(w->view, &background);
  if (!o.transparent) paint_background(w->window, background);
  // The handlers are connected before the load below, so the first navigation already passes
  // through them.
  connect(view, "decide-policy", G_CALLBACK(on_decide_policy), o.label);
  attach_script_dialogs(w->view, probe_);
  follow_page_language(content.get(), w->view);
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

  // The path is relative to the app's origin: "index.html" becomes the origin followed by
  // "/index.html".
  const std::string url = std::string(kAppOrigin) + "/" + o.url;
  webkit_web_view_load_uri(w->view, url.c_str());
  Window* raw = w.get();
  // Has to precede showing, because that sets off window signals whose handlers look the label up.
  // `w` is empty afterwards, hence `raw`.
  windows_.emplace(o.label, std::move(w));
  if (o.visible) {
    gtk_widget_show(raw->window);
    if (o.focus) gtk_window_present(GTK_WINDOW(raw->window));
  }
  return true;
}

// Signal handlers. Each gets the Link of the window its object belongs to.

gboolean WindowSet::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     Link* link) {
  // Only these two kinds carry a navigation action, so the cast below depends on this check. FALSE
  // leaves the others, such as decisions on a response, to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A page's target="_blank" link or window.open makes no window here: a web link goes to the hook
  // if one is set, and anything else is dropped.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    const auto& open = link->set->hooks_.open_web_link;
    if (uri && is_web_link(uri) && open) open(uri);
    return TRUE;
  }
  // Navigation within the app goes on by WebKit's default. For any other address, or none, the
  // decision is ignored and the current page stays.
  if (uri && is_app_url(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WindowSet::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Link* link) {
  WindowSet& self = *link->set;
  // Commit is when the new page takes the old one's place, so the hook is called for the first
  // load and for reloads too.
  if (event == WEBKIT_LOAD_COMMITTED) self.hooks_.page_changed(link->label);
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    self.probe_.write({{"probe", "load"}, {"window", link->label}, {"uri", uri ? uri : ""}});
  }
}

// Views that share the ended process each get this signal, and each reloads itself.
gboolean WindowSet::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, Link*) {
  webkit_web_view_reload(view);  // the page comes back instead of staying blank
  return FALSE;
}

// TRUE keeps the window open. One that is not closable refuses without asking; otherwise the hook
// may set close_vetoed in the event. FALSE lets GTK destroy the window, which leads to on_destroy.
gboolean WindowSet::on_delete(GtkWidget*, GdkEvent*, Link* link) {
  if (const Window* w = link->set->find(link->label); w && !w->closable) return TRUE;
  WindowEvent event{link->label, WindowEventKind::close_requested};
  link->set->hooks_.event(event);
  return event.close_vetoed ? TRUE : FALSE;
}

void WindowSet::on_destroy(GtkWidget*, Link* link) {
  WindowSet& self = *link->set;
  // Once the loop has ended, windows still being destroyed call no hooks and leave the map as it
  // is.
  if (self.ui_.stopped()) return;
  const std::string label = link->label;  // the link goes with the window's signals
  auto it = self.windows_.find(label);
  if (it == self.windows_.end()) return;
  // The entry leaves the map before the hooks run, so they no longer find the label and may create
  // a window under it again. The object itself lives until the function returns.
  auto gone = std::move(it->second);
  self.windows_.erase(it);
  self.hooks_.page_changed(label);
  WindowEvent event{label, WindowEventKind::destroyed};
  self.hooks_.event(event);
}

gboolean WindowSet::on_focus_in(GtkWidget*, GdkEvent*, Link* link) {
  WindowEvent event{link->label, WindowEventKind::focused};
  link->set->hooks_.event(event);
  // FALSE here and in the handlers below lets GTK's own handling of the event follow.
  return FALSE;
}

gboolean WindowSet::on_focus_out(GtkWidget*, GdkEvent*, Link* link) {
  WindowEvent event{link->label, WindowEventKind::unfocused};
  link->set->hooks_.event(event);
  return FALSE;
}

gboolean WindowSet::on_configure(GtkWidget*, GdkEventConfigure* e, Link* link) {
  WindowSet& self = *link->set;
  // A label seen for the first time starts from an all-zero rectangle, so a window that appears at
  // 0,0 with 800x600 reports only a resize. Configure events that change nothing report nothing,
  // and one that changes both position and size reports the move first.
  auto& last = self.geometry_[link->label];
  const GdkRectangle now{e->x, e->y, e->width, e->height};
  if (now.x != last.x || now.y != last.y) {
    WindowEvent event{link->label, WindowEventKind::moved};
    self.hooks_.event(event);
  }
  if (now.width != last.width || now.height != last.height) {
    WindowEvent event{link->label, WindowEventKind::resized};
    self.hooks_.event(event);
  }
  last = now;
  return FALSE;
}

gboolean WindowSet::on_window_state(GtkWidget*, GdkEventWindowState* e, Link* link) {
  // new_window_state is the full state, not just what changed, so the flag stays right when
  // another bit, such as maximized, is what set off the event.
  if (Window* w = link->set->find(link->label)) w->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// Logged when the window is really mapped, so one created hidden has no entry until it is shown.
gboolean WindowSet::on_map(GtkWidget*, GdkEvent*, Link* link) {
  link->set->probe_.write({{"probe", "window"}, {"window", link->label}, {"state", "mapped"}});
  return FALSE;
}

gboolean WindowSet::on_unmap(GtkWidget*, GdkEvent*, Link* link) {
  link->set->probe_.write({{"probe", "window"}, {"window", link->label}, {"state", "unmapped"}});
  return FALSE;
}

}  // namespace dv::shell::gtk

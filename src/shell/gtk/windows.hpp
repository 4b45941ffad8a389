#pragma once
// The shell's windows by label: each a GTK toplevel holding one webview of the shared web context,
// locked to the app scheme, its pages reloaded when their web process ends. What happens to a
// window (close requests, focus, moves, its page changing, its end) goes to the hooks.
#include "shell/app.hpp"
#include "shell/gtk/probe_log.hpp"
#include "shell/gtk/ui_thread.hpp"
#include "shell/gtk/web_context.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace dv::shell::gtk {

struct Window {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK (toplevel); destroyed through gtk_widget_destroy
  WebKitWebView* view = nullptr;
  bool resizable = true;
  bool minimized = false;
  bool closable = true;  // false: close requests are refused before the hooks see them
};

struct WindowHooks {
  std::function<void(WindowEvent&)> event;
  // Before the first page loads: the channels of the window's pages go in here.
  std::function<void(WebKitUserContentManager*, const std::string& label)> prepare_pages;
  // A new page was committed, or the window is gone: its listeners start afresh.
  std::function<void(const std::string& label)> page_changed;
  // A page asked for a new window on a web address (a link with a target): no window opens; the
  // address goes here.
  std::function<void(const std::string& url)> open_web_link;
};

class WindowSet {
 public:
  WindowSet(const WebContext& web, const UiThread& ui, const ProbeLog& probe, WindowHooks hooks)
      : web_(web), ui_(ui), probe_(probe), hooks_(std::move(hooks)) {}
  WindowSet(const WindowSet&) = delete;
  WindowSet& operator=(const WindowSet&) = delete;

  // false when the label is taken.
  bool create(const WindowOptions& options, GdkPixbuf* icon);
  Window* find(std::string_view label) const;
  template <class F>
  void each(F&& fn) const {
    for (auto& [label, w] : windows_) fn(*w);
  }

 private:
  struct Link {
    WindowSet* set;
    std::string label;
  };
  void connect(gpointer instance, const char* signal, GCallback callback, const std::string& label);
  WebKitWebView* any_view() const;

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, Link*);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, Link*);
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, Link*);
  static gboolean on_delete(GtkWidget*, GdkEvent*, Link*);
  static void on_destroy(GtkWidget*, Link*);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, Link*);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, Link*);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, Link*);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, Link*);
  static gboolean on_map(GtkWidget*, GdkEvent*, Link*);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, Link*);

  const WebContext& web_;
  const UiThread& ui_;
  const ProbeLog& probe_;
  WindowHooks hooks_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::map<std::string, GdkRectangle, std::less<>> geometry_;
};

// The minimum size as a geometry hint.
void apply_min_size(GtkWidget* window, Size size);
// The inner size in GTK's units; for a window the user may not resize, also its fixed size.
void resize_window(const Window& w, int width, int height);

}  // namespace dv::shell::gtk

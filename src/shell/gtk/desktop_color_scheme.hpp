#pragma once
// The desktop's colour scheme, which a page on the "system" theme follows. WebKit answers the
// pages' "(prefers-color-scheme: dark)" from GTK's gtk-application-prefer-dark-theme; GNOME and
// Plasma keep their dark style in the settings portal instead (org.freedesktop.portal.Settings,
// org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no preference). This reads the portal
// at start, follows its SettingChanged signal while the program runs, and sets GTK's setting from
// it; with no preference, no portal or no session bus, GTK's own setting stays.
#include <gtk/gtk.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace dv::shell::gtk {

class DesktopColorScheme {
 public:
  // On the UI thread, after GTK started; asks the session bus without waiting for the answer.
  DesktopColorScheme();
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  // Sets GTK's setting from a color-scheme value (exposed for the portal's answers).
  void apply(GVariant* value);

 private:
  GtkSettings* settings_;
  gboolean own_prefer_dark_ = FALSE;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace dv::shell::gtk

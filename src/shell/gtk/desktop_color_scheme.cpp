/*
 * Carries the portal's colour scheme into GTK's dark-theme setting. The constructor saves GTK's
 * own value, subscribes to changes and starts an asynchronous read. The read's answer and later
 * signals arrive in on_read and on_changed, which strip the variant wrapping and hand the value to
 * apply. Both hold a plain pointer to the object, so the destructor has to cut them off.
 */
#include "shell/gtk/desktop_color_scheme.hpp"

namespace dv::shell::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Read answers a variant (in a variant, before version 2 of the interface); the value is a uint32.
GVariant* unwrap(GVariant* value) {
  // Consumes the caller's reference and returns one to the inner value, so callers release only
  // the result. A null passes straight through.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

void on_read(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!reply) {
    // Cancelled: the watcher is gone. Otherwise no portal or no such setting: GTK's own stays.
    g_error_free(error);
    return;
  }
  // The call demanded a "(v)" reply, so child 0 exists; it comes with its own reference, released
  // apart from the reply's.
  GVariant* value = unwrap(g_variant_get_child_value(reply, 0));
  static_cast<DesktopColorScheme*>(self)->apply(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
}

void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar *space = nullptr, *key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from parameters and must not be freed, while value is a new
  // reference, released below even when the key is another one.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    value = unwrap(value);
    static_cast<DesktopColorScheme*>(self)->apply(value);
  }
  if (value) g_variant_unref(value);
}

}  // namespace

DesktopColorScheme::DesktopColorScheme() : settings_(gtk_settings_get_default()), cancel_(g_cancellable_new()) {
  if (!settings_) return;
  // Read before apply can overwrite the setting, since this is the value to return to when the
  // desktop has no preference.
  g_object_get(settings_, "gtk-application-prefer-dark-theme", &own_prefer_dark_, nullptr);
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel_.get(), nullptr));
  if (!bus_) return;
  // Subscribed before the read, so that no change between the two is missed.
  subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kPortal, kSettings, "SettingChanged", kPortalPath,
                                                     kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_changed, this, nullptr);
  g_dbus_connection_call(bus_.get(), kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), on_read, this);
}

DesktopColorScheme::~DesktopColorScheme() {
  // A read still pending then finishes with an error, and on_read returns before it touches the
  // destroyed object.
  g_cancellable_cancel(cancel_.get());
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void DesktopColorScheme::apply(GVariant* value) {
  // A null or a value of another type counts as 0 and so restores the saved setting, as does any
  // number besides 1 and 2.
  const guint32 scheme = value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
  const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : own_prefer_dark_;
  g_object_set(settings_, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace dv::shell::gtk

#include "shell/gtk/tray_indicator.hpp"

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/icon_pixbuf.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>

namespace dv::shell::gtk {

struct TrayIndicator::Impl {
  TrayOptions options;
  GObjectPtr<GDBusConnection> bus;
  GObjectPtr<AppIndicator> indicator;
  GtkWidget* menu = nullptr;

  ~Impl() {
    indicator.reset(nullptr);
    if (menu) gtk_widget_destroy(menu);
  }
};

namespace {

// The panel reads the icon from a file. It lies in the user's runtime folder under a fixed name and is
// written anew at each start: a folder made for each start would be left behind whenever the program
// ends by a signal (a logout) or a crash. The runtime folder goes with the session.
std::filesystem::path icon_folder() {
  return std::filesystem::path(g_get_user_runtime_dir()) / "dorvalink-studio" / "tray";
}

// Writes the icon as `<folder>/<name>.png`, whole or not at all; false when it could not.
bool save_icon(GdkPixbuf* pixbuf, const std::filesystem::path& folder, const std::string& name) {
  gchar* png = nullptr;
  gsize size = 0;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 ||
      !gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr))
    return false;
  const auto file = folder / (name + ".png");
  const bool saved = g_file_set_contents(file.c_str(), png, static_cast<gssize>(size), nullptr);
  g_free(png);
  return saved;
}

}  // namespace

bool session_bus_configured() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

bool TrayIndicator::host_available() {
  if (!session_bus_configured()) return false;
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GObjectPtr<GVariant> reply(
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error),
      g_variant_unref);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

TrayIndicator::TrayIndicator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayIndicator::TrayIndicator(TrayIndicator&&) noexcept = default;
TrayIndicator& TrayIndicator::operator=(TrayIndicator&&) noexcept = default;
TrayIndicator::~TrayIndicator() = default;

Expected<TrayIndicator> TrayIndicator::create(const TrayOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (options.id.empty()) return unexpected("the tray icon needs an identifier");

  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  GtkWidget* secondary = nullptr;
  for (const auto& item : options.menu) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.caption.c_str());
    if (!w) return unexpected("cannot create the menu item " + item.id);
    g_object_set_data_full(G_OBJECT(w), "dv-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, Impl* self) {
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "dv-item-id"));
                       if (id && self->options.on_menu) self->options.on_menu(id);
                     }),
                     impl.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), w);
    if (options.secondary_activate_item && *options.secondary_activate_item == item.id) secondary = w;
  }
  gtk_widget_show_all(impl->menu);

  if (!session_bus_configured()) return TrayIndicator(std::move(impl));  // no host could show it
  // The indicator asks for the session bus and, apart from that, looks up the panel's watcher on it.
  // When the answer about the watcher comes first, it never registers: it has no bus yet to register
  // on. With the bus connected beforehand, its request needs no connecting and is answered before the
  // look-up, which waits on the bus daemon.
  GError* bus_error = nullptr;
  impl->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error));
  if (!impl->bus) {
    g_clear_error(&bus_error);
    return TrayIndicator(std::move(impl));  // no bus, so no host could show it
  }

  std::string icon_name;
  const auto folder = icon_folder();
  if (auto pixbuf = options.icon ? pixbuf_of(*options.icon) : GObjectPtr<GdkPixbuf>())
    if (save_icon(pixbuf.get(), folder, options.id)) icon_name = options.id;

  impl->indicator.reset(icon_name.empty()
                            ? app_indicator_new(options.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                            : app_indicator_new_with_path(options.id.c_str(), icon_name.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str()));
  if (!impl->indicator) return unexpected("cannot create the tray icon");
  AppIndicator* indicator = impl->indicator.get();
  app_indicator_set_title(indicator, options.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(impl->menu));
  if (secondary) app_indicator_set_secondary_activate_target(indicator, secondary);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return TrayIndicator(std::move(impl));
}

}  // namespace dv::shell::gtk

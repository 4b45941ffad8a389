#include "platform/file_manager.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process_spawn.hpp"
#include "platform/system_tools.hpp"

namespace dv::platform {
namespace {

// Asks the file manager on the session bus; false without a bus or a file manager on it.
bool show_items(const std::string& uri) {
  // Without a known bus GLib would start one of its own through the X server: not for this.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") &&
      !(runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)))
    return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
  const bool shown = reply != nullptr;
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_object_unref(bus);
  return shown;
}

}  // namespace

void reveal_in_file_manager(const std::filesystem::path& folder) {
  if (auto opener = find_system_tool("xdg-open")) (void)spawn_detached(*opener, {folder.string()});
}

std::string file_uri(const std::filesystem::path& file) {
  std::string out = "file://";
  for (unsigned char c : file.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

Expected<void> show_in_file_manager(const std::filesystem::path& file, UrlLauncher& launcher) {
  if (show_items(file_uri(file))) return {};
  return launcher.open(file.parent_path().string());
}

}  // namespace dv::platform

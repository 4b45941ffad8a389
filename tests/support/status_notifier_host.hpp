#pragma once
// A desktop panel's tray for tests: a session bus of its own with a StatusNotifier watcher that takes
// every item's registration, and the panel's side of an item's menu (com.canonical.dbusmenu): its
// layout, and a click on one of its entries, as a user's click in the panel sends it.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/private_bus.hpp"

namespace dv::test {

class StatusNotifierHost {
 public:
  struct Item {
    std::string bus_name;
    std::string path;
  };

  StatusNotifierHost() : bus_(false) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return owned_ || failed_; });
    if (!failed_) return;
    lock.unlock();
    thread_.join();  // it has ended without a loop
    throw std::runtime_error("the watcher could not take its name");
  }

  ~StatusNotifierHost() {
    // Quit from inside the loop: a quit before it runs would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  // The bus address a program gets as DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return bus_.address(); }

  // The first item that registered, waiting for it up to `timeout`.
  std::optional<Item> wait_for_item(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return item_.has_value(); });
    return item_;
  }

  // A text property of the item (org.kde.StatusNotifierItem), as the panel reads it; empty when it has none.
  std::string text_property(const Item& item, const char* name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, item.bus_name.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 30000,
        nullptr, &error);
    g_clear_error(&error);
    if (!reply) return "";
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::string text = g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) ? g_variant_get_string(boxed, nullptr) : "";
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return text;
  }

  // Clicks the entry captioned `label` of the item's menu: empty once clicked, else what failed (the
  // menu showing no such entry within `timeout`). The menu is exported apart from the item and may
  // come after it registered: its layout is read again after each LayoutUpdated of any menu, and at
  // least every half second.
  std::string click(const Item& item, const std::string& label, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int limit = static_cast<int>(timeout.count());
    GError* error = nullptr;
    GVariant* menu = g_dbus_connection_call_sync(connection_, item.bus_name.c_str(), item.path.c_str(),
                                                 "org.freedesktop.DBus.Properties", "Get",
                                                 g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, limit, nullptr, &error);
    if (!menu) return failure("the item's Menu property", error);
    GVariant* boxed = nullptr;
    g_variant_get(menu, "(v)", &boxed);
    const std::string menu_path = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(menu);

    std::optional<int> id;
    for (;;) {
      const int seen = layout_updates();
      GVariant* layout =
          g_dbus_connection_call_sync(connection_, item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                      "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, limit, nullptr, &error);
      const std::string why = layout ? "" : failure("GetLayout", error);  // the menu may not be exported yet
      if (layout) {
        id = entry_id(layout, label);
        g_variant_unref(layout);
      }
      if (id) break;
      if (std::chrono::steady_clock::now() >= deadline) return why.empty() ? "no entry " + label + " in the menu" : why;
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(500), [&] { return layout_updates_ != seen; });
    }
    GVariant* done =
        g_dbus_connection_call_sync(connection_, item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                    "Event", g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, limit, nullptr, &error);
    if (!done) return failure("Event", error);
    g_variant_unref(done);
    return "";
  }

 private:
  static void on_layout_updated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer self) {
    auto& host = *static_cast<StatusNotifierHost*>(self);
    std::lock_guard lock(host.mutex_);
    ++host.layout_updates_;
    host.changed_.notify_all();
  }
  int layout_updates() {
    std::lock_guard lock(mutex_);
    return layout_updates_;
  }

  static std::string failure(const char* what, GError* error) {
    std::string text = std::string(what) + ": " + (error ? error->message : "no answer");
    g_clear_error(&error);
    return text;
  }

  // The id of the entry whose "label" is `label`, anywhere in the layout (ia{sv}av).
  static std::optional<int> entry_id(GVariant* reply, const std::string& label) {
    GVariant* root = g_variant_get_child_value(reply, 1);
    const auto found = find(root, label);
    g_variant_unref(root);
    return found;
  }
  static std::optional<int> find(GVariant* node, const std::string& label) {
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    std::optional<int> found;
    const gchar* caption = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &caption) && caption && label == caption) found = id;
    for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      found = find(child, label);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return found;
  }

  static constexpr const char* kWatcher = R"(<node><interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface></node>)";

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& host = *static_cast<StatusNotifierHost*>(self);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // An item names either its object path (on the caller's connection) or its bus name.
      Item item = service[0] == '/' ? Item{sender, service} : Item{service, "/StatusNotifierItem"};
      std::lock_guard lock(host.mutex_);
      if (!host.item_) host.item_ = item;
      host.changed_.notify_all();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer self) {
    auto& host = *static_cast<StatusNotifierHost*>(self);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::lock_guard lock(host.mutex_);
    const std::string entry = host.item_ ? host.item_->bus_name + host.item_->path : "";
    const gchar* items[] = {entry.c_str(), nullptr};
    return g_variant_new_strv(items, host.item_ ? 1 : 0);
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    connection_ =
        g_dbus_connection_new_for_address_sync(address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    // Subscribed here, so that the signals come to this thread's loop.
    if (connection_)
      g_dbus_connection_signal_subscribe(connection_, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", nullptr,
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_layout_updated, this, nullptr);
    GDBusNodeInfo* node = connection_ ? g_dbus_node_info_new_for_xml(kWatcher, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {&on_call, &on_property, nullptr, {}};
    const bool registered =
        node && g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                  this, nullptr, &error) != 0;
    GVariant* owned =
        registered ? g_dbus_connection_call_sync(
                         connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error)
                   : nullptr;
    guint32 answer = 0;
    if (owned) {
      g_variant_get(owned, "(u)", &answer);
      g_variant_unref(owned);
    }
    g_clear_error(&error);
    {
      std::lock_guard lock(mutex_);
      owned_ = answer == 1;  // the primary owner
      failed_ = !owned_;
      changed_.notify_all();
    }
    if (owned_) g_main_loop_run(loop_);
    if (node) g_dbus_node_info_unref(node);
    if (connection_) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  PrivateBus bus_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  bool failed_ = false;
  std::optional<Item> item_;
  int layout_updates_ = 0;
};

}  // namespace dv::test

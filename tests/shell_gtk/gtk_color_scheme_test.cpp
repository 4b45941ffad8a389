// The desktop's colour scheme reaches the pages: a fake settings portal on a private session bus
// answers color-scheme at start and announces changes; the page reports what
// "(prefers-color-scheme: dark)" says, at load and at every change.
#include "gtk_shell_fixture.hpp"
#include "support/private_bus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace dv::test {
namespace {

// The policy set in page_context, default-src 'self', refuses inline scripts, so the script has to
// be a page file of its own.
const std::map<std::string, std::string> kPages = {
    {"index.html", "<!doctype html><title>scheme</title><script src=\"page.js\"></script>"},
    {"page.js",
     "const query = matchMedia('(prefers-color-scheme: dark)');"
     "const report = () => window.__DV_IPC__.invoke('scheme', {dark: query.matches});"
     "query.addEventListener('change', report);"
     "report();"},
};

// GDBus checks incoming calls against this description and answers undeclared methods or wrong
// argument types with an error itself. on_call can therefore unpack two strings without checking
// the types first.
const char kIntrospection[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// org.freedesktop.portal.Desktop with only the colour scheme, served on its own thread.
class FakePortal {
 public:
  // Returns only after the thread's RequestName call has come back, so a shell started afterwards
  // does not look for the portal too early.
  FakePortal(const std::string& address, guint32 scheme) : scheme_(scheme) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex m;
    std::condition_variable cv;
    bool owned = false;
    thread_ = std::thread([&, address] {
      // GDBus delivers an object's calls in the context that is the thread's default at
      // registration. This push must come first, or on_call would not be run by loop_.
      g_main_context_push_thread_default(context_);
      // A connection of its own, not the process-wide shared one, keeps the portal a separate peer
      // on the bus although the shell runs in the same process.
      bus_ =
          g_dbus_connection_new_for_address_sync(address.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so whoever sees the name appear
      // also finds the object behind it. Calls that arrive before the loop runs wait in the
      // context.
      g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* r =
          g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) g_variant_unref(r);
      {
        std::lock_guard lock(m);
        owned = true;
      }
      cv.notify_all();
      g_main_loop_run(loop_);
      g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return owned; });
  }
  ~FakePortal() {
    g_main_loop_quit(loop_);
    // The thread uses the loop and the context until it ends and releases bus_ itself, so the join
    // must come before the two unrefs.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void change(guint32 scheme) {
    // Stored before the signal goes out, so a Read made in answer to the signal already gets the
    // new value.
    scheme_ = scheme;
    g_dbus_connection_emit_signal(
        bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
    // Emitting only queues the message; the flush blocks until it has been written to the bus.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const gchar *space = nullptr, *key = nullptr;
    // "&s" borrows the strings from parameters, so they are not freed here.
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (g_strcmp0(method, "Read") != 0 || g_strcmp0(space, "org.freedesktop.appearance") != 0 ||
        g_strcmp0(key, "color-scheme") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such key");
      return;
    }
    // As version 1 of the interface answers: the value in a variant, in the reply's variant.
    const guint32 scheme = static_cast<FakePortal*>(self)->scheme_;
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
  }

  // Written by change() on the test's steps thread and read by on_call on the portal's thread,
  // hence atomic.
  std::atomic<guint32> scheme_;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};

TEST(GtkColorScheme, PagesFollowThePortalsColorSchemeAtStartAndWhileRunning) {
  PrivateXvfb x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  PrivateBus bus(false);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // The portal starts at 1, which the first step expects to see as dark without any change being
  // announced.
  FakePortal portal(bus.address(), 1);
  PageAssets pages(kPages);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> reports;

  shell::Handlers handlers;
  handlers.admit_builtin = [](std::string_view, std::string_view) { return Expected<void>(); };
  handlers.invoke = [&](shell::App&, shell::CommandCall call) {
    std::lock_guard lock(mutex);
    if (call.name == "scheme") reports.push_back(std::get<Json>(call.body)["dark"].get<bool>());
    call.reply.resolve(nullptr);
    changed.notify_all();
    return true;
  };
  // Each step: what the portal says, then what the page must come to say.
  const std::vector<std::pair<std::optional<guint32>, bool>> steps = {
      {std::nullopt, true}, {2u, false}, {1u, true}, {0u, false}};  // 0: no preference, GTK's own (light)
  std::vector<bool> seen_last;
  run_shell(page_context(pages, "scheme under test"), std::move(handlers), [&](shell::App&) {
    // The expected answers alternate (true, false, true, false), so the report left from one step
    // can never satisfy the next. After change(2), for example, the last report is still true and
    // the wait goes on until the page sends false.
    for (const auto& [scheme, dark] : steps) {
      if (scheme) portal.change(*scheme);
      std::unique_lock lock(mutex);
      // The condition is tested before sleeping, so a report that came in between change() and the
      // lock is not missed.
      const bool came = changed.wait_for(lock, std::chrono::seconds(60),
                                         [&, dark = dark] { return !reports.empty() && reports.back() == dark; });
      seen_last.push_back(came);
      // Stopping early leaves seen_last shorter than steps: a failure at the second step gives
      // size 2 against 4. If the last step fails the sizes agree, and the loop over seen_last
      // after the run catches it.
      if (!came) return;
    }
  });
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(seen_last.size(), steps.size()) << "the page stopped following at step " << seen_last.size();
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_TRUE(seen_last[i]) << "step " << i;
}

}  // namespace
}  // namespace dv::test

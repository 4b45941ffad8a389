/*
 * Connects the shell's callbacks to the dispatcher, the window events, the permissions and the
 * device link. The callbacks hold references to the runtime and the connection and own neither.
 */
#include "main/app_handlers.hpp"

#include "commands/command_context.hpp"
#include "main/command_table.hpp"
#include "main/main_window.hpp"
#include "main/permissions.hpp"
#include "platform/url_launcher.hpp"
#include "transport/commands.hpp"
#include "transport/connection_log.hpp"

#include <boost/asio/post.hpp>

namespace dv {

shell::Handlers app_handlers(Runtime& runtime, transport::ActiveConnection& connection) {
  shell::Handlers handlers;
  handlers.clipboard = true;
  // The context is built anew for each call. The returned false of an unknown name goes on to the
  // shell, which then rejects the call.
  handlers.invoke = [&runtime, &connection](shell::App& app, shell::CommandCall call) {
    CommandContext ctx{app, runtime, connection};
    return invoke_dispatch(std::move(call), ctx);
  };
  handlers.window_event.push_back(on_window_event);
  handlers.admit_builtin = admit_builtin;
  // Best effort, as the page has nothing to show for a browser that does not start.
  handlers.open_web_link = [](std::string_view url) { (void)platform::system_url_launcher().open(url); };
  return handlers;
}

TrayLink tray_link(Runtime& runtime, transport::ActiveConnection& connection) {
  // Posting lets the tray callback return at once; the release runs later on the runtime's
  // executor, so app must still exist then.
  return {transport::append_connection_log, [&runtime, &connection](shell::App& app) {
            boost::asio::post(runtime.executor(),
                              [&app, &connection] { transport::release_active_connection(app, connection); });
          }};
}

}  // namespace dv

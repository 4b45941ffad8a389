#include "main/app_handlers.hpp"

#include "main/command_context.hpp"
#include "main/dispatcher.hpp"
#include "main/main_window.hpp"
#include "main/permissions.hpp"
#include "platform/url_launcher.hpp"

namespace dv {

shell::Handlers app_handlers(Runtime& runtime, transport::ActiveConnection& connection) {
  shell::Handlers handlers;
  handlers.clipboard = true;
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

}  // namespace dv

#pragma once
// The shell handlers of the program's windows: the pages' commands through the dispatcher, the window
// events, the built-in operations' permissions and the clipboard. The desktop program adds its
// single-instance guard and set-up; the command host runs them as they are.
#include "core/runtime.hpp"
#include "main/tray.hpp"
#include "shell/shell.hpp"
#include "transport/active_connection.hpp"

namespace dv {

// `runtime` and `connection` must outlive the shell that runs the handlers.
shell::Handlers app_handlers(Runtime& runtime, transport::ActiveConnection& connection);

// What the tray's "disconnect" and "quit" do: the connection-log line, then the release of the link
// on the runtime, detached ("quit" does not wait for it).
TrayLink tray_link(Runtime& runtime, transport::ActiveConnection& connection);

}  // namespace dv

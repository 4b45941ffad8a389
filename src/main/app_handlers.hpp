#pragma once
// The shell handlers of the program's windows: the pages' commands through the dispatcher, the window
// events, the built-in operations' permissions and the clipboard. The desktop program adds its
// single-instance guard and set-up; the command host runs them as they are.
#include "core/runtime.hpp"
#include "shell/shell.hpp"
#include "transport/active_connection.hpp"

namespace dv {

// `runtime` and `connection` must outlive the shell that runs the handlers.
shell::Handlers app_handlers(Runtime& runtime, transport::ActiveConnection& connection);

}  // namespace dv

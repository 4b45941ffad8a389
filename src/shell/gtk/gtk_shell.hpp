#pragma once
// The desktop backend: GTK 3 windows with WebKitGTK webviews, the app scheme, the IPC channel, the
// tray icon, clipboard text and the single-instance guard.
#include "shell/shell.hpp"

#include <stdexcept>

namespace dv::shell::gtk {

struct StartFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the shell on the calling thread, which becomes the UI thread, until exit() is asked for.
// Returns that exit code; 0 at once for a second start (after notifying the first instance).
// Throws StartFailure when the shell cannot start or the setup step fails.
// args: this start's command line after the program path, handed to the first instance.
int run(Context context, Places places, Handlers handlers, std::vector<std::string> args);

}  // namespace dv::shell::gtk

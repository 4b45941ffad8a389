#pragma once
// The main window: bringing it to the front, its close (a hide), the floating capsule's close,
// its three commands, and the second start of the program.
#include "core/runtime.hpp"
#include "shell/app.hpp"

#include <string>
#include <vector>

namespace dv {

inline constexpr std::string_view kMainWindow = "main";

// Shows, restores, raises above other windows and focuses "main"; 250 ms later it is an ordinary
// window again. Any thread; does nothing without a main window.
void show_main_window(shell::App& app);

// The window-event handler: a close of "main" becomes a hide (or, with no tray host to bring the
// window back, the end of the program once the page agrees); a close of "floating" takes the detail
// card with it.
void on_window_event(shell::App& app, shell::WindowEvent& event);

// A second start of the program: its arguments and folder are ignored, the main window comes forward.
void single_instance_callback(shell::App& app, std::vector<std::string> args, std::string cwd);

Task<void> main_window_show(shell::App& app);
Task<bool> main_window_toggle(shell::App& app);
Task<bool> main_window_visible(shell::App& app);

}  // namespace dv

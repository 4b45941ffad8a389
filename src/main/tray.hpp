#pragma once
// The tray icon and its menu: show the main window, drop the keyboard link, quit. A click on the icon
// opens the menu (the status-notifier host reports no clicks); where the host sends a secondary
// activation (a middle click), it shows the main window as "show" does.
#include "core/expected.hpp"
#include "shell/app.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

inline constexpr std::string_view kTrayId = "dv-tray";
inline constexpr std::string_view kTrayTooltip = "Dorvalink Studio";
inline constexpr std::string_view kReleaseLogLine = "release: 用户主动断开（托盘菜单或退出）";

// What "disconnect" and "quit" do to the keyboard link.
struct TrayLink {
  std::function<void(std::string_view message)> append_connection_log;
  std::function<void(shell::App&)> start_release;  // starts the release task, detached
};

// The menu, in order: "show", "disconnect", "quit".
std::vector<shell::TrayMenuItem> tray_menu();

// Builds the tray icon (the setup step); the first error on failure.
Expected<void> setup_tray(shell::App& app, const TrayLink& link, std::optional<shell::Icon> icon);

void on_tray_menu_event(shell::App& app, const TrayLink& link, std::string_view item_id);

}  // namespace dv

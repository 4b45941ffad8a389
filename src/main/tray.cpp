/*
 * Connects the tray menu to the application: setup_tray gives the shell the items and a callback,
 * which passes the chosen id to on_tray_menu_event. The ids must agree in all three functions, as
 * an unknown one is ignored.
 */
#include "main/tray.hpp"

#include "main/main_window.hpp"

namespace dv {

std::vector<shell::TrayMenuItem> tray_menu() {
  return {{"show", "打开客户端"}, {"disconnect", "断开键盘连接"}, {"quit", "退出"}};
}

Expected<void> setup_tray(shell::App& app, const TrayLink& link, std::optional<shell::Icon> icon) {
  shell::TrayOptions options;
  options.id = kTrayId;
  options.tooltip = kTrayTooltip;
  options.icon = std::move(icon);
  options.menu = tray_menu();
  options.secondary_activate_item = "show";
  // The link is copied, but app is held by reference and must outlive the callback.
  options.on_menu = [&app, link](std::string_view id) { on_tray_menu_event(app, link, id); };
  return app.create_tray(options);
}

void on_tray_menu_event(shell::App& app, const TrayLink& link, std::string_view item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "disconnect" || item_id == "quit") {
    if (link.append_connection_log) link.append_connection_log(kReleaseLogLine);
    if (link.start_release) link.start_release(app);
    if (item_id == "disconnect")
      show_main_window(app);
    else
      app.exit(0);
  }
}

}  // namespace dv

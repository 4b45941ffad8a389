// Dorvalink Studio: the launcher mode, or the desktop program with its shell, tray and commands.
#include "main/app_config.hpp"
#include "main/app_handlers.hpp"
#include "main/main_window.hpp"
#include "main/startup.hpp"
#include "main/tray.hpp"
#include "main/web_assets.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_spawn.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/message_box.hpp"
#include "shell/gtk/web_process_env.hpp"
#include "trae_observer/observer_config.hpp"
#include "trae_observer/trae_launch.hpp"

#include <iostream>

namespace {

int run_launcher() {
  return dv::run_launcher_mode({
      [] { return dv::trae_observer::load_observer_config().has_value(); },
      []() -> dv::Expected<void> {
        auto result = dv::trae_observer::launch_trae_observed(std::nullopt);
        if (!result) return dv::unexpected(std::move(result).error());
        return {};
      },
      dv::shell::gtk::show_error_message_box,
  });
}

int run_normal(int argc, char** argv) {
  dv::platform::withhold_from_children(dv::shell::gtk::set_web_process_environment());
  dv::Runtime runtime;
  dv::transport::ActiveConnection connection;  // empty slot: no link yet

  const dv::TrayLink tray_link = dv::tray_link(runtime, connection);

  dv::shell::Handlers handlers = dv::app_handlers(runtime, connection);
  handlers.single_instance = dv::single_instance_callback;

  auto context = dv::build_context_on_startup_thread(
      [] { return dv::app_context_thread_body(dv::embed::web::assets()); }, std::cerr);
  if (!context) return dv::kStartFailedExitCode;
  dv::shell::Places places;
  places.instance_key = dv::platform::roaming_app_data();
  if (auto local = dv::platform::local_app_data()) places.web_data = *local / "com.dorvalink.studio" / "webview";

  std::vector<std::filesystem::path> settings_folders;
  for (const auto& folder : {dv::platform::data_folder(), dv::platform::app_folder(), places.web_data})
    if (folder) settings_folders.push_back(*folder);
  handlers.setup = [&tray_link, &settings_folders, icon = context->shell.default_icon](dv::shell::App& app) {
    // Once this instance holds the single-instance guard: a second start tells nobody twice.
    if (const auto notice = dv::unsaved_settings_notice(settings_folders)) {
      std::cerr << "dorvalink-studio: " << *notice << "\n";
      dv::shell::gtk::show_error_message_box(dv::kUnsavedSettingsCaption, *notice);
    }
    return dv::setup_tray(app, tray_link, icon);
  };

  int code = dv::kStartFailedExitCode;
  try {
    code = dv::shell::gtk::run(std::move(context->shell), std::move(places), std::move(handlers),
                               std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "dorvalink-studio: the shell failed: " << e.what() << "\n";
  }
  // The runtime stops before `connection` goes: a live link's tasks refer to it, and the writer it
  // holds, once dropped, would wake them to end the link in it. Stopped, they are dropped unrun.
  runtime.stop();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const auto line = dv::read_command_line(argc, argv);
  if (line.action == dv::CommandLineAction::launcher) return run_launcher();
  if (line.action != dv::CommandLineAction::normal) return dv::answer_command_line(line, std::cout, std::cerr);
  return run_normal(argc, argv);
}

/*
 * Turns the arguments into a CommandLine whose action picks the next step: run_launcher_mode for
 * the launcher, answer_command_line for help, version and refused lines. The remaining functions
 * check that the settings folders can be written and build the AppContext on a thread with a
 * larger stack. No state is kept between calls: services, streams and the build function all come
 * from the caller.
 */
#include "main/startup.hpp"

#include "platform/thread.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace dv {

StartMode choose_start_mode(int argc, const char* const* argv) {
  return argc > 1 && argv[1] && std::string_view(argv[1]) == kLauncherSwitch ? StartMode::launcher : StartMode::normal;
}

CommandLine read_command_line(int argc, const char* const* argv) {
  // Tested before the loop, so nothing after the switch is checked. In a later position the switch
  // reaches the unknown-option branch and is refused.
  if (choose_start_mode(argc, argv) == StartMode::launcher) return {CommandLineAction::launcher, {}};
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    // A null entry becomes empty text, which does not start with "-" and is therefore ignored.
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--help" || arg == "--version") {
      // The first of the two wins, but the loop goes on: "--version --help" prints the version,
      // while "--help --bogus" is still refused.
      if (line.action == CommandLineAction::normal)
        line.action = arg == "--help" ? CommandLineAction::help : CommandLineAction::version;
    } else if (arg == "--serial-port") {
      // Steps over the port so that it is not read as an option itself. The port's value is not
      // kept in the CommandLine.
      if (++i == argc) return {CommandLineAction::refused, "option '--serial-port' needs a port"};
    } else if (!arg.starts_with("--serial-port=") && arg.starts_with("-")) {
      return {CommandLineAction::refused, "unknown option '" + std::string(arg) + "'"};
    }
  }
  return line;
}

int answer_command_line(const CommandLine& line, std::ostream& out, std::ostream& err) {
  switch (line.action) {
    case CommandLineAction::help:
      out << "Usage: dorvalink-studio [--serial-port PORT]\n"
             "       dorvalink-studio --launch-trae-observer\n"
             "Configure a Dorvalink keyboard and follow your coding agents.\n\n"
             "  --serial-port PORT      offer PORT (a simulated keyboard, for example) beside the ports found\n"
             "  --launch-trae-observer  start Trae under observation and end, without a window\n"
             "  --help                  print this text and end\n"
             "  --version               print the version and end\n";
      return 0;
    case CommandLineAction::version:
      out << "dorvalink-studio " << DV_APP_VERSION << "\n";
      return 0;
    default:
      err << "dorvalink-studio: " << line.refused << "\nTry 'dorvalink-studio --help'.\n";
      return 2;
  }
}

int run_launcher_mode(const LauncherServices& services) {
  // Without saved settings launch is not called; the fixed text takes the place of its error, so
  // both failures reach the same message box.
  const auto launched =
      services.observer_config_saved() ? services.launch() : unexpected(std::string(kObserverNotEnabled));
  if (!launched) {
    try {
      services.message_box(kLauncherCaption, launched.error());
    } catch (...) {
      // A failing message box changes nothing: the launcher mode always ends with 0.
    }
  }
  return 0;
}

std::optional<std::string> unsaved_settings_notice(std::span<const std::filesystem::path> folders) {
  for (const auto& folder : folders) {
    std::error_code ec;
    // Created first, because access would report a folder that is merely not there yet as a
    // failure. The first folder that fails ends the search.
    std::filesystem::create_directories(folder, ec);
    std::string why;
    if (ec)
      why = ec.message();
    else if (::access(folder.c_str(), W_OK) != 0)
      why = std::strerror(errno);
    else
      continue;
    return "设置无法保存：无法写入 " + folder.string() + "（" + why + "）。本次运行中的更改在退出后会丢失。\n\n" +
           "Settings cannot be saved: " + folder.string() + " cannot be written (" + why +
           "). Changes made now are lost when the program ends.";
  }
  return std::nullopt;
}

std::optional<AppContext> build_context_on_startup_thread(const std::function<AppContext()>& build, std::ostream& err) {
  std::optional<AppContext> context;
  std::string failure;
  // The lambda writes to locals by reference, which relies on the call returning only after the
  // thread has ended. Exceptions are turned into text inside the thread, so that none leaves its
  // function.
  const bool ran = platform::run_thread_with_stack(kConfigThreadStack, "app-context", [&] {
    try {
      context = build();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!ran) {
    err << "unable to create thread with 8MiB stack\n";
    return std::nullopt;
  }
  if (!context) {
    err << "app-context thread failed: " << failure << "\n";
    err << "building the application configuration failed; stopping\n";
  }
  return context;
}

AppContext app_context_thread_body(std::span<const embed::Asset> assets) { return build_app_context(assets); }

}  // namespace dv

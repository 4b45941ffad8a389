#include "main/startup.hpp"

#include "platform/thread.hpp"

#include <exception>

namespace dv {

StartMode choose_start_mode(int argc, const char* const* argv) {
  return argc > 1 && argv[1] && std::string_view(argv[1]) == kLauncherSwitch ? StartMode::launcher : StartMode::normal;
}

int run_launcher_mode(const LauncherServices& services) {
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

std::optional<AppContext> build_context_on_startup_thread(const std::function<AppContext()>& build, std::ostream& err) {
  std::optional<AppContext> context;
  std::string failure;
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

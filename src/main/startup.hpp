#pragma once
// How the program starts: the choice between the launcher mode and the normal mode, the launcher
// mode itself, and building the configuration on its own thread.
#include "core/expected.hpp"
#include "main/app_config.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace dv {

inline constexpr std::string_view kLauncherSwitch = "--launch-trae-observer";
inline constexpr std::string_view kLauncherCaption = "TRAE（监控版）";
inline constexpr std::string_view kObserverNotEnabled = "TRAE 观察器尚未启用，请先在 Dorvalink 中启用";
inline constexpr int kStartFailedExitCode = 101;
inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

enum class StartMode { launcher, normal };

// Only the first argument after the program path counts, compared byte for byte.
StartMode choose_start_mode(int argc, const char* const* argv);

// What the command line asks for. Besides the launcher switch (first, exact) and "--serial-port"
// (with its port, or "--serial-port=<port>"), only "--help" and "--version" are options; any other
// argument that starts with "-" is refused, a near miss of the launcher switch too (it never starts
// the launcher, and no longer starts the program unnoticed either). Other arguments are ignored.
enum class CommandLineAction { launcher, normal, help, version, refused };
struct CommandLine {
  CommandLineAction action = CommandLineAction::normal;
  std::string refused;  // why, for a refused line
};
CommandLine read_command_line(int argc, const char* const* argv);

// Prints the answer to --help, --version or a refused line; returns the exit code (0, or 2 when
// refused). Opens no window and asks no running instance anything.
int answer_command_line(const CommandLine& line, std::ostream& out, std::ostream& err);

struct LauncherServices {
  std::function<bool()> observer_config_saved;  // load_observer_config gave settings
  std::function<Expected<void>()> launch;       // launch_trae_observed: its error text, if any
  std::function<void(std::string_view caption, std::string_view text)> message_box;  // waits for the user
};

// The launcher mode: starts Trae under observation, shows a failure, and always ends with 0.
int run_launcher_mode(const LauncherServices& services);

// When a folder the program keeps its settings in cannot be made or written (a read-only home, a
// full or foreign-owned one), the text that says so, in both languages: changes made in this run
// would be lost without a word. Nothing when all can be written.
std::optional<std::string> unsaved_settings_notice(std::span<const std::filesystem::path> folders);
inline constexpr std::string_view kUnsavedSettingsCaption = "Dorvalink Studio";

// Runs build on the configuration thread (8 MiB stack) and waits. nullopt after writing the reason
// to err when the thread cannot be created or the build fails: the program must then end with 101.
std::optional<AppContext> build_context_on_startup_thread(const std::function<AppContext()>& build, std::ostream& err);

// app_context_thread_body: the configuration of the embedded pages, unchanged.
AppContext app_context_thread_body(std::span<const embed::Asset> assets);

}  // namespace dv

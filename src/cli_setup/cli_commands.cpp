#include "cli_setup/cli_commands.hpp"

#include "cli_setup/cli_install.hpp"
#include "cli_setup/cli_tools.hpp"
#include "commands/command_failure.hpp"
#include "core/os_error.hpp"
#include "platform/process_spawn.hpp"
#include "platform/system_tools.hpp"

#include <cerrno>

namespace dv::cli_setup {

Task<Json> cli_status(Runtime& runtime) {
  try {
    auto job = [] { return cli_status_records(CliSearch::from_environment()); };
    co_return co_await runtime.blocking(std::move(job));
  } catch (const std::exception& e) {
    throw CommandFailure(std::string("检测 CLI 状态失败：") + e.what());
  }
}

Task<std::string> cli_install(CommandContext& ctx, std::string harness) {
  auto job = [&app = ctx.app, harness = std::move(harness)] {
    const auto progress = [&](std::string_view step, std::uint64_t done, std::optional<std::uint64_t> total) {
      app.emit("cli_install_progress",
               Json{{"harness", harness}, {"step", step}, {"done", done}, {"total", total ? Json(*total) : Json()}});
    };
    return install_cli_tool(harness, CliSearch::from_environment(), CliInstallSettings{}, progress);
  };
  try {
    co_return co_await ctx.runtime.blocking(std::move(job));
  } catch (const CommandFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandFailure(std::string("安装 CLI 失败：") + e.what());
  }
}

Expected<void> open_cli_terminal(const std::optional<std::filesystem::path>& terminal, std::string_view id,
                                 const platform::EnvironmentAdditions& environment) {
  const auto* row = find_cli_harness(id);
  if (!row) return unexpected("未知 harness：" + std::string(id));
  if (!terminal) return unexpected(os_error_text(ENOENT));
  // A fixed script gets the name (from the table only) as its one argument: the tool, then the user's
  // shell, so the window stays open after the tool ends and a missing tool's complaint can be read.
  static constexpr std::string_view kKeepOpen = R"("$1"; exec "${SHELL:-/bin/sh}" -i)";
  return platform::spawn_detached(
      *terminal, {"-e", "/bin/sh", "-c", std::string(kKeepOpen), "sh", std::string(row->command)}, environment);
}

Json cli_open_terminal(std::string harness) {
  // A tool installed with the private Node.js needs it on the search path.
  const auto environment = portable_node_environment(CliSearch::from_environment());
  if (auto opened = open_cli_terminal(platform::find_system_tool("x-terminal-emulator"), harness, environment); !opened)
    throw CommandFailure(std::move(opened).error());
  return nullptr;
}

}  // namespace dv::cli_setup

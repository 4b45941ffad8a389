#include "cli_setup/cli_install.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "commands/command_failure.hpp"
#include "core/utf8.hpp"
#include "platform/child_process.hpp"

namespace dv::cli_setup {
namespace {

[[noreturn]] void fail(std::string text) { throw CommandFailure(std::move(text)); }

// Whether this user may write below the folder: its nearest existing ancestor is a folder they may
// write to.
bool user_may_write_below(std::filesystem::path folder) {
  std::error_code ec;
  while (!std::filesystem::exists(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
  return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0;
}

// The folder npm installs global packages below ("npm prefix -g"); none when it does not say.
std::optional<std::filesystem::path> npm_global_prefix(const std::filesystem::path& npm,
                                                       const platform::RunOptions& options) {
  const auto run = platform::run_process(npm, {"prefix", "-g"}, options);
  if (!run || run->exit_code != 0) return std::nullopt;
  auto line = run->out.substr(0, run->out.find('\n'));
  if (line.empty() || line[0] != '/') return std::nullopt;
  return std::filesystem::path(line);
}

// The system's npm installs global packages below its own prefix (/usr), which a normal user may not
// write: then they go below ~/.local, as the private npm's do. A prefix of the user's own choosing
// (an npm_config_prefix, a writable one from their npmrc or a version manager) stays.
void prefer_user_prefix(const CliSearch& search, const std::filesystem::path& npm, platform::RunOptions& options) {
  const auto given = [&] {
    return std::any_of(options.environment.begin(), options.environment.end(),
                       [](const auto& e) { return e.first == "npm_config_prefix"; });
  };
  if (!search.home || given() || std::getenv("npm_config_prefix") || std::getenv("NPM_CONFIG_PREFIX")) return;
  const auto prefix = npm_global_prefix(npm, options);
  if (prefix && !user_may_write_below(*prefix))
    options.environment.emplace_back("npm_config_prefix", (*search.home / ".local").string());
}

// Where a tool went when npm was given a prefix whose "bin" is not on the search path.
std::string off_path_note(const CliSearch& search, const platform::EnvironmentAdditions& environment) {
  for (const auto& [name, value] : environment) {
    if (name != "npm_config_prefix") continue;
    const auto bin = std::filesystem::path(value) / "bin";
    if (std::find(search.path_folders.begin(), search.path_folders.end(), bin) != search.path_folders.end()) return "";
    return "（已安装到 " + bin.string() + "，它不在 PATH 中：在自己的终端里使用前，请把它加入 PATH）";
  }
  return "";
}

}  // namespace

std::string first_characters(std::string_view bytes, std::size_t count) {
  const auto text = decode_utf8(bytes);
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < count; ++i) append_utf8(out, text[i]);
  return out;
}

std::string install_cli_tool(std::string_view id, const CliSearch& search, const CliInstallSettings& settings,
                             const InstallProgress& progress) {
  const CliHarness* row = find_cli_harness(id);
  if (!row) fail("未知 harness：" + std::string(id));
  const std::string label(row->label);
  if (locate_executable(search, row->command)) return label + " 已经安装好了";

  auto npm = locate_npm(search);
  if (!npm) {
    if (!search.portable_node) fail("无法定位客户端配置目录");
    install_portable_node(*search.portable_node, settings.node, progress);
    npm = locate_npm(search);
    if (!npm) fail("便携 Node 安装后仍找不到 npm");
  }

  progress("npm", 0, std::nullopt);
  platform::RunOptions options;
  options.environment = npm_environment(search, *npm);
  options.timeout = settings.npm_timeout;
  prefer_user_prefix(search, *npm, options);
  const auto run =
      platform::run_process(*npm, {"install", "-g", "--ignore-scripts", std::string(row->package)}, options);
  if (!run) fail("调用 npm 失败：" + run.error());
  const auto& result = *run;
  if (result.timed_out)
    fail("npm 安装失败：超过 " + std::to_string(settings.npm_timeout.count() / 1000) + " 秒仍未结束，已中止");
  if (result.exit_code != 0) fail("npm 安装失败：" + first_characters(result.err, 400));
  return label + " 安装完成，请点「打开终端」完成首次登录" + off_path_note(search, options.environment);
}

}  // namespace dv::cli_setup
